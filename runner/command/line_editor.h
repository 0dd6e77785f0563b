// The message window's typing at a terminal: lines read with the platform's
// line editor (readline, or the Windows console's own editing) and handed
// to the window one at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/command/history.h"

namespace ferrodex::runner {

inline constexpr const char* kPrompt = "> ";
inline constexpr const char* kMorePrompt = "... ";

// What the window does with what is typed.
class TypedLines {
public:
    virtual ~TypedLines() = default;
    // Runs a typed line; answers false while it leaves a block open.
    virtual bool Line(std::string_view line) = 0;
    virtual bool Pending() const = 0;
    // The end of input inside an open block: the block is abandoned.
    virtual void EndBlock() = 0;
    // Ctrl-C at the prompt: the line and any open block are forgotten.
    virtual void Cancel() = 0;
    // The names a word can be completed to.
    virtual std::vector<std::string> CompletionNames() const = 0;
    // A script called quit: nothing more is read.
    virtual bool Ended() const = 0;
};

// The keys that end the input, as the banner names them.
std::string_view EndOfInputKeys();

// Reads typed lines until the end of input outside a block or a signal that
// ends the session. Each line is offered to `history` and, when it keeps it,
// to the editor's own list; the editor starts with the history's lines.
void EditLines(TypedLines& window, History& history);

}  // namespace ferrodex::runner
