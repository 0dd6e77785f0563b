// CLI11 stops at the first word that is not an option (a prefix command);
// that word is the script and the rest belong to it, as with python or sh.
#include "runner/command/options.h"

#include <CLI/CLI.hpp>

#include "runner/command/platform.h"
#include "runner/command/script_input.h"
#include "runner/command/status.h"

namespace ferrodex::runner {

namespace {

// Replaces the usage line alone; CLI::Formatter still lays out the rest of the help. The app is
// ignored, so a change to the accepted words must be repeated in this text by hand.
class UsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string name) const override {
        return "Usage: " + name + " [OPTIONS] [SCRIPT [ARG...]]\n";
    }
};

// The statuses are written out as text, so a change to a status constant must be made here as
// well. Only the size limit follows its constant: the shift by 20 turns bytes into whole MiB, as
// 3145728 >> 20 gives 3.
std::string Footer() {
    return "A SCRIPT of - is read from standard input. The words after SCRIPT are the "
           "script's arguments, never options of the command; -- before SCRIPT lets its "
           "name start with -.\n"
           "\n"
           "Exit status:\n"
           "  0    the script ran to its end\n"
           "  1    a script error (reported as file:line:column: reason)\n"
           "  2    the strict host found a breach of the host contract\n"
           "  64   a bad command line\n"
           "  66   the script cannot be read (missing, a folder, unreadable, over " +
           std::to_string(kScriptSizeLimit >> 20) +
           " MiB)\n"
           "  69   the module cannot be loaded\n"
           "  74   standard output cannot be written (a full disk, a file-size limit)\n"
           "  130  Ctrl-C or SIGINT ended a running script (143 SIGTERM, 129 SIGHUP)\n"
           "  141  standard output's reader closed the pipe early (as SIGPIPE)";
}

}  // namespace

std::string ExplicitPath(const std::string& path) {
    // With / among the marks, Ferrodex.x16 becomes ./Ferrodex.x16, while lib/Ferrodex.x16 stays as
    // it is. An empty path would become ./ and so the caller tests for that first.
    if (path.find_first_of(FolderMarks()) == std::string::npos) {
        return "./" + path;
    }
    return path;
}

// Fills line in place while parsing, so after any answer but -1 it may be only partly filled and
// should not be used.
int ParseCommandLine(int argc, const char* const* argv, CommandLine& line) {
    CLI::App app{
        "Runs Lingo statements against the Ferrodex Xtra, as the authoring host's message "
        "window does: from SCRIPT, from -e statements, from standard input, or typed at the "
        "terminal.",
        "ferrodex"};
    app.formatter(std::make_shared<UsageFormatter>());
    // Parsing stops at the first word CLI11 does not know, and that word and all after it are left
    // in remaining(). In --trace a.lingo --quiet, the --quiet goes to the script and line.quiet
    // stays false.
    app.prefix_command();
    // A word such as /tmp/s.lingo is a script on every system, never an option.
    app.allow_windows_style_options(false);
    // A vector option would otherwise go on taking words, the script's name among them. Limited to
    // one word per use, -e "put 1" a.lingo gives one statement and leaves a.lingo as the script;
    // TakeAll keeps the statements of every repeated -e.
    app.add_option("-e,--execute", line.statements,
                   "a statement to run (repeatable; run before SCRIPT, one line each)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("STATEMENT");
    // The option is kept so that its count can tell an empty --xtra from one that was not given.
    CLI::Option* xtra = app.add_option("--xtra", line.modulePath,
                                       "the module file to load (default: the Ferrodex.x16 "
                                       "installed or built with this command)")
                            ->type_name("PATH");
    app.add_flag("-i,--interactive", line.interactive,
                 "after -e and SCRIPT, stay in the message window with their variables");
    app.add_flag("--methods", line.listMethods,
                 "print the method table the module publishes, and exit");
    app.add_flag("--version", line.showVersion,
                 "print this command's version and the module's version record, and exit");
    app.add_flag("--trace", line.trace,
                 "write each Xtra call to standard error: method, arguments, answer");
    app.add_flag("--check-host", line.checkHost,
                 "check the module's use of the host as the test suites do: fresh memory filled, "
                 "freed memory poisoned, blocks moved when unlocked (slower)");
    app.add_flag("-q,--quiet", line.quiet,
                 "no warning when a call whose answer is dropped answers an Error: string or a "
                 "readBytes failure symbol");
    app.add_flag("--strict", line.strict, "make such a dropped failure a script error (status 1)");
    app.add_flag("--check", line.check,
                 "parse the -e statements and SCRIPT (- for standard input) and report every "
                 "syntax error; run nothing");
    CLI::Option* seed =
        app.add_option("--seed", line.seed, "start random() from this seed, for repeatable runs")
            ->type_name("N");
    app.footer(Footer());
    // The checks made here throw CLI11's own error types, so they are reported by the same handler
    // as the errors of the parse itself.
    try {
        app.parse(argc, argv);
        std::vector<std::string> rest = app.remaining();
        auto word = rest.begin();
        // Only the first remaining word is examined. From -- -x.lingo 1 the script is -x.lingo
        // with the argument 1, while -x.lingo alone is refused as an unknown option. A single -
        // fails the size test and goes on as the script, which is kStdinScript.
        if (word != rest.end() && *word == "--") {
            ++word;
        } else if (word != rest.end() && word->size() > 1 && word->front() == '-') {
            // An unknown option ends the prefix command as a script would.
            throw CLI::ExtrasError({*word});
        }
        if (word != rest.end()) {
            line.script = *word++;
            line.scriptArguments.assign(word, rest.end());
        }
        // Taken from the count and not the value, since --seed 0 is a seed like any other.
        line.seeded = seed->count() > 0;
        // A script of - is not empty, so --check - passes.
        if (line.check && line.script.empty() && line.statements.empty()) {
            throw CLI::ValidationError("--check", "needs a SCRIPT or -e statements to parse");
        }
        // An empty modulePath means the default module, so without this an explicit empty path
        // would quietly load that one.
        if (xtra->count() > 0 && line.modulePath.empty()) {
            throw CLI::ValidationError("--xtra", "the module path is empty");
        }
    } catch (const CLI::ParseError& error) {
        // exit() prints the help or the error and gives CLI11's own code. Every code but 0 becomes
        // kStatusUsage, so callers see one status for a bad command line.
        const int code = app.exit(error);
        return code == 0 ? 0 : kStatusUsage;  // 0 after --help
    }
    // Left empty when --xtra was not given, so that it still stands for the default module.
    if (!line.modulePath.empty()) {
        line.modulePath = ExplicitPath(line.modulePath);
    }
    return -1;
}

}  // namespace ferrodex::runner
