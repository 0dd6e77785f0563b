// Reads a script whole, from a named file or from a descriptor, up to a size
// limit, so that /dev/zero or a runaway file is refused with a reason instead
// of exhausting memory.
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

}  // namespace ferrodex::runner
