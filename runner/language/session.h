// Runs script text through the interpreter and reports what went wrong:
// "name:line:column: reason", the source line and a caret under the place.
// A script is parsed whole before any of it runs; the message window takes
// one typed line at a time.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/language/interpreter.h"
#include "runner/language/xtra_binding.h"

namespace ferrodex::runner {

// Exit statuses of the command.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusScriptError = 1;
inline constexpr int kStatusBreach = 2;

class Session {
public:
    // `xtra` may be null; it must outlive the session's Close().
    Session(Interpreter& interpreter, XtraBinding* xtra, std::ostream& out, std::ostream& err);

    // Parses all of `text`, then runs it until its end or the first error; a
    // syntax error anywhere runs nothing. Variables and handlers stay for
    // what runs next. Answers kStatusOk, kStatusScriptError or kStatusBreach.
    int RunText(std::string_view name, std::string_view text);
    // RunText for a script file at `path`: `the moviePath` is its folder and
    // `the movieName` its name while it runs.
    int RunFile(std::string_view path, std::string_view text);
    // Parses `text` only, reporting every syntax error.
    int CheckText(std::string_view name, std::string_view text);

    // The message window: one typed line at a time. An error is reported and
    // the session goes on. Answers false while a block (if, repeat, case, or
    // a handler's on ... end) is still open.
    bool FeedLine(std::string_view name, std::string_view line);
    // Forgets a half-typed block (Ctrl-C).
    void CancelPending();
    bool Pending() const { return !pending_.empty(); }
    // The typed input has ended (Ctrl-D): a block still open is reported,
    // not run.
    void EndInput(std::string_view name);

    // The script's arguments, as the global list scriptArguments.
    void SetScriptArguments(const std::vector<std::string>& arguments);
    // What a dropped failure answer does: a warning on the error stream (the
    // default), nothing, or a script error.
    void SetDroppedFailure(DroppedFailure mode);
    // Output goes to a terminal: put shows strings as Lingo that reads back,
    // and beep rings its bell.
    void SetTerminalOutput(bool terminal);
    // `the applicationPath`: the folder of the command's file at `path`.
    void SetCommandFile(const std::string& path);
    // The clock `the date` and `the time` show, standing still:
    // "YYYY-MM-DD HH:MM:SS". False, nothing changed, for other text.
    bool SetClock(std::string_view text);
    // A script called quit: nothing more is to run.
    bool Ended() const { return interpreter_.QuitCalled(); }
    // Names for completion: methods, built-ins, keywords, variables, handlers.
    std::vector<std::string> CompletionNames() const;

    // Drops every object, ends the module's session, reports breaches left,
    // and answers the worst status seen.
    int Close();

private:
    // Runs a parsed program, reporting what stops it; answers its status.
    int Run(Program& program, int errorStatus);
    void ReportError(const ScriptError& error, const std::shared_ptr<const SourceUnit>& unit,
                     int status);
    // Writes one "name:line: reason" line and keeps the worst status.
    void Report(std::string_view name, int line, const std::string& reason, int status);
    // Reports the parser's findings, a block left open at the end of a
    // `whole` text among them; answers whether the program may run.
    bool ReportParse(Parser& parser, Parser::Result result,
                     const std::shared_ptr<const SourceUnit>& unit, int status, bool whole);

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
