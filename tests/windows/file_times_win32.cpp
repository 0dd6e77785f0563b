// The file times of support/file_times.h on Windows: the attributes by name
// (which open nothing), and SetFileTime on a handle that may change the
// attributes alone.
#include <windows.h>

#include <cstdint>

#include "support/file_times.h"

namespace ferrodex::testing {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Moves Unix seconds to the 1601 epoch before scaling, so 0 becomes 116444736000000000 ticks.
// Times before 1601 would go negative and wrap in the unsigned cast.
FILETIME FileTimeOf(long long seconds) {
    const auto ticks =
        static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Inverse of FileTimeOf, dropping fractions of a second. Dividing before the epoch shift rounds
// down even before 1970: half a second earlier gives 11644473599 - 11644473600 = -1.
long long SecondsOf(const FILETIME& time) {
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return ticks / kTicksPerSecond - kSecondsFrom1601To1970;
}

}  // namespace

bool SetFileTimes(const std::string& path, FileTimes times) {
    // OPEN_EXISTING makes a missing file a failure instead of creating it.
    const HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FILETIME accessed = FileTimeOf(times.accessed);
    const FILETIME written = FileTimeOf(times.written);
    // The null creation time leaves that one as it is.
    const bool set = ::SetFileTime(file, nullptr, &accessed, &written) != 0;
    // CloseHandle stands first because && would skip it, and leak the handle, after a failed
    // SetFileTime.
    return ::CloseHandle(file) != 0 && set;
}

std::optional<FileTimes> FileTimesOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) {
        return std::nullopt;
    }
    return FileTimes{SecondsOf(data.ftLastAccessTime), SecondsOf(data.ftLastWriteTime)};
}

}  // namespace ferrodex::testing
