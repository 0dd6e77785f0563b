// The `ferrodex` command: a message window that loads the Xtra module through
// its exported entry points and runs Lingo against it, from a file, from -e
// statements, from a pipe, or typed at a terminal with line editing.
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/select.h>
#endif
#ifdef FERRODEX_HAVE_READLINE
#include <readline/readline.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/module_loader.h"
#include "host/strict_host.h"
#include "runner/command/completion.h"
#include "runner/command/help_text.h"
#include "runner/command/history.h"
#include "runner/command/options.h"
#include "runner/command/output.h"
#include "runner/command/script_input.h"
#include "runner/command/status.h"
#include "runner/language/interpreter.h"
#include "runner/language/loaded_binding.h"
#include "runner/language/session.h"

namespace {

using ferrodex::runner::CommandLine;
using ferrodex::runner::Interpreter;
using ferrodex::runner::kStatusBreach;
using ferrodex::runner::kStatusNoInput;
using ferrodex::runner::kStatusOk;
using ferrodex::runner::kStatusOutputError;
using ferrodex::runner::kStatusSignalBase;
using ferrodex::runner::kStatusUnavailable;
using ferrodex::runner::ScriptText;
using ferrodex::runner::Session;

constexpr const char* kPrompt = "> ";
constexpr const char* kMorePrompt = "... ";
constexpr const char* kStdinName = "<stdin>";

volatile std::sig_atomic_t gInterrupted = 0;  // stops the running statement
volatile std::sig_atomic_t gTerminated = 0;   // ends the session
volatile std::sig_atomic_t gSignal = 0;       // the last of those signals

extern "C" void OnInterrupt(int signal) {
    gInterrupted = 1;
    gSignal = signal;
}

// A terminal closed or a polite kill: stop at the next statement and end the
// session as Ctrl-D would, so that every object is dropped and its file closed.
extern "C" void OnTerminate(int signal) {
    gInterrupted = 1;
    gTerminated = 1;
    gSignal = signal;
}

// Output that cannot be written is reported by its write's errno rather than
// ending the command unheard; writes past a file-size limit answer the
// module's own failure messages.
void IgnoreFaultSignals() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// A standard descriptor that the command was started without.
bool DescriptorClosed(int fd) {
#ifdef _WIN32
    return ::_get_osfhandle(fd) < 0;
#else
    return fcntl(fd, F_GETFD) < 0 && errno == EBADF;
#endif
}

// The file that swallows what is written and reads as empty.
constexpr const char* kNullDevice =
#ifdef _WIN32
    "NUL";
#else
    "/dev/null";
#endif

// A standard descriptor closed when the command starts would be the next
// file opened, and a put would then write into a script's data file. Each
// closed one is held open on /dev/null and remembered as closed, so that
// reading or writing it still fails.
struct StandardDescriptors {
    bool inputClosed = false;
    bool outputClosed = false;
};
StandardDescriptors gStandard;

void HoldStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!DescriptorClosed(fd)) {
            continue;
        }
        gStandard.inputClosed = gStandard.inputClosed || fd == STDIN_FILENO;
        gStandard.outputClosed = gStandard.outputClosed || fd == STDOUT_FILENO;
        const int held = open(kNullDevice, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            close(held);  // a lower one was free after all
        }
    }
}

// The script on standard input, to its end.
ScriptText ReadStandardInput() {
    if (gStandard.inputClosed) {
        ScriptText closed;
        closed.outcome = ScriptText::Outcome::kFailed;
        closed.reason = std::strerror(EBADF);
        return closed;
    }
    return ferrodex::runner::ReadScriptDescriptor(STDIN_FILENO, &gInterrupted);
}

#ifdef _WIN32
// Ctrl-C stops the running statement; Ctrl-Break and a closed console end
// the session, as SIGTERM and SIGHUP do elsewhere.
HANDLE gInterruptEvent = nullptr;  // set with gInterrupted by Ctrl-C

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT) {
        OnInterrupt(SIGINT);
        ::SetEvent(gInterruptEvent);
    } else {
        OnTerminate(SIGTERM);
    }
    return TRUE;
}

void CatchSignals() {
    gInterruptEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The console ends a read that Ctrl-C breaks off as the end of input, and
// runs the handler on a thread of its own, maybe later: a little wait tells
// the two apart.
bool InterruptedRead() {
    if (gInterruptEvent != nullptr) {
        ::WaitForSingleObject(gInterruptEvent, 100);
        ::ResetEvent(gInterruptEvent);
    }
    return gInterrupted != 0;
}
#else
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
#endif

int SignalStatus() {
    return kStatusSignalBase + gSignal;
}

void ReportOutputFailure(int error) {
    std::cerr << "ferrodex: cannot write standard output: " << std::strerror(error) << '\n';
}

// Restores a stream's buffer when the command ends, before the buffer goes.
class StreamRedirect {
public:
    StreamRedirect(std::ostream& stream, std::streambuf* buffer)
        : stream_(stream), saved_(stream.rdbuf(buffer)) {}
    ~StreamRedirect() {
        stream_.flush();
        stream_.rdbuf(saved_);
    }
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* saved_;
};

// Typing at a terminal, as opposed to a file, a pipe or a device. Windows'
// isatty is true for every character device (NUL, or /dev/zero under Wine),
// so there only a console counts.
bool InputIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

bool OutputIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

// Beside an installed command the module sits at a fixed place under the
// same prefix; a command in the build tree uses the module built with it.
// The command's own file.
std::filesystem::path SelfPath(std::error_code& ec) {
#ifdef _WIN32
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            ec.assign(static_cast<int>(::GetLastError()), std::system_category());
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
#else
    return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

std::string DefaultModulePath() {
    std::error_code ec;
    const std::filesystem::path self = SelfPath(ec);
    if (!ec) {
        const std::filesystem::path installed =
            self.parent_path() / FERRODEX_INSTALLED_MODULE_RELPATH;
        if (std::filesystem::exists(installed, ec)) {
            return installed.lexically_normal().string();
        }
    }
    return FERRODEX_BUILD_MODULE_PATH;
}

// The script's arguments reach the language here and nowhere else: this is
// where they become the global list `scriptArguments`.
void HandOverScriptArguments(Interpreter& interpreter, const std::vector<std::string>& arguments) {
    interpreter.SetGlobalList("scriptArguments", arguments);
}

// The method table text `help NAME` answers from; set once the module is
// loaded.
const std::string* gMethodTable = nullptr;

// A line typed at the window: `help ...` outside a block is answered here,
// anything else goes to the session. Answers whether the line completed what
// was typed.
bool FeedTypedLine(Session& session, std::string_view line) {
    if (!session.Pending() && gMethodTable != nullptr) {
        if (const auto help = ferrodex::runner::AnswerHelp(line, *gMethodTable)) {
            (help->found ? std::cout : std::cerr) << help->text << std::flush;
            return true;
        }
    }
    return session.FeedLine(kStdinName, line);
}

// ---- the interactive message window

constexpr const char* kWindowBanner =
#ifdef _WIN32
    "Type Lingo statements; Ctrl-Z and Enter ends the session (inside a block, the block), "
    "Ctrl-C clears the line.\n";
#else
    "Type Lingo statements; Ctrl-D ends the session (inside a block, the block), "
    "Ctrl-C clears the line.\n";
#endif

#ifdef FERRODEX_HAVE_READLINE
// Readline's callback interface, so that Ctrl-C clears the line instead of
// ending the session.

struct Window {
    Session* session = nullptr;
    ferrodex::runner::History* history = nullptr;
    bool ended = false;
};
Window gWindow;

extern "C" void OnLine(char* line) {
    if (line == nullptr) {
        // Ctrl-D: inside an unfinished block it abandons the block only.
        if (gWindow.session->Pending()) {
            gWindow.session->EndInput(kStdinName);
            // The session goes on: readline must not keep ending each later
            // line as it ends the input.
            rl_eof_found = 0;
            RL_UNSETSTATE(RL_STATE_EOF);
            rl_set_prompt(kPrompt);
        } else {
            gWindow.ended = true;
        }
        return;
    }
    gWindow.history->Add(line);
    const bool complete = FeedTypedLine(*gWindow.session, line);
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
        matches = ferrodex::runner::CompletionCandidates(
            std::string_view(rl_line_buffer, static_cast<std::size_t>(rl_point)), text,
            gWindow.session->CompletionNames());
        next = 0;
    }
    return next < matches.size() ? strdup(matches[next++].c_str()) : nullptr;
}

extern "C" char** CompleteName(const char* text, int, int) {
    rl_attempted_completion_over = 1;  // names only, never file names
    return rl_completion_matches(text, NextCompletion);
}

void ReadWindowLines(Session& session, ferrodex::runner::History& history) {
    gWindow.session = &session;
    gWindow.history = &history;
    rl_readline_name = "ferrodex";  // for $if ferrodex in ~/.inputrc
    rl_attempted_completion_function = CompleteName;
    rl_catch_signals = 0;
    rl_callback_handler_install(kPrompt, OnLine);
    // The window's signals stay blocked except while pselect waits and
    // while a key is handled (a statement it runs can be stopped): a Ctrl-C
    // that comes while the line is drawn waits for pselect, which then
    // returns at once, instead of waiting for the next key.
    sigset_t windowSignals;
    sigemptyset(&windowSignals);
    sigaddset(&windowSignals, SIGINT);
    sigaddset(&windowSignals, SIGTERM);
    sigaddset(&windowSignals, SIGHUP);
    sigset_t waitMask;
    pthread_sigmask(SIG_BLOCK, &windowSignals, &waitMask);
    while (!gWindow.ended && gTerminated == 0) {
        if (gInterrupted != 0) {
            // Ctrl-C at the prompt clears the line and any open block.
            gInterrupted = 0;
            rl_free_line_state();
            rl_callback_sigcleanup();
            session.CancelPending();
            rl_replace_line("", 0);
            std::fputs("\n", rl_outstream);
            rl_on_new_line();
            rl_set_prompt(kPrompt);
            rl_redisplay();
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
#elif defined(_WIN32)
// Plain lines, edited by the console itself. The console hands Ctrl-Z at
// the start of a line over as that byte, since standard input is binary.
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

void ReadWindowLines(Session& session, ferrodex::runner::History& history) {
    const char* prompt = kPrompt;
    std::string line;
    while (gTerminated == 0) {
        std::cout << prompt;
        std::cout.flush();
        const Typed typed = ReadTypedLine(line);
        if (typed == Typed::kInterrupted) {
            gInterrupted = 0;
            session.CancelPending();
            std::cout << '\n';
            prompt = kPrompt;
            continue;
        }
        if (typed == Typed::kEnd) {
            // Inside an unfinished block the end of input abandons the
            // block only.
            if (!session.Pending() || std::ferror(stdin) != 0) {
                break;
            }
            session.EndInput(kStdinName);
            std::clearerr(stdin);
            prompt = kPrompt;
            continue;
        }
        history.Add(line.c_str());
        const bool complete = FeedTypedLine(session, line);
        if (gTerminated == 0) {
            gInterrupted = 0;  // a Ctrl-C during the statement has stopped it
        }
        prompt = complete ? kPrompt : kMorePrompt;
    }
}
#else
#error "the message window reads lines through readline or the Windows console"
#endif

// The history's file: the user's state folder, or on Windows the local
// application data folder.
std::string WindowHistoryPath() {
#ifdef _WIN32
    return ferrodex::runner::HistoryPath(std::getenv("LOCALAPPDATA"), std::getenv("USERPROFILE"));
#else
    return ferrodex::runner::HistoryPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
#endif
}

void RunWindow(Session& session, const std::string& modulePath, const std::string& lingoName) {
    std::cout << "Ferrodex message window: " << lingoName << " from " << modulePath << '\n'
              << kWindowBanner;
    std::cout.flush();
    std::string error;
    ferrodex::runner::History history(WindowHistoryPath(), error);
    if (!error.empty()) {
        std::cerr << "ferrodex: cannot read the history " << error << '\n';
    }
    ReadWindowLines(session, history);
    session.EndInput(kStdinName);
    if (!history.Save(error)) {
        std::cerr << "ferrodex: cannot save the history " << error << '\n';
    }
}

// The message window fed from a file or a pipe: each line runs as typed,
// an error is reported and the rest goes on.
void RunLines(Session& session, std::string_view text) {
    while (!text.empty() && gTerminated == 0) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        FeedTypedLine(session, line);
        gInterrupted = gTerminated;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    session.EndInput(kStdinName);
}

// Reports a script that could not be read; answers the status it gives.
int ScriptReadStatus(const std::string& name, const ScriptText& script) {
    if (script.outcome == ScriptText::Outcome::kInterrupted) {
        std::cerr << name << ": interrupted while reading the script\n";
        return SignalStatus();
    }
    std::cerr << "ferrodex: cannot read " << name << ": " << script.reason << '\n';
    return kStatusNoInput;
}

int ShowVersion(const std::string& modulePath) {
    std::cout << "ferrodex " << FERRODEX_VERSION << '\n';
    std::string error;
    const auto record = ferrodex::host::LoadedXtra::ReadVersionRecord(modulePath, error);
    if (!error.empty()) {
        // The reader's message names the module and the reason.
        std::cerr << "ferrodex: " << error << '\n';
        return kStatusUnavailable;
    }
    std::cout << "module " << modulePath << '\n';
    for (const auto& [key, value] : record) {
        std::cout << "  " << key << ": " << value << '\n';
    }
    return kStatusOk;
}

// How the runs went: the worst status, whether a signal ended them, whether
// the script could not be read at all.
struct Outcome {
    int status = kStatusOk;
    bool stopped = false;
    bool unread = false;
};

void RunStatements(Session& session, const std::vector<std::string>& statements, Outcome& outcome) {
    if (statements.empty()) {
        return;
    }
    std::string text;
    for (const std::string& statement : statements) {
        text += statement;
        text += '\n';
    }
    outcome.status = session.RunText("-e", text);
    outcome.stopped = outcome.status != kStatusOk && gInterrupted != 0;
}

// The script at `path`, or on standard input when `path` is empty.
void RunScript(Session& session, const std::string& path, Outcome& outcome) {
    const std::string name = path.empty() ? kStdinName : path;
    const ScriptText script =
        path.empty() ? ReadStandardInput() : ferrodex::runner::ReadScriptFile(path, &gInterrupted);
    if (script.outcome != ScriptText::Outcome::kRead) {
        outcome.status = ScriptReadStatus(name, script);
        outcome.stopped = script.outcome == ScriptText::Outcome::kInterrupted;
        outcome.unread = true;
        return;
    }
    outcome.status = session.RunText(name, script.text);
    outcome.stopped = outcome.status != kStatusOk && gInterrupted != 0;
}

// The message window after the runs: at the terminal, or fed by the rest of
// standard input when it is not the script.
void RunTyping(Session& session, bool terminal, bool scriptFromStdin, const std::string& modulePath,
               const std::string& lingoName, Outcome& outcome) {
    // Ctrl-C stopped the script, not the session that follows it.
    outcome.stopped = false;
    gInterrupted = 0;
    if (terminal) {
        RunWindow(session, modulePath, lingoName);
    } else if (!scriptFromStdin) {
        const ScriptText typed = ReadStandardInput();
        if (typed.outcome == ScriptText::Outcome::kRead) {
            RunLines(session, typed.text);
        } else {
            outcome.status = std::max(outcome.status, ScriptReadStatus(kStdinName, typed));
            outcome.stopped = typed.outcome == ScriptText::Outcome::kInterrupted;
        }
    }
    if (gTerminated != 0) {
        std::cerr << '\n' << kStdinName << ": the session was ended by a signal\n";
        outcome.stopped = true;
    }
}

int Run(CommandLine& line) {
    if (line.modulePath.empty()) {
        line.modulePath = DefaultModulePath();
    }
    if (line.showVersion) {
        return ShowVersion(line.modulePath);
    }

    // Constant-cost accounting finds every breach the host counts; the full
    // checks also catch stale pointers and reads of unwritten memory, at a
    // cost in proportion to the data.
    ferrodex::host::StrictHost host(line.checkHost ? ferrodex::host::HostChecks::kFull
                                                   : ferrodex::host::HostChecks::kAccounting);
    std::string error;
    // Where a crash of the module's code cannot be seen apart first, the
    // loader tells it here: an unloadable module, not a crash of the command.
    ferrodex::host::LoadedXtra::SetCrashReport([](const char* reason) {
        std::fprintf(stderr, "ferrodex: %s\n", reason);
        std::_Exit(kStatusUnavailable);
    });
    std::unique_ptr<ferrodex::runner::LoadedBinding> binding =
        ferrodex::runner::LoadedBinding::Load(line.modulePath, host, error);
    if (!binding) {
        // The loader's message names the module and the reason.
        std::cerr << "ferrodex: " << error << '\n';
        for (const std::string& violation : host.Finish()) {
            std::cerr << "ferrodex: host contract breach: " << violation << '\n';
        }
        return kStatusUnavailable;
    }

    if (line.listMethods) {
        std::cout << binding->MethodTableText();
        std::cout.flush();
        int status = kStatusOk;
        for (const std::string& violation : binding->Finish()) {
            std::cerr << "ferrodex: host contract breach: " << violation << '\n';
            status = kStatusBreach;
        }
        return status;
    }

    CatchSignals();
    Interpreter interpreter(std::cout, binding.get(), line.trace ? &std::cerr : nullptr,
                            &gInterrupted);
    HandOverScriptArguments(interpreter, line.scriptArguments);
    Session session(interpreter, binding.get(), std::cout, std::cerr);
    gMethodTable = &binding->MethodTableText();
    session.SetDroppedFailure(line.strict  ? ferrodex::runner::DroppedFailure::kStop
                              : line.quiet ? ferrodex::runner::DroppedFailure::kIgnore
                                           : ferrodex::runner::DroppedFailure::kWarn);
    session.SetTerminalOutput(OutputIsTerminal());
    if (line.seeded) {
        interpreter.SetRandomSeed(line.seed);
    }
    if (line.check) {
        const ScriptText script = ferrodex::runner::ReadScriptFile(line.script, &gInterrupted);
        const int checked = script.outcome == ScriptText::Outcome::kRead
                                ? session.CheckText(line.script, script.text)
                                : ScriptReadStatus(line.script, script);
        return std::max(checked, session.Close());
    }
    const bool terminal = InputIsTerminal();
    // Piped input with nothing else to run is the script, unless -i makes it
    // the message window's typing.
    const bool scriptFromStdin =
        line.script == ferrodex::runner::kStdinScript ||
        (line.script.empty() && line.statements.empty() && !terminal && !line.interactive);
    Outcome outcome;
    RunStatements(session, line.statements, outcome);
    if (outcome.status == kStatusOk && (scriptFromStdin || !line.script.empty())) {
        RunScript(session, scriptFromStdin ? std::string() : line.script, outcome);
    }
    const bool window =
        line.interactive || (line.script.empty() && line.statements.empty() && terminal);
    if (window && gTerminated == 0 && !outcome.unread) {
        RunTyping(session, terminal, scriptFromStdin, line.modulePath, binding->LingoName(),
                  outcome);
    }
    const int closing = session.Close();
    if (outcome.stopped) {
        return SignalStatus();
    }
    return std::max(outcome.status, closing);
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreFaultSignals();
    HoldStandardDescriptors();
#ifdef _WIN32
    // Bytes in and out as they are: a put's output keeps its LF line ends
    // and its byte strings, and a script's CR and Ctrl-Z are the script's.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        ::_setmode(fd, _O_BINARY);
    }
#endif
    ferrodex::runner::LineOutput output(
        [](const char* data, std::size_t size) -> ssize_t {
            if (gStandard.outputClosed) {
                errno = EBADF;
                return -1;
            }
            return ferrodex::runner::WriteDescriptor(STDOUT_FILENO, data, size);
        },
        ReportOutputFailure);
    int status;
    {
        StreamRedirect redirect(std::cout, &output);
        CommandLine line;
        status = ferrodex::runner::ParseCommandLine(argc, argv, line);
        if (status < 0) {
            status = Run(line);
        }
    }
    if (output.Failure() != 0 && (status < kStatusSignalBase)) {
        status = kStatusOutputError;
    }
    return status;
}
