// The run of the command: the module, then what runs against it in order
// (the -e statements, the script, the window), then the clean-up that drops
// every object and ends the module's session.
#include "runner/command/command_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/strict_host.h"
#include "runner/command/message_window.h"
#include "runner/command/platform.h"
#include "runner/command/script_input.h"
#include "runner/command/signals.h"
#include "runner/command/status.h"
#include "runner/language/interpreter.h"
#include "runner/language/loaded_binding.h"
#include "runner/language/session.h"

namespace ferrodex::runner {

namespace {

// Beside an installed command the module sits at a fixed place under the
// same prefix; a command in the build tree uses the module built with it.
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

// The script on standard input, to its end.
ScriptText ReadStandardInput(const StandardDescriptors& standard) {
    if (standard.inputClosed) {
        ScriptText closed;
        closed.outcome = ScriptText::Outcome::kFailed;
        closed.reason = std::strerror(EBADF);
        return closed;
    }
    return ReadScriptDescriptor(STDIN_FILENO, &gInterrupted);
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
    const auto record = host::LoadedXtra::ReadVersionRecord(modulePath, error);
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

int ListMethods(LoadedBinding& binding) {
    std::cout << binding.MethodTableText();
    std::cout.flush();
    int status = kStatusOk;
    for (const std::string& violation : binding.Finish()) {
        std::cerr << "ferrodex: host contract breach: " << violation << '\n';
        status = kStatusBreach;
    }
    return status;
}

// The -e statements as one text, a line each.
std::string StatementsText(const std::vector<std::string>& statements) {
    std::string text;
    for (const std::string& statement : statements) {
        text += statement;
        text += '\n';
    }
    return text;
}

// --check: the texts a run would read, parsed and never run.
int Check(Session& session, const CommandLine& line, const StandardDescriptors& standard) {
    int status = kStatusOk;
    if (!line.statements.empty()) {
        status = session.CheckText("-e", StatementsText(line.statements));
    }
    if (line.script.empty()) {
        return status;
    }
    const bool fromStdin = line.script == kStdinScript;
    const std::string name = fromStdin ? kStdinName : line.script;
    const ScriptText script =
        fromStdin ? ReadStandardInput(standard) : ReadScriptFile(line.script, &gInterrupted);
    const int checked = script.outcome == ScriptText::Outcome::kRead
                            ? session.CheckText(name, script.text)
                            : ScriptReadStatus(name, script);
    return std::max(status, checked);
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
    outcome.status = session.RunText("-e", StatementsText(statements));
    outcome.stopped = outcome.status != kStatusOk && gInterrupted != 0;
}

// The script at `path`, or on standard input when `path` is empty.
void RunScript(Session& session, const std::string& path, const StandardDescriptors& standard,
               Outcome& outcome) {
    const std::string name = path.empty() ? kStdinName : path;
    const ScriptText script =
        path.empty() ? ReadStandardInput(standard) : ReadScriptFile(path, &gInterrupted);
    if (script.outcome != ScriptText::Outcome::kRead) {
        outcome.status = ScriptReadStatus(name, script);
        outcome.stopped = script.outcome == ScriptText::Outcome::kInterrupted;
        outcome.unread = true;
        return;
    }
    outcome.status =
        path.empty() ? session.RunText(name, script.text) : session.RunFile(path, script.text);
    outcome.stopped = outcome.status != kStatusOk && gInterrupted != 0;
}

// The message window after the runs: at the terminal, or fed by the rest of
// standard input when it is not the script.
void RunTyping(Session& session, bool terminal, bool scriptFromStdin, const std::string& modulePath,
               const std::string& lingoName, const StandardDescriptors& standard,
               Outcome& outcome) {
    // Ctrl-C stopped the script, not the session that follows it.
    outcome.stopped = false;
    gInterrupted = 0;
    if (terminal) {
        RunTerminalWindow(session, modulePath, lingoName);
    } else if (!scriptFromStdin) {
        const ScriptText ending = RunPipedWindow(session, standard.inputClosed);
        if (ending.outcome != ScriptText::Outcome::kRead) {
            outcome.status = std::max(outcome.status, ScriptReadStatus(kStdinName, ending));
            outcome.stopped = ending.outcome == ScriptText::Outcome::kInterrupted;
        }
    }
    if (gTerminated != 0) {
        std::cerr << '\n' << kStdinName << ": the session was ended by a signal\n";
        outcome.stopped = true;
    }
}

}  // namespace

StandardDescriptors HoldStandardDescriptors() {
    StandardDescriptors standard;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!DescriptorClosed(fd)) {
            continue;
        }
        standard.inputClosed = standard.inputClosed || fd == STDIN_FILENO;
        standard.outputClosed = standard.outputClosed || fd == STDOUT_FILENO;
        const int held = OpenNullDevice(fd != STDIN_FILENO);
        if (held >= 0 && held != fd) {
            close(held);  // a lower one was free after all
        }
    }
    return standard;
}

int RunCommand(CommandLine& line, const StandardDescriptors& standard) {
    if (line.modulePath.empty()) {
        line.modulePath = DefaultModulePath();
    }
    if (line.showVersion) {
        return ShowVersion(line.modulePath);
    }

    // Constant-cost accounting finds every breach the host counts; the full
    // checks also catch stale pointers and reads of unwritten memory, at a
    // cost in proportion to the data.
    host::StrictHost host(line.checkHost ? host::HostChecks::kFull : host::HostChecks::kAccounting);
    std::string error;
    // Where a crash of the module's code cannot be seen apart first, the
    // loader tells it here: an unloadable module, not a crash of the command.
    host::LoadedXtra::SetCrashReport([](const char* reason) {
        std::fprintf(stderr, "ferrodex: %s\n", reason);
        std::_Exit(kStatusUnavailable);
    });
    std::unique_ptr<LoadedBinding> binding = LoadedBinding::Load(line.modulePath, host, error);
    if (!binding) {
        // The loader's message names the module and the reason.
        std::cerr << "ferrodex: " << error << '\n';
        for (const std::string& violation : host.Finish()) {
            std::cerr << "ferrodex: host contract breach: " << violation << '\n';
        }
        return kStatusUnavailable;
    }
    if (line.listMethods) {
        return ListMethods(*binding);
    }

    CatchSignals();
    Interpreter interpreter(std::cout, binding.get(), line.trace ? &std::cerr : nullptr,
                            &gInterrupted);
    // The script's arguments reach the language here and nowhere else.
    interpreter.SetGlobalList("scriptArguments", line.scriptArguments);
    Session session(interpreter, binding.get(), std::cout, std::cerr);
    SetWindowMethodTable(&binding->MethodTableText());
    session.SetDroppedFailure(line.strict  ? DroppedFailure::kStop
                              : line.quiet ? DroppedFailure::kIgnore
                                           : DroppedFailure::kWarn);
    session.SetTerminalOutput(OutputIsTerminal());
    if (line.seeded) {
        interpreter.SetRandomSeed(line.seed);
    }
    std::error_code selfError;
    session.SetCommandFile(SelfPath(selfError).string());
    if (const char* clock = std::getenv("FERRODEX_CLOCK"); clock && !session.SetClock(clock)) {
        std::cerr << "ferrodex: FERRODEX_CLOCK is not YYYY-MM-DD HH:MM:SS: " << clock << '\n';
        return kStatusUsage;
    }
    Outcome outcome;
    if (line.check) {
        outcome.status = Check(session, line, standard);
    } else {
        const bool terminal = InputIsTerminal();
        // Piped input with nothing else to run is the script, unless -i
        // makes it the message window's typing.
        const bool scriptFromStdin =
            line.script == kStdinScript ||
            (line.script.empty() && line.statements.empty() && !terminal && !line.interactive);
        RunStatements(session, line.statements, outcome);
        if (outcome.status == kStatusOk && !session.Ended() &&
            (scriptFromStdin || !line.script.empty())) {
            RunScript(session, scriptFromStdin ? std::string() : line.script, standard, outcome);
        }
        const bool window =
            line.interactive || (line.script.empty() && line.statements.empty() && terminal);
        if (window && gTerminated == 0 && !outcome.unread && !session.Ended()) {
            RunTyping(session, terminal, scriptFromStdin, line.modulePath, binding->LingoName(),
                      standard, outcome);
        }
    }
    // The clean-up runs to its end whatever signal comes meanwhile, so that
    // every file is closed; a signal that came is still the status.
    const int closing = session.Close();
    SetWindowMethodTable(nullptr);
    if (outcome.stopped || gTerminated != 0 || gInterrupted != 0) {
        return SignalStatus();
    }
    return std::max(outcome.status, closing);
}

}  // namespace ferrodex::runner
