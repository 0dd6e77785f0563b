// Reads a script whole, from a named file or from a descriptor, up to a size
// limit, so that /dev/zero or a runaway file is refused with a reason instead
// of exhausting memory; or reads typed lines one at a time, as they come.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

namespace ferrodex::runner {

// Larger than any script written by hand; bounds what one read may hold.
inline constexpr std::size_t kScriptSizeLimit = std::size_t{4} << 20;

struct ScriptText {
    enum class Outcome { kRead, kFailed, kTooLarge, kInterrupted };
    Outcome outcome = Outcome::kRead;
    std::string text;    // the whole script, when read
    std::string reason;  // why not, when not
};

// The script in the file at `path`. `interrupted`, when set by a signal
// handler, stops an open or a read that the signal broke off.
ScriptText ReadScriptFile(const std::string& path, const volatile std::sig_atomic_t* interrupted,
                          std::size_t limit = kScriptSizeLimit);

// The script on descriptor `fd`, to its end.
ScriptText ReadScriptDescriptor(int fd, const volatile std::sig_atomic_t* interrupted,
                                std::size_t limit = kScriptSizeLimit);

// Lines from a descriptor as they arrive: each is handed on as soon as its
// line end is read, so that a program that writes a line and waits for its
// answer gets it. Only a single line is bounded, not the input.
class LineReader {
public:
    // `interrupted`, when set by a signal handler, stops a wait for input.
    LineReader(int fd, const volatile std::sig_atomic_t* interrupted,
               std::size_t lineLimit = kScriptSizeLimit);

    enum class Got { kLine, kEnd, kFailed, kTooLong, kInterrupted };
    // The next line in `line`, without its line end (a last line may have
    // none), or why there is none.
    Got Next(std::string& line);
    // Why the last Next() failed.
    const std::string& Reason() const { return reason_; }

private:
    int fd_;
    const volatile std::sig_atomic_t* interrupted_;
    std::size_t lineLimit_;
    std::string held_;         // read and not yet handed on
    std::size_t start_ = 0;    // where the next line begins in held_
    std::size_t scanned_ = 0;  // held_ holds no line end before this
    bool ended_ = false;
    std::string reason_;
};

}  // namespace ferrodex::runner
