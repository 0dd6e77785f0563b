// The message window: lines typed at a terminal, or read from a pipe or a
// file and run as they arrive, each as if typed. `help ...` outside a block
// is answered here; anything else goes to the session.
#pragma once

#include <string>
#include <string_view>

#include "runner/command/script_input.h"
#include "runner/language/session.h"

namespace ferrodex::runner {

// The name that errors in typed lines give as their file.
inline constexpr const char* kStdinName = "<stdin>";

// The method table text that `help NAME` answers from; null until the
// module is loaded. It must outlive the window.
void SetWindowMethodTable(const std::string* methodTable);

// One line as typed; answers whether it completed what was typed.
bool FeedTypedLine(Session& session, std::string_view line);

// The window at a terminal: the banner, the line editor and the history.
void RunTerminalWindow(Session& session, const std::string& modulePath,
                       const std::string& lingoName);

// The window fed by standard input: each line runs as soon as it is read,
// an error is reported and the rest goes on. Answers how the reading ended:
// kRead at the end of the input, or why it stopped early.
ScriptText RunPipedWindow(Session& session, bool inputClosed);

}  // namespace ferrodex::runner
