// Runs script text through the interpreter and reports what went wrong as
// "name:line: reason" lines, for a whole script or line by line as typed.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "runner/interpreter.h"
#include "runner/xtra_binding.h"

namespace ferrodex::runner {

// Exit statuses of the command.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusScriptError = 1;
inline constexpr int kStatusBreach = 2;

class Session {
public:
    // `xtra` may be null; it must outlive the session's Close().
    Session(Interpreter& interpreter, XtraBinding* xtra, std::ostream& out, std::ostream& err);

    // Runs `text` statement by statement until its end or the first error.
    // Answers kStatusOk, kStatusScriptError or kStatusBreach.
    int RunText(std::string_view name, std::string_view text);

    // The message window: one typed line at a time. An error is reported and
    // the session goes on. Answers false while a block is still open.
    bool FeedLine(std::string_view name, std::string_view line);
    // Forgets a half-typed block (Ctrl-C).
    void CancelPending();
    bool Pending() const { return !pending_.empty(); }
    // The typed input has ended (Ctrl-D): a block still open is reported,
    // not run.
    void EndInput(std::string_view name);

    // Drops every object, ends the module's session, reports breaches left,
    // and answers the worst status seen.
    int Close();

private:
    // Writes one "name:line: reason" line and keeps the worst status.
    bool Report(std::string_view name, int line, const std::string& reason, int status);

    Interpreter& interpreter_;
    XtraBinding* xtra_;
    std::ostream& out_;
    std::ostream& err_;
    std::string lastName_ = "-";
    int lastLine_ = 0;
    int nextLine_ = 1;  // the number of the next line typed
    std::string pending_;
    int pendingFirstLine_ = 1;
    std::string pendingBlock_;  // the parser's account of the open block
    int pendingBlockLine_ = 0;
    int worst_ = kStatusOk;
    bool closed_ = false;
};

}  // namespace ferrodex::runner
