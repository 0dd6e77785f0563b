// A run of the command once its line is read: the module loaded, then the
// -e statements, the script and the message window, or one of the options
// that only report (--version, --methods, --check).
#pragma once

#include "runner/command/options.h"

namespace ferrodex::runner {

// Standard descriptors the command was started without; each is held open
// on the null device, so that reading or writing it fails as it would have.
struct StandardDescriptors {
    bool inputClosed = false;
    bool outputClosed = false;
};

// Holds every closed standard descriptor open on the null device, so that
// no file the module opens takes its number, and answers which were closed.
StandardDescriptors HoldStandardDescriptors();

// Answers the exit status; output goes to std::cout and std::cerr.
int RunCommand(CommandLine& line, const StandardDescriptors& standard);

}  // namespace ferrodex::runner
