// The `ferrodex` command: a message window that loads the Xtra module through
// its exported entry points and runs Lingo against it, from a file, from -e
// statements, from a pipe, or typed at a terminal with line editing.
#include <readline/history.h>
#include <readline/readline.h>
#include <sys/select.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/strict_host.h"
#include "runner/interpreter.h"
#include "runner/loaded_binding.h"
#include "runner/session.h"

namespace {

using ferrodex::runner::kStatusBreach;
using ferrodex::runner::kStatusOk;
using ferrodex::runner::kStatusScriptError;

// Reads the command line, loads the module and feeds Lingo text to a single Session. The version
// and method listings return early; otherwise the -e statements run first, then the script, and
// standard input is used only when neither is given, as an edited window on a terminal or read
// whole from a pipe. Signal handlers do no work beyond setting two flags, which the input loops
// test and one of which is shared with the interpreter. The exit status is the larger of the run's
// status and that of Session::Close.
constexpr int kStatusUsage = 64;
constexpr const char* kPrompt = "> ";
constexpr const char* kMorePrompt = "... ";
constexpr const char* kStdinName = "<stdin>";

// A volatile sig_atomic_t is what a handler may write while normal code reads it. This flag is
// cleared again once an interrupt has been dealt with; gTerminated is never cleared.
volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gTerminated = 0;

extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}

// A terminal closed or a polite kill: stop at the next statement and end the
// session as Ctrl-D would, so that every object is dropped and its file closed.
extern "C" void OnTerminate(int) {
    // Both flags are needed: the interpreter is given the address of gInterrupted only, while
    // gTerminated is what ends the window loop.
    gInterrupted = 1;
    gTerminated = 1;
}

// One action structure serves all three signals, so the handler must be switched before SIGTERM
// and SIGHUP are registered. SIGINT keeps OnInterrupt because sigaction has already copied it.
void CatchSignals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Beside an installed command the module sits at a fixed place under the
// same prefix; a command in the build tree uses the module built with it.
std::string DefaultModulePath() {
    std::error_code ec;
    // The error_code overloads keep a failed lookup from throwing. Any failure here or in the
    // exists test below leads to the build tree's path.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed =
            self.parent_path() / FERRODEX_INSTALLED_MODULE_RELPATH;
        if (std::filesystem::exists(installed, ec)) {
            return installed.lexically_normal().string();
        }
    }
    return FERRODEX_BUILD_MODULE_PATH;
}

// The whole of standard input; false when a Ctrl-C came first.
bool ReadAllInput(std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            // End of input is the normal way out. A read broken off by a signal that left the flag
            // clear is simply tried again. OnTerminate sets the same flag, so SIGTERM and SIGHUP
            // also give false.
            return true;
        } else if (errno != EINTR || gInterrupted != 0) {
            return gInterrupted == 0;
        }
    }
}

bool ReadFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is read at once, before another library call can overwrite the reason for the
        // failed open.
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    // Copying an empty file sets the fail bit on `content`, not on `in`. That bit is not tested,
    // so an empty file counts as read and gives empty text.
    content << in.rdbuf();
    text = content.str();
    return true;
}

// ---- the interactive message window (readline's callback interface, so
// that Ctrl-C clears the line instead of ending the session)

struct Window {
    ferrodex::runner::Session* session = nullptr;
    bool ended = false;
};
// Global because readline's line handler receives the line and nothing else. The session pointer
// is borrowed from RunWindow's caller and must be set before the handler is installed.
Window gWindow;

// Readline calls this with each finished line, or null at end of input. The line is allocated with
// malloc and belongs to this handler, so it is freed here, after the session has used it.
extern "C" void OnLine(char* line) {
    if (line == nullptr) {
        gWindow.ended = true;  // Ctrl-D
        return;
    }
    // An empty line stays out of the history but still goes to the session.
    if (*line != '\0') {
        add_history(line);
    }
    const bool complete = gWindow.session->FeedLine(kStdinName, line);
    std::free(line);
    // After a termination signal the interrupt flag stays set; clearing it would let later
    // statements start as if nothing had happened.
    if (gTerminated == 0) {
        gInterrupted = 0;  // a Ctrl-C during the statement has stopped it
    }
    rl_set_prompt(complete ? kPrompt : kMorePrompt);
}

void RunWindow(ferrodex::runner::Session& session, const std::string& modulePath,
               const std::string& lingoName) {
    std::cout << "Ferrodex message window: " << lingoName << " from " << modulePath << '\n'
              << "Type Lingo statements; Ctrl-D ends the session, Ctrl-C clears the line.\n";
    std::cout.flush();
    gWindow.session = &session;
    // Readline is kept from installing its own signal handlers, so those set by CatchSignals stay
    // in force during input.
    rl_catch_signals = 0;
    rl_callback_handler_install(kPrompt, OnLine);
    while (!gWindow.ended && gTerminated == 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(STDIN_FILENO, &readable);
        // Waits without a timeout. The handlers were installed without SA_RESTART, and a caught
        // signal makes select fail with EINTR, which is how Ctrl-C is noticed here.
        const int ready = select(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr);
        if (ready < 0) {
            if (errno != EINTR) {
                break;
            }
            if (gInterrupted != 0) {
                gInterrupted = 0;
                // Readline's state for the unfinished line is dropped first, then the session's
                // pending block, then the visible text. The screen moves to a fresh line before
                // the redraw, and the prompt goes back from "... " to "> " because no block is
                // open any more.
                rl_free_line_state();
                rl_callback_sigcleanup();
                session.CancelPending();
                rl_replace_line("", 0);
                std::fputs("\n", rl_outstream);
                rl_on_new_line();
                rl_set_prompt(kPrompt);
                rl_redisplay();
            }
            continue;
        }
        rl_callback_read_char();
    }
    // Removing the handler gives the terminal its normal settings back before the session deals
    // with whatever input is still unfinished.
    rl_callback_handler_remove();
    session.EndInput(kStdinName);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Runs Lingo statements against the Ferrodex Xtra, as the authoring host's message "
        "window does: from SCRIPT, from -e statements, from standard input, or typed at the "
        "terminal.",
        "ferrodex"};
    std::string script;
    std::vector<std::string> statements;
    std::string modulePath;
    bool listMethods = false;
    bool showVersion = false;
    bool trace = false;
    bool quiet = false;
    bool strict = false;
    bool check = false;
    std::uint32_t seed = 0;
    app.add_option("script", script, "the Lingo script to run")->type_name("SCRIPT");
    // Each -e takes exactly one value, so in `-e "put 1" demo.ls` the last word is still read as
    // SCRIPT. TakeAll keeps the values of repeated options in order.
    app.add_option("-e,--execute", statements,
                   "a statement to run (repeatable; run before SCRIPT, one line each)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("STATEMENT");
    app.add_option("--xtra", modulePath,
                   "the module to load (default: the Ferrodex.x16 installed or built with "
                   "this command)")
        ->type_name("PATH");
    app.add_flag("--methods", listMethods, "print the method table the module publishes, and exit");
    app.add_flag("--version", showVersion,
                 "print this command's version and the module's version record, and exit");
    app.add_flag("--trace", trace,
                 "write each Xtra call to standard error: method, arguments, answer");
    app.add_flag("-q,--quiet", quiet,
                 "no warning when a call whose answer is dropped answers an Error: string or a "
                 "readBytes failure symbol");
    app.add_flag("--strict", strict, "make such a dropped failure a script error (status 1)");
    app.add_flag("--check", check, "parse SCRIPT and report every syntax error; run nothing");
    // The option itself is kept so that its count can be asked later: 0 is a valid seed and also
    // the default of `seed`, so the value alone cannot tell whether one was given.
    CLI::Option* seedOption =
        app.add_option("--seed", seed, "start random() from this seed, for repeatable runs")
            ->type_name("N");
    app.footer(
        "Exit status: 0 when the script ran to its end; 1 on a script error (reported as "
        "file:line: reason); 2 when the strict host found a breach of the host contract; 64 on "
        "a bad command line.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also leaves parse by an exception for --help, for which exit returns 0. Its
        // various non-zero codes are folded into the one usage status.
        const int code = app.exit(error);
        return code == 0 ? kStatusOk : kStatusUsage;
    }
    if (modulePath.empty()) {
        modulePath = DefaultModulePath();
    }

    if (showVersion) {
        std::cout << "ferrodex " << FERRODEX_VERSION << '\n';
        std::string error;
        const auto record = ferrodex::host::LoadedXtra::ReadVersionRecord(modulePath, error);
        if (!error.empty()) {
            std::cerr << "ferrodex: " << modulePath << ": " << error << '\n';
            return kStatusScriptError;
        }
        std::cout << "module " << modulePath << '\n';
        for (const auto& [key, value] : record) {
            std::cout << "  " << key << ": " << value << '\n';
        }
        return kStatusOk;
    }

    // Declared before the binding that is loaded with it, so it is destroyed after it.
    ferrodex::host::StrictHost host;
    std::string error;
    std::unique_ptr<ferrodex::runner::LoadedBinding> binding =
        ferrodex::runner::LoadedBinding::Load(modulePath, host, error);
    if (!binding) {
        std::cerr << "ferrodex: cannot load the module " << modulePath << ": " << error << '\n';
        // Without a binding there is nothing else to ask, so breaches made during the failed load
        // are fetched from the host directly.
        for (const std::string& violation : host.Finish()) {
            std::cerr << "ferrodex: host contract breach: " << violation << '\n';
        }
        return kStatusScriptError;
    }

    if (listMethods) {
        std::cout << binding->MethodTableText();
        std::cout.flush();
        int status = kStatusOk;
        for (const std::string& violation : binding->Finish()) {
            std::cerr << "ferrodex: host contract breach: " << violation << '\n';
            status = kStatusBreach;
        }
        return status;
    }

    // Installed only now, so the listings above run with the default signal behaviour.
    CatchSignals();
    ferrodex::runner::Interpreter interpreter(std::cout, binding.get(),
                                              trace ? &std::cerr : nullptr, &gInterrupted);
    ferrodex::runner::Session session(interpreter, binding.get(), std::cout, std::cerr);
    // --strict wins when --quiet is given as well.
    session.SetDroppedFailure(strict  ? ferrodex::runner::DroppedFailure::kStop
                              : quiet ? ferrodex::runner::DroppedFailure::kIgnore
                                      : ferrodex::runner::DroppedFailure::kWarn);
    session.SetTerminalOutput(isatty(STDOUT_FILENO) != 0);
    if (seedOption->count() > 0) {
        interpreter.SetRandomSeed(seed);
    }
    int status = kStatusOk;
    // Only SCRIPT is parsed in this mode; -e statements are not looked at.
    if (check) {
        std::string text;
        if (!ReadFile(script, text, error)) {
            std::cerr << "ferrodex: cannot read " << script << ": " << error << '\n';
            return kStatusScriptError;
        }
        const int checked = session.CheckText(script, text);
        const int closing = session.Close();
        return checked > closing ? checked : closing;
    }
    if (!statements.empty()) {
        std::string text;
        for (const std::string& statement : statements) {
            text += statement;
            text += '\n';
        }
        status = session.RunText("-e", text);
    }
    // The script is skipped when the -e statements failed.
    if (status == kStatusOk && !script.empty()) {
        std::string text;
        if (!ReadFile(script, text, error)) {
            std::cerr << "ferrodex: cannot read " << script << ": " << error << '\n';
            status = kStatusScriptError;
        } else {
            status = session.RunText(script, text);
        }
    } else if (status == kStatusOk && statements.empty()) {
        if (isatty(STDIN_FILENO) != 0) {
            RunWindow(session, modulePath, binding->LingoName());
            if (gTerminated != 0) {
                std::cerr << '\n' << kStdinName << ": the session was ended by a signal\n";
                status = kStatusScriptError;
            }
        } else {
            std::string text;
            if (ReadAllInput(text)) {
                status = session.RunText(kStdinName, text);
            } else {
                std::cerr << kStdinName << ": interrupted while reading the script\n";
                status = kStatusScriptError;
            }
        }
    }
    // Closing can turn up a result worse than the run's own: a script error (1) followed by a
    // breach (2) exits with 2.
    const int closing = session.Close();
    return status > closing ? status : closing;
}
