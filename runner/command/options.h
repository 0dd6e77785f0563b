// The command line of `ferrodex`: options first, then an optional script
// and the script's own arguments, which are never read as options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrodex::runner {

// The name that stands for standard input in place of a script.
inline constexpr const char* kStdinScript = "-";

struct CommandLine {
    std::vector<std::string> statements;       // -e, in order
    std::string script;                        // empty: none
    std::vector<std::string> scriptArguments;  // the words after the script
    std::string modulePath;                    // empty: the default module
    bool interactive = false;                  // -i
    bool listMethods = false;
    bool showVersion = false;
    bool trace = false;
    bool checkHost = false;  // --check-host: the host's full checks
    bool quiet = false;      // -q: no warning for a dropped failure answer
    bool strict = false;     // --strict: a dropped failure answer is a script error
    bool check = false;      // --check: parse -e and SCRIPT only
    bool seeded = false;     // --seed N given
    std::uint32_t seed = 0;
};

// Parses the arguments. Answers -1 when the command goes on, or the exit
// status when it ends here: after --help (0) or a bad command line (64),
// with the text already written to standard output or standard error.
int ParseCommandLine(int argc, const char* const* argv, CommandLine& line);

// A path given by the user names a file: a bare name is made relative to
// the current folder, so that the loader never searches for it.
std::string ExplicitPath(const std::string& path);

}  // namespace ferrodex::runner
