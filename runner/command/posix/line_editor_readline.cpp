// The line editor on POSIX systems: readline's callback interface, so that
// Ctrl-C clears the line instead of ending the session, and so that the wait
// for a key is a pselect the window's signals can break.
#include <readline/history.h>
#include <readline/readline.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/command/completion.h"
#include "runner/command/line_editor.h"
#include "runner/command/posix/session_signals.h"
#include "runner/command/signals.h"

namespace ferrodex::runner {

namespace {

struct Editing {
    TypedLines* window = nullptr;
    History* history = nullptr;
    bool ended = false;
};
Editing gEditing;

extern "C" void OnLine(char* line) {
    if (line == nullptr) {
        // Ctrl-D: inside an unfinished block it abandons the block only.
        if (gEditing.window->Pending()) {
            gEditing.window->EndBlock();
            // The session goes on: readline must not keep ending each later
            // line as it ends the input.
            rl_eof_found = 0;
            RL_UNSETSTATE(RL_STATE_EOF);
            rl_set_prompt(kPrompt);
        } else {
            gEditing.ended = true;
        }
        return;
    }
    if (gEditing.history->Add(line)) {
        add_history(line);
    }
    const bool complete = gEditing.window->Line(line);
    std::free(line);
    if (gTerminated == 0) {
        gInterrupted = 0;  // a Ctrl-C during the statement has stopped it
    }
    rl_set_prompt(complete ? kPrompt : kMorePrompt);
}

// Tab: the names the session knows (methods, built-ins, keywords,
// variables, handlers) that start with the word typed, ignoring case.
extern "C" char* NextCompletion(const char* text, int state) {
    static std::vector<std::string> matches;
    static std::size_t next = 0;
    if (state == 0) {
        // After `help`, the topics and `methods`; elsewhere the session's names.
        matches = CompletionCandidates(
            std::string_view(rl_line_buffer, static_cast<std::size_t>(rl_point)), text,
            gEditing.window->CompletionNames());
        next = 0;
    }
    return next < matches.size() ? strdup(matches[next++].c_str()) : nullptr;
}

extern "C" char** CompleteName(const char* text, int, int) {
    rl_attempted_completion_over = 1;  // names only, never file names
    return rl_completion_matches(text, NextCompletion);
}

// Ctrl-C at the prompt clears the line and any open block.
void ClearLine() {
    rl_free_line_state();
    rl_callback_sigcleanup();
    gEditing.window->Cancel();
    rl_replace_line("", 0);
    std::fputs("\n", rl_outstream);
    rl_on_new_line();
    rl_set_prompt(kPrompt);
    rl_redisplay();
}

}  // namespace

std::string_view EndOfInputKeys() {
    return "Ctrl-D ends the session";
}

void EditLines(TypedLines& window, History& history) {
    gEditing = Editing{&window, &history, false};
    using_history();
    stifle_history(static_cast<int>(kHistoryLimit));
    for (const std::string& line : history.Lines()) {
        add_history(line.c_str());
    }
    rl_readline_name = "ferrodex";  // for $if ferrodex in ~/.inputrc
    rl_attempted_completion_function = CompleteName;
    rl_catch_signals = 0;
    rl_callback_handler_install(kPrompt, OnLine);
    // The window's signals stay blocked except while pselect waits and
    // while a key is handled (a statement it runs can be stopped): a Ctrl-C
    // that comes while the line is drawn waits for pselect, which then
    // returns at once, instead of waiting for the next key.
    const sigset_t windowSignals = SessionSignals();
    sigset_t waitMask;
    pthread_sigmask(SIG_BLOCK, &windowSignals, &waitMask);
    while (!gEditing.ended && gTerminated == 0 && !window.Ended()) {
        if (gInterrupted != 0) {
            gInterrupted = 0;
            ClearLine();
            continue;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(STDIN_FILENO, &readable);
        const int ready =
            pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &waitMask);
        if (ready < 0) {
            if (errno != EINTR) {
                break;
            }
            continue;
        }
        pthread_sigmask(SIG_SETMASK, &waitMask, nullptr);
        rl_callback_read_char();
        pthread_sigmask(SIG_BLOCK, &windowSignals, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &waitMask, nullptr);
    rl_callback_handler_remove();
}

}  // namespace ferrodex::runner
