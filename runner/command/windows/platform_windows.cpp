// The platform half on Windows, through the C library's descriptors where it
// has them and the console and module calls where it does not.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runner/command/history.h"
#include "runner/command/output.h"
#include "runner/command/platform.h"

namespace ferrodex::runner {

namespace {

// Windows' isatty is true for every character device (NUL, or /dev/zero
// under Wine), so only a console counts as a terminal.
bool IsConsole(DWORD handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(handle), &mode) != 0;
}

}  // namespace

bool DescriptorClosed(int fd) {
    return ::_get_osfhandle(fd) < 0;
}

int OpenNullDevice(bool forWriting) {
    return ::_open("NUL", forWriting ? _O_WRONLY : _O_RDONLY);
}

void UseBinaryStandardStreams() {
    // A put's output keeps its LF line ends and its byte strings, and a
    // script's CR and Ctrl-Z are the script's.
    for (int fd = 0; fd <= 2; ++fd) {
        ::_setmode(fd, _O_BINARY);
    }
}

bool InputIsTerminal() {
    return IsConsole(STD_INPUT_HANDLE);
}

bool OutputIsTerminal() {
    return IsConsole(STD_OUTPUT_HANDLE);
}

std::filesystem::path SelfPath(std::error_code& ec) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            ec.assign(static_cast<int>(::GetLastError()), std::system_category());
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string_view FolderMarks() {
    // A backslash and a drive's colon name a folder there as well.
    return "/\\:";
}

std::string HistoryPathFromEnvironment() {
    return HistoryPath(std::getenv("LOCALAPPDATA"), std::getenv("USERPROFILE"));
}

int OpenScript(const std::string& path) {
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // Windows refuses to open a folder as "access denied"; it is told as
    // the folder it is, as elsewhere.
    struct _stat64 status {};
    if (fd < 0 && errno == EACCES && ::_stat64(path.c_str(), &status) == 0 &&
        (status.st_mode & _S_IFDIR) != 0) {
        errno = EISDIR;
    }
    return fd;
}

int MakeFolder(const std::filesystem::path& folder) {
    return ::_mkdir(folder.string().c_str());
}

int OpenRegularFile(const std::string& path, bool forWriting, std::string& reason) {
    const int flags = (forWriting ? _O_RDWR | _O_CREAT : _O_RDONLY) | _O_BINARY | _O_NOINHERIT;
    const int fd = ::_open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct _stat64 status {};
    if (::_fstat64(fd, &status) == 0 && (status.st_mode & _S_IFREG) != 0) {
        return fd;
    }
    const int error = (status.st_mode & _S_IFDIR) != 0 ? EISDIR : 0;
    reason = error != 0 ? std::strerror(error) : "not a regular file";
    ::_close(fd);
    errno = error;
    return -1;
}

ssize_t ReadInput(int fd, char* data, std::size_t size, const volatile std::sig_atomic_t* stop) {
    // A read there is not broken off by Ctrl-C, which the console handles on
    // a thread of its own; the flag is looked at before each wait.
    if (stop != nullptr && *stop != 0) {
        errno = EINTR;
        return -1;
    }
    constexpr std::size_t kMostPerRead = 1u << 30;
    return ::_read(fd, data, static_cast<unsigned>(size < kMostPerRead ? size : kMostPerRead));
}

ssize_t WriteDescriptor(int fd, const char* data, std::size_t size) {
    // Descriptors there block; the count is an unsigned int. The C library
    // tells a pipe closed at its other end as EINVAL; it is EPIPE. (Windows
    // answers ERROR_NO_DATA there, Wine ERROR_PIPE_NOT_CONNECTED.)
    constexpr std::size_t kMostPerWrite = 1u << 30;
    const int written =
        ::_write(fd, data, static_cast<unsigned>(size < kMostPerWrite ? size : kMostPerWrite));
    if (written < 0 && errno == EINVAL) {
        const DWORD reason = ::GetLastError();
        if (reason == ERROR_NO_DATA || reason == ERROR_BROKEN_PIPE ||
            reason == ERROR_PIPE_NOT_CONNECTED) {
            errno = EPIPE;
        }
    }
    return written;
}

}  // namespace ferrodex::runner
