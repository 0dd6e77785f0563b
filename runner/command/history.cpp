// Where the history lives and the making of its folder, for either line
// editor's history.
#include "runner/command/history.h"

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ferrodex::runner {

namespace {

// A folder named from the environment counts only when it is absolute: a
// relative one would move with the current folder.
bool Absolute(const char* folder) {
    return folder != nullptr && folder[0] != '\0' && std::filesystem::path(folder).is_absolute();
}

int MakeFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
    return ::_mkdir(folder.string().c_str());
#else
    return ::mkdir(folder.c_str(), 0700);
#endif
}

}  // namespace

std::string HistoryPath(const char* stateHome, const char* home) {
    if (Absolute(stateHome)) {
        return std::string(stateHome) + "/ferrodex/history";
    }
    if (Absolute(home)) {
        return std::string(home) + "/.local/state/ferrodex/history";
    }
    return {};
}

bool MakeHistoryFolder(const std::string& path, std::string& error) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : std::filesystem::path(path).parent_path()) {
        made /= part;
        if (MakeFolder(made) != 0 && errno != EEXIST) {
            error = made.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat status {};
    const bool statted = ::stat(made.string().c_str(), &status) == 0;
    if (statted && S_ISDIR(status.st_mode)) {
        return true;
    }
    error = made.string() + ": " + std::strerror(statted ? ENOTDIR : errno);
    return false;
}

}  // namespace ferrodex::runner
