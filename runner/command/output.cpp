// No put area is set up, so every character and every run of characters
// reaches overflow() or xsputn(), which see the line ends.
#include "runner/command/output.h"

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <cerrno>

namespace ferrodex::runner {

namespace {

// A line longer than this is written out in pieces.
constexpr std::size_t kHeldLimit = 64 * 1024;

}  // namespace

ssize_t WriteDescriptor(int fd, const char* data, std::size_t size) {
#ifdef _WIN32
    // Descriptors there block; the count is an unsigned int. The C library
    // tells a pipe closed at its other end as EINVAL; it is EPIPE. (Windows
    // answers ERROR_NO_DATA there, Wine ERROR_PIPE_NOT_CONNECTED.)
    constexpr std::size_t kMostPerWrite = 1u << 30;
    const int written = ::_write(fd, data, static_cast<unsigned>(std::min(size, kMostPerWrite)));
    if (written < 0 && errno == EINVAL) {
        const DWORD reason = ::GetLastError();
        if (reason == ERROR_NO_DATA || reason == ERROR_BROKEN_PIPE ||
            reason == ERROR_PIPE_NOT_CONNECTED) {
            errno = EPIPE;
        }
    }
    return written;
#else
    for (;;) {
        const ssize_t written = write(fd, data, size);
        if (written >= 0 || errno != EAGAIN) {
            return written;
        }
        pollfd ready{fd, POLLOUT, 0};
        poll(&ready, 1, -1);
    }
#endif
}

LineOutput::LineOutput(WriteFn write, FailureFn onFailure)
    : write_(std::move(write)), onFailure_(std::move(onFailure)) {}

LineOutput::~LineOutput() {
    WriteHeld();
}

void LineOutput::WriteHeld() {
    std::size_t done = 0;
    while (failure_ == 0 && done < held_.size()) {
        const ssize_t written = write_(held_.data() + done, held_.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            failure_ = written < 0 ? errno : EIO;
            if (onFailure_) {
                onFailure_(failure_);
            }
        }
    }
    held_.clear();
}

LineOutput::int_type LineOutput::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    held_ += byte;
    if (byte == '\n' || held_.size() >= kHeldLimit) {
        WriteHeld();
    }
    return c;
}

std::streamsize LineOutput::xsputn(const char* data, std::streamsize size) {
    const auto count = static_cast<std::size_t>(size);
    held_.append(data, count);
    // A run that ends a line is the end of a put; line ends inside a byte
    // string wait for it.
    if ((count > 0 && data[count - 1] == '\n') || held_.size() >= kHeldLimit) {
        WriteHeld();
    }
    return size;
}

int LineOutput::sync() {
    WriteHeld();
    return 0;
}

}  // namespace ferrodex::runner
