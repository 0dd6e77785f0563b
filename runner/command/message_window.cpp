// The window's portable half: what a typed line does, the banner, the
// history's place, and the lines of a pipe.
#include "runner/command/message_window.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "runner/command/help_text.h"
#include "runner/command/history.h"
#include "runner/command/line_editor.h"
#include "runner/command/platform.h"
#include "runner/command/signals.h"

namespace ferrodex::runner {

namespace {

// Borrowed, never freed here. While it is null, FeedTypedLine hands even a help line to the
// session.
const std::string* gMethodTable = nullptr;

// Adapter through which EditLines drives the session. Line goes through FeedTypedLine, so help is
// answered at a terminal just as it is in a pipe. It keeps only a reference, so the session must
// outlive it.
class SessionLines : public TypedLines {
public:
    explicit SessionLines(Session& session) : session_(session) {}
    bool Line(std::string_view line) override { return FeedTypedLine(session_, line); }
    bool Pending() const override { return session_.Pending(); }
    void EndBlock() override { session_.EndInput(kStdinName); }
    void Cancel() override { session_.CancelPending(); }
    std::vector<std::string> CompletionNames() const override { return session_.CompletionNames(); }
    bool Ended() const override { return session_.Ended(); }

private:
    Session& session_;
};

}  // namespace

void SetWindowMethodTable(const std::string* methodTable) {
    gMethodTable = methodTable;
}

bool FeedTypedLine(Session& session, std::string_view line) {
    // Inside an open block a line that begins with help belongs to the block, so it must reach the
    // session.
    if (!session.Pending() && gMethodTable != nullptr) {
        if (const auto help = AnswerHelp(line, *gMethodTable)) {
            (help->found ? std::cout : std::cerr) << help->text << std::flush;
            // A help line is complete in itself, and the session never sees it.
            return true;
        }
    }
    return session.FeedLine(kStdinName, line);
}

void RunTerminalWindow(Session& session, const std::string& modulePath,
                       const std::string& lingoName) {
    std::cout << "Ferrodex message window: " << lingoName << " from " << modulePath << '\n'
              << "Type Lingo statements; help lists the topics, help NAME describes a method.\n"
              << EndOfInputKeys() << " (inside a block, the block); Ctrl-C clears the line.\n";
    std::cout.flush();
    std::string error;
    // A history that cannot be read is reported, and the window still opens.
    History history(HistoryPathFromEnvironment(), error);
    if (!error.empty()) {
        std::cerr << "ferrodex: cannot read the history " << error << '\n';
    }
    SessionLines lines(session);
    EditLines(lines, history);
    session.EndInput(kStdinName);
    // The returned bool decides here, so text left in error by the earlier read cannot pass for a
    // failed save.
    if (!history.Save(error)) {
        std::cerr << "ferrodex: cannot save the history " << error << '\n';
    }
}

ScriptText RunPipedWindow(Session& session, bool inputClosed) {
    ScriptText ending;
    if (inputClosed) {
        ending.outcome = ScriptText::Outcome::kFailed;
        ending.reason = std::strerror(EBADF);
        return ending;
    }
    LineReader reader(STDIN_FILENO, &gInterrupted);
    std::string line;
    // Both conditions are tested before each read, so a line that ends the session, or a
    // termination during it, keeps the next line from being read.
    while (gTerminated == 0 && !session.Ended()) {
        const LineReader::Got got = reader.Next(line);
        if (got == LineReader::Got::kLine) {
            FeedTypedLine(session, line);
            gInterrupted = gTerminated;  // a Ctrl-C stopped that line only
            continue;
        }
        // The end of the input matches none of these branches and leaves the outcome at its
        // default, as does an interrupt that came with gTerminated set.
        if (got == LineReader::Got::kFailed) {
            ending.outcome = ScriptText::Outcome::kFailed;
        } else if (got == LineReader::Got::kTooLong) {
            ending.outcome = ScriptText::Outcome::kTooLarge;
        } else if (got == LineReader::Got::kInterrupted && gTerminated == 0) {
            ending.outcome = ScriptText::Outcome::kInterrupted;
        }
        ending.reason = reader.Reason();
        break;
    }
    // Reached after an early stop too, so the session is told that the input is over however the
    // loop ended.
    session.EndInput(kStdinName);
    return ending;
}

}  // namespace ferrodex::runner
