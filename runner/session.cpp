// Statement by statement: a script stops at its first error, having run
// everything before it; the message window reports and goes on.
#include "runner/session.h"

#include <algorithm>
#include <new>

#include "runner/lexer.h"
#include "runner/parser.h"

namespace ferrodex::runner {

Session::Session(Interpreter& interpreter, XtraBinding* xtra, std::ostream& out, std::ostream& err)
    : interpreter_(interpreter), xtra_(xtra), out_(out), err_(err) {}

bool Session::Report(std::string_view name, int line, const std::string& reason, int status) {
    out_.flush();
    err_ << name << ':' << line << ": " << reason << '\n';
    err_.flush();
    worst_ = std::max(worst_, status);
    return false;
}

int Session::RunText(std::string_view name, std::string_view text) {
    lastName_ = std::string(name);
    Parser parser(Tokenize(text));
    StmtPtr stmt;
    int status = kStatusOk;
    try {
        for (;;) {
            const Parser::Result result = parser.Next(stmt);
            if (result == Parser::Result::kEnd) {
                break;
            }
            if (result == Parser::Result::kIncomplete) {
                Report(name, parser.OpenBlockLine(), "syntax error: " + parser.OpenBlock(),
                       kStatusScriptError);
                status = kStatusScriptError;
                break;
            }
            lastLine_ = stmt->line;
            interpreter_.Execute(*stmt);
        }
    } catch (const ScriptError& error) {
        lastLine_ = error.Line();
        Report(name, error.Line(), error.what(), kStatusScriptError);
        status = kStatusScriptError;
    } catch (const ContractBreach& breach) {
        lastLine_ = breach.Line();
        for (const std::string& violation : breach.Violations()) {
            Report(name, breach.Line(), "host contract breach: " + violation, kStatusBreach);
        }
        status = kStatusBreach;
    } catch (const std::bad_alloc&) {
        Report(name, lastLine_, "out of memory", kStatusScriptError);
        status = kStatusScriptError;
    }
    out_.flush();
    return status;
}

bool Session::FeedLine(std::string_view name, std::string_view line) {
    lastName_ = std::string(name);
    if (pending_.empty()) {
        pendingFirstLine_ = nextLine_;
    }
    ++nextLine_;
    pending_.append(line);
    pending_ += '\n';
    Parser parser(Tokenize(pending_, pendingFirstLine_));
    StmtPtr stmt;
    try {
        for (;;) {
            const Parser::Result result = parser.Next(stmt);
            if (result == Parser::Result::kIncomplete) {
                pendingBlock_ = parser.OpenBlock();
                pendingBlockLine_ = parser.OpenBlockLine();
                return false;
            }
            if (result == Parser::Result::kEnd) {
                break;
            }
            lastLine_ = stmt->line;
            interpreter_.Execute(*stmt);
        }
    } catch (const ScriptError& error) {
        lastLine_ = error.Line();
        Report(name, error.Line(), error.what(), kStatusOk);
    } catch (const ContractBreach& breach) {
        lastLine_ = breach.Line();
        for (const std::string& violation : breach.Violations()) {
            Report(name, breach.Line(), "host contract breach: " + violation, kStatusBreach);
        }
    } catch (const std::bad_alloc&) {
        Report(name, lastLine_, "out of memory", kStatusOk);
    }
    pending_.clear();
    out_.flush();
    return true;
}

// `nextLine_` is not turned back: later lines keep counting from those already typed.
void Session::CancelPending() {
    pending_.clear();
}

void Session::EndInput(std::string_view name) {
    if (pending_.empty()) {
        return;
    }
    // Reported with kStatusOk, so an unfinished block leaves the exit status as it was.
    Report(name, pendingBlockLine_,
           "the input ended inside a block, which was not run: " + pendingBlock_, kStatusOk);
    pending_.clear();
}

int Session::Close() {
    // A second call repeats no release or report and just gives the same status.
    if (closed_) {
        return worst_;
    }
    closed_ = true;
    pending_.clear();
    // Objects are dropped before Finish ends the module's session, so breaches seen during their
    // release can still be collected below.
    interpreter_.DropAll();
    if (xtra_ != nullptr) {
        std::vector<std::string> violations = xtra_->TakeViolations();
        for (std::string& violation : xtra_->Finish()) {
            violations.push_back(std::move(violation));
        }
        // If nothing has run, the reports read "-:1", from the initial `lastName_` and this lower
        // bound.
        const int line = std::max(lastLine_, 1);
        for (const std::string& violation : violations) {
            Report(lastName_, line, "host contract breach at the end: " + violation, kStatusBreach);
        }
    }
    out_.flush();
    return worst_;
}

}  // namespace ferrodex::runner
