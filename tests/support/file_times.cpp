// The file times of support/file_times.h on POSIX.
#include "support/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace ferrodex::testing {

bool SetFileTimes(const std::string& path, FileTimes times) {
    const struct timespec both[2] = {{static_cast<std::time_t>(times.accessed), 0},
                                     {static_cast<std::time_t>(times.written), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0;
}

std::optional<FileTimes> FileTimesOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileTimes{info.st_atim.tv_sec, info.st_mtim.tv_sec};
}

}  // namespace ferrodex::testing
