// No put area is set up, so every character and every run of characters
// reaches overflow() or xsputn(), which see the line ends.
#include "runner/command/output.h"

#include <cerrno>

namespace ferrodex::runner {

namespace {

// A line longer than this is written out in pieces.
constexpr std::size_t kHeldLimit = 64 * 1024;

}  // namespace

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
