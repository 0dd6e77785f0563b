// Scripts are read with plain system calls so that every failure keeps its
// errno: a folder answers EISDIR at the first read, a bad disk EIO.
#include "runner/command/script_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runner/command/platform.h"

namespace ferrodex::runner {

namespace {

// Turns a descriptor's bytes into script text in two ways: whole, up to a size limit, or line by
// line out of a buffer kept between calls. A named file is opened first and then read by the same
// loop as a bare descriptor. Each loop looks at the interrupt flag before it waits, and takes
// EINTR as a cause to look again, not as a failure. Trouble comes back as an outcome with a
// reason, not as an exception.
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

// Whole mebibytes are told as such: 4194304 gives "4 MiB", while 1000 gives "1000 bytes".
std::string LimitText(std::size_t limit) {
    if (limit % (std::size_t{1} << 20) == 0) {
        return std::to_string(limit >> 20) + " MiB";
    }
    return std::to_string(limit) + " bytes";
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
        // `held` counts the bytes really read; the text is longer until the end. `held` is at most
        // `limit` here, so room is at least 1 and an answer of 0 can only mean the end of input.
        script.text.resize(held + room);
        const ssize_t got = ReadInput(fd, script.text.data() + held, room, interrupted);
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
        fd = OpenScript(path);
        if (fd < 0 && errno != EINTR) {
            return Failure(ScriptText::Outcome::kFailed, std::strerror(errno));
        }
    }
    ScriptText script = ReadScriptDescriptor(fd, interrupted, limit);
    // Closed whatever the outcome; the reason is already a string, so a changed errno does no
    // harm.
    close(fd);
    return script;
}

LineReader::LineReader(int fd, const volatile std::sig_atomic_t* interrupted, std::size_t lineLimit)
    : fd_(fd), interrupted_(interrupted), lineLimit_(lineLimit) {}

LineReader::Got LineReader::Next(std::string& line) {
    reason_.clear();
    for (;;) {
        // The search resumes at scanned_, so a long line that arrives in pieces is not searched
        // again from its start.
        const std::size_t end = held_.find('\n', scanned_);
        const bool found = end != std::string::npos || (ended_ && start_ < held_.size());
        scanned_ = end != std::string::npos ? end : held_.size();
        // The line so far, or the whole line when found, is past the bound.
        if (scanned_ - start_ > lineLimit_) {
            reason_ =
                "a line is longer than " + LimitText(lineLimit_) + ", the most the command reads";
            // start_ stays put, so a further call reports the same line again.
            return Got::kTooLong;
        }
        if (found) {
            line.assign(held_, start_, scanned_ - start_);
            // Steps over the line end. After a last line without one, min() keeps start_ at the
            // size, and the next call answers kEnd.
            start_ = scanned_ = std::min(scanned_ + 1, held_.size());
            return Got::kLine;
        }
        if (ended_) {
            return Got::kEnd;
        }
        if (Interrupted(interrupted_)) {
            reason_ = "interrupted";
            return Got::kInterrupted;
        }
        // What was handed on goes before more is read.
        held_.erase(0, start_);
        // Both offsets move with the erased front, or they would point past the line they mark.
        scanned_ -= start_;
        start_ = 0;
        const std::size_t have = held_.size();
        held_.resize(have + kChunk);
        const ssize_t got = ReadInput(fd_, held_.data() + have, kChunk, interrupted_);
        // Kept at once, since the calls below may change errno.
        const int error = errno;
        held_.resize(have + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0) {
            ended_ = true;
        } else if (got < 0 && error != EINTR) {
            reason_ = std::strerror(error);
            return Got::kFailed;
        }
    }
}

}  // namespace ferrodex::runner
