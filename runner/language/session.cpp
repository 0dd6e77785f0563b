// A script stops at its first run-time error, having run everything before
// it; the message window reports and goes on.
#include "runner/language/session.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

#include "runner/language/lexer.h"
#include "runner/language/parser.h"

namespace ferrodex::runner {
namespace {

// Takes script text through parsing, reporting and running, and keeps the worst status reported in
// worst_, which Close returns. RunText and FeedLine wrap the text in a SourceUnit, let ReportParse
// print the errors and pass only a complete program to Run; CheckText stops before running. Typed
// lines gather in pending_ until the parser no longer finds them incomplete. Reports flush out_
// before they write to err_, so script output appears ahead of the message that follows it.
std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != std::filesystem::path::preferred_separator) {
        folder += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return folder;
}

// Source lines longer than this are shown around the place only.
constexpr std::size_t kShownLineBytes = 120;

std::shared_ptr<SourceUnit> MakeUnit(std::string_view name, std::string_view text, int firstLine) {
    auto unit = std::make_shared<SourceUnit>();
    unit->name = std::string(name);
    unit->text = std::string(text);
    unit->firstLine = firstLine;
    return unit;
}

// The source line, cut to a window around `column`, control bytes shown as
// "?"; and the caret line under it.
void AppendCaret(std::string_view line, int column, std::string& out) {
    // Columns count from 1, and 0 or less is taken as 1. A column past the end puts the caret just
    // after the last byte.
    auto at = static_cast<std::size_t>(std::max(column, 1) - 1);
    at = std::min(at, line.size());
    std::size_t start = 0;
    if (line.size() > kShownLineBytes) {
        // For a line of 300 bytes and column 201, at is 200 and start is 140, so bytes 140 to 259
        // are shown with the caret 60 bytes in. Near the start of the line the window stays at 0.
        start = at > kShownLineBytes / 2 ? at - kShownLineBytes / 2 : 0;
        line = line.substr(start, kShownLineBytes);
    }
    std::string shown = "  ";
    std::string caret = "  ";
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const bool tab = byte == '\t';
        shown += (byte < 0x20 && !tab) || byte == 0x7f ? '?' : line[i];
        if (start + i < at) {
            // A tab is repeated in the caret line, so that both lines widen alike and the caret
            // stays under its byte.
            caret += tab ? '\t' : ' ';
        }
    }
    out += shown + "\n" + caret + "^\n";
}

}  // namespace

Session::Session(Interpreter& interpreter, XtraBinding* xtra, std::ostream& out, std::ostream& err)
    : interpreter_(interpreter), xtra_(xtra), out_(out), err_(err) {
    // The interpreter is handed the address of err_, so that stream has to outlive its use there.
    interpreter_.SetDroppedFailure(DroppedFailure::kWarn, &err_);
    interpreter_.SetAlertStreams(&err_, nullptr);
}

void Session::Report(std::string_view name, int line, const std::string& reason, int status) {
    out_.flush();
    err_ << name << ':' << line << ": " << reason << '\n';
    err_.flush();
    worst_ = std::max(worst_, status);
}

void Session::ReportError(const ScriptError& error, const std::shared_ptr<const SourceUnit>& unit,
                          int status) {
    // The error's own unit wins over the caller's, so the name and the quoted line come from the
    // source that the position belongs to. Without one, `unit` must not be null.
    const std::shared_ptr<const SourceUnit>& where = error.Unit() ? error.Unit() : unit;
    const Pos pos = error.Where();
    lastLine_ = pos.line;
    std::string text = where->name + ":" + std::to_string(pos.line) + ":" +
                       std::to_string(std::max(pos.column, 1)) + ": " + error.what() + "\n";
    const std::string_view line = SourceLine(where->text, where->firstLine, pos.line);
    if (!line.empty()) {
        AppendCaret(line, pos.column, text);
    }
    out_.flush();
    err_ << text;
    err_.flush();
    worst_ = std::max(worst_, status);
}

// Returns true only for kComplete, the one result whose program may be run. An incomplete text
// gives a single error, placed at the line that opened the block.
bool Session::ReportParse(Parser& parser, Parser::Result result,
                          const std::shared_ptr<const SourceUnit>& unit, int status, bool whole) {
    if (result == Parser::Result::kIncomplete) {
        ReportError(ScriptError({parser.OpenBlockLine(), 1}, "syntax error: " + parser.OpenBlock()),
                    unit, status);
        return false;
    }
    for (const ScriptError& error : parser.Errors()) {
        ReportError(error, unit, status);
    }
    // A whole text that also ended inside a block has that error too; typed
    // lines with an error are dropped, their block with them.
    if (whole && result == Parser::Result::kErrors && !parser.OpenBlock().empty()) {
        ReportError(ScriptError({parser.OpenBlockLine(), 1}, "syntax error: " + parser.OpenBlock()),
                    unit, status);
    }
    return result == Parser::Result::kComplete;
}

// errorStatus goes into worst_, while the return value tells what happened. FeedLine passes
// kStatusOk, so a failing typed line does not spoil the final status; a contract breach counts in
// either case.
int Session::Run(Program& program, int errorStatus) {
    int status = kStatusOk;
    try {
        const BoundProgram bound = interpreter_.Install(program);
        interpreter_.RunMain(bound);
        lastLine_ = interpreter_.LastLine();
    } catch (const ScriptError& error) {
        ReportError(error, program.unit, errorStatus);
        status = kStatusScriptError;
    } catch (const ContractBreach& breach) {
        lastLine_ = breach.Line();
        for (const std::string& violation : breach.Violations()) {
            Report(program.unit->name, breach.Line(), "host contract breach: " + violation,
                   kStatusBreach);
        }
        status = kStatusBreach;
    } catch (const std::bad_alloc&) {
        // This exception carries no place, so the last line the interpreter knows of is used.
        lastLine_ = interpreter_.LastLine();
        Report(program.unit->name, lastLine_, "out of memory", errorStatus);
        status = kStatusScriptError;
    }
    out_.flush();
    return status;
}

int Session::RunText(std::string_view name, std::string_view text) {
    lastName_ = std::string(name);
    const std::shared_ptr<SourceUnit> unit = MakeUnit(name, text, 1);
    Program program;
    Parser parser(unit);
    if (!ReportParse(parser, parser.Parse(program), unit, kStatusScriptError, true)) {
        return kStatusScriptError;
    }
    return Run(program, kStatusScriptError);
}

int Session::RunFile(std::string_view path, std::string_view text) {
    std::error_code ec;
    const std::filesystem::path file(path);
    // With the current folder /home/u and no links on the way, scripts/a.txt gives the folder
    // /home/u/scripts/ and the name a.txt. If ec is set, the folder is left empty.
    std::filesystem::path folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec).parent_path(), ec);
    MoviePlace place = interpreter_.Place();
    const MoviePlace before = place;
    place.folder = ec ? std::string() : WithSeparator(folder.string());
    place.name = file.filename().string();
    interpreter_.SetMoviePlace(place);
    const int status = RunText(path, text);
    // The former place is put back, so text run later in the session does not see this file's
    // folder and name.
    interpreter_.SetMoviePlace(before);
    return status;
}

void Session::SetCommandFile(const std::string& path) {
    MoviePlace place = interpreter_.Place();
    place.applicationFolder =
        path.empty() ? std::string()
                     : WithSeparator(std::filesystem::path(path).parent_path().string());
    interpreter_.SetMoviePlace(place);
}

bool Session::SetClock(std::string_view text) {
    const std::optional<CivilTime> clock = ClockFromText(text);
    if (clock) {
        // Text that cannot be read as a time leaves the clock as it was.
        interpreter_.SetClock(clock);
    }
    return clock.has_value();
}

int Session::CheckText(std::string_view name, std::string_view text) {
    const std::shared_ptr<SourceUnit> unit = MakeUnit(name, text, 1);
    Program program;
    Parser parser(unit);
    return ReportParse(parser, parser.Parse(program), unit, kStatusScriptError, true)
               ? kStatusOk
               : kStatusScriptError;
}

// Parses everything pending again with each new line. `repeat with i = 1 to 3` and `put i` return
// false, asking for more; `end repeat` completes the block, runs it and returns true. True also
// follows an error, after which the lines are dropped.
bool Session::FeedLine(std::string_view name, std::string_view line) {
    lastName_ = std::string(name);
    if (pending_.empty()) {
        // Fixed when a block begins, while nextLine_ goes on counting, so positions inside the
        // block match the lines as typed.
        pendingFirstLine_ = nextLine_;
    }
    ++nextLine_;
    pending_.append(line);
    pending_ += '\n';
    const std::shared_ptr<SourceUnit> unit = MakeUnit(name, pending_, pendingFirstLine_);
    Program program;
    Parser parser(unit);
    const Parser::Result result = parser.Parse(program);
    if (result == Parser::Result::kIncomplete) {
        pendingBlock_ = parser.OpenBlock();
        pendingBlockLine_ = parser.OpenBlockLine();
        return false;
    }
    // Cleared before reporting and running; the unit has its own copy of the text.
    pending_.clear();
    if (ReportParse(parser, result, unit, kStatusOk, false)) {
        Run(program, kStatusOk);
    }
    return true;
}

void Session::CancelPending() {
    pending_.clear();
}

void Session::EndInput(std::string_view name) {
    if (pending_.empty()) {
        return;
    }
    // The parser that found the open block is gone by now, so its message and line come from the
    // copies FeedLine kept. kStatusOk leaves worst_ as it was.
    Report(name, pendingBlockLine_,
           "the input ended inside a block, which was not run: " + pendingBlock_, kStatusOk);
    pending_.clear();
}

void Session::SetScriptArguments(const std::vector<std::string>& arguments) {
    interpreter_.SetGlobalList("scriptArguments", arguments);
}

void Session::SetDroppedFailure(DroppedFailure mode) {
    interpreter_.SetDroppedFailure(mode, &err_);
}

void Session::SetTerminalOutput(bool terminal) {
    interpreter_.SetStringStyle(terminal ? StringStyle::kLingo : StringStyle::kRaw);
    interpreter_.SetAlertStreams(&err_, terminal ? &out_ : nullptr);
}

std::vector<std::string> Session::CompletionNames() const {
    std::vector<std::string> names = interpreter_.KnownNames();
    for (std::string& keyword : Keywords()) {
        names.push_back(std::move(keyword));
    }
    // unique removes only neighbouring duplicates, so the names must be sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A second call does no work and returns the same status.
int Session::Close() {
    if (closed_) {
        return worst_;
    }
    closed_ = true;
    pending_.clear();
    // Values are dropped before the violations are collected, so that a breach caused by the
    // dropping is reported too.
    interpreter_.DropAll();
    if (xtra_ != nullptr) {
        std::vector<std::string> violations = xtra_->TakeViolations();
        for (std::string& violation : xtra_->Finish()) {
            violations.push_back(std::move(violation));
        }
        // lastLine_ may still be below 1 if nothing was run, and a report needs a real line
        // number.
        const int line = std::max(lastLine_, 1);
        for (const std::string& violation : violations) {
            Report(lastName_, line, "host contract breach at the end: " + violation, kStatusBreach);
        }
    }
    out_.flush();
    return worst_;
}

}  // namespace ferrodex::runner
