// Scripts are read with plain system calls so that every failure keeps its
// errno: a folder answers EISDIR at the first read, a bad disk EIO.
#include "runner/command/script_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ferrodex::runner {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

bool Interrupted(const volatile std::sig_atomic_t* interrupted) {
    return interrupted != nullptr && *interrupted != 0;
}

ScriptText Failure(ScriptText::Outcome outcome, std::string reason) {
    ScriptText failure;
    failure.outcome = outcome;
    failure.reason = std::move(reason);
    return failure;
}

std::string LimitText(std::size_t limit) {
    if (limit % (std::size_t{1} << 20) == 0) {
        return std::to_string(limit >> 20) + " MiB";
    }
    return std::to_string(limit) + " bytes";
}

// The file's descriptor, its bytes as they stand (no line-end translation).
int OpenForReading(const std::string& path) {
#ifdef _WIN32
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // Windows refuses to open a folder as "access denied"; it is told as
    // the folder it is, as elsewhere.
    struct _stat64 status {};
    if (fd < 0 && errno == EACCES && ::_stat64(path.c_str(), &status) == 0 &&
        (status.st_mode & _S_IFDIR) != 0) {
        errno = EISDIR;
    }
    return fd;
#else
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
#endif
}

}  // namespace

ScriptText ReadScriptDescriptor(int fd, const volatile std::sig_atomic_t* interrupted,
                                std::size_t limit) {
    ScriptText script;
    std::size_t held = 0;
    for (;;) {
        if (Interrupted(interrupted)) {
            return Failure(ScriptText::Outcome::kInterrupted, "interrupted");
        }
        // One byte past the limit tells a script of exactly `limit` bytes
        // from a longer one.
        const std::size_t room = std::min(kChunk, limit + 1 - held);
        script.text.resize(held + room);
        const auto got = read(fd, script.text.data() + held, static_cast<unsigned>(room));
        if (got > 0) {
            held += static_cast<std::size_t>(got);
            if (held > limit) {
                return Failure(ScriptText::Outcome::kTooLarge, "the script is larger than " +
                                                                   LimitText(limit) +
                                                                   ", the most the command reads");
            }
        } else if (got == 0) {
            script.text.resize(held);
            return script;
        } else if (errno != EINTR) {
            return Failure(ScriptText::Outcome::kFailed, std::strerror(errno));
        }
    }
}

ScriptText ReadScriptFile(const std::string& path, const volatile std::sig_atomic_t* interrupted,
                          std::size_t limit) {
    // Opening a named pipe waits for its writer; a signal breaks that off.
    int fd = -1;
    while (fd < 0) {
        if (Interrupted(interrupted)) {
            return Failure(ScriptText::Outcome::kInterrupted, "interrupted");
        }
        fd = OpenForReading(path);
        if (fd < 0 && errno != EINTR) {
            return Failure(ScriptText::Outcome::kFailed, std::strerror(errno));
        }
    }
    ScriptText script = ReadScriptDescriptor(fd, interrupted, limit);
    close(fd);
    return script;
}

}  // namespace ferrodex::runner
