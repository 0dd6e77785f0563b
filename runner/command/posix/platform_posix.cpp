// The platform half on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runner/command/history.h"
#include "runner/command/output.h"
#include "runner/command/platform.h"
#include "runner/command/posix/session_signals.h"

namespace ferrodex::runner {

bool DescriptorClosed(int fd) {
    return fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

int OpenNullDevice(bool forWriting) {
    return open("/dev/null", forWriting ? O_WRONLY : O_RDONLY);
}

void UseBinaryStandardStreams() {}

bool InputIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

std::filesystem::path SelfPath(std::error_code& ec) {
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::string_view FolderMarks() {
    return "/";
}

std::string HistoryPathFromEnvironment() {
    return HistoryPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

int OpenScript(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

int MakeFolder(const std::filesystem::path& folder) {
    return mkdir(folder.c_str(), 0700);
}

int OpenRegularFile(const std::string& path, bool forWriting, std::string& reason) {
    // Non-blocking, so that the open of a named pipe returns at once; the
    // flag means nothing to the regular file that is kept.
    const int flags =
        (forWriting ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        return fd;
    }
    const int error = S_ISDIR(status.st_mode) ? EISDIR : 0;
    reason = error != 0 ? std::strerror(error) : "not a regular file";
    close(fd);
    errno = error;
    return -1;
}

ssize_t ReadInput(int fd, char* data, std::size_t size, const volatile std::sig_atomic_t* stop) {
    if (stop == nullptr) {
        return read(fd, data, size);
    }
    // The signals that set `*stop` stay blocked but while ppoll waits: one
    // that comes after the look at the flag ends the wait at once.
    const sigset_t signals = SessionSignals();
    sigset_t waitMask;
    pthread_sigmask(SIG_BLOCK, &signals, &waitMask);
    ssize_t got = -1;
    errno = EINTR;
    if (*stop == 0) {
        pollfd ready{fd, POLLIN, 0};
        if (ppoll(&ready, 1, nullptr, &waitMask) >= 0 || errno != EINTR) {
            got = read(fd, data, size);
        }
    }
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &waitMask, nullptr);
    errno = error;
    return got;
}

ssize_t WriteDescriptor(int fd, const char* data, std::size_t size) {
    for (;;) {
        const ssize_t written = write(fd, data, size);
        if (written >= 0 || errno != EAGAIN) {
            return written;
        }
        pollfd ready{fd, POLLOUT, 0};
        poll(&ready, 1, -1);
    }
}

}  // namespace ferrodex::runner
