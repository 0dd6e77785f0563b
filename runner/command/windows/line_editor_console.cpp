// The line editor on Windows: plain lines, edited by the console itself. The
// console hands Ctrl-Z at the start of a line over as that byte, since
// standard input is binary.
#include <cstdio>
#include <iostream>

#include "runner/command/line_editor.h"
#include "runner/command/signals.h"
#include "runner/command/windows/console_events.h"

namespace ferrodex::runner {

namespace {

enum class Typed { kLine, kEnd, kInterrupted };

Typed ReadTypedLine(std::string& line) {
    line.clear();
    char chunk[1024];
    while (std::fgets(chunk, sizeof chunk, stdin) != nullptr) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') {
            break;
        }
    }
    if (line.empty() ? InterruptedRead() : gInterrupted != 0) {
        std::clearerr(stdin);
        return Typed::kInterrupted;
    }
    if (line.empty()) {
        return Typed::kEnd;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    // Ctrl-Z is Windows' end of input; Wine's console drops it, and hands
    // over Ctrl-D, the end of input of the terminal it runs in.
    return line == "\x1a" || line == "\x04" ? Typed::kEnd : Typed::kLine;
}

}  // namespace

std::string_view EndOfInputKeys() {
    return "Ctrl-Z and Enter ends the session";
}

void EditLines(TypedLines& window, History& history) {
    const char* prompt = kPrompt;
    std::string line;
    while (gTerminated == 0 && !window.Ended()) {
        std::cout << prompt;
        std::cout.flush();
        const Typed typed = ReadTypedLine(line);
        if (typed == Typed::kInterrupted) {
            gInterrupted = 0;
            window.Cancel();
            std::cout << '\n';
            prompt = kPrompt;
            continue;
        }
        if (typed == Typed::kEnd) {
            // Inside an unfinished block the end of input abandons the
            // block only.
            if (!window.Pending() || std::ferror(stdin) != 0) {
                break;
            }
            window.EndBlock();
            std::clearerr(stdin);
            prompt = kPrompt;
            continue;
        }
        history.Add(line.c_str());
        const bool complete = window.Line(line);
        if (gTerminated == 0) {
            gInterrupted = 0;  // a Ctrl-C during the statement has stopped it
        }
        prompt = complete ? kPrompt : kMorePrompt;
    }
}

}  // namespace ferrodex::runner
