// A file's last-access and last-write times, read and set by name without
// opening the file for its contents. Whole seconds since 1970-01-01 UTC.
// file_times.cpp is POSIX's; tests/windows/file_times_win32.cpp is Windows'.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace ferrodex::testing {

struct FileTimes {
    long long accessed;
    long long written;
    friend bool operator==(const FileTimes&, const FileTimes&) = default;
    friend void PrintTo(const FileTimes& times, std::ostream* out) {
        *out << "accessed " << times.accessed << ", written " << times.written;
    }
};

// False when the system refuses.
bool SetFileTimes(const std::string& path, FileTimes times);
// Nothing when the file cannot be looked at.
std::optional<FileTimes> FileTimesOf(const std::string& path);

}  // namespace ferrodex::testing
