// The `ferrodex` command: a message window that loads the Xtra module through
// its exported entry points and runs Lingo against it, from a file, from -e
// statements, from a pipe, or typed at a terminal with line editing.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <ostream>

#include "runner/command/command_run.h"
#include "runner/command/options.h"
#include "runner/command/output.h"
#include "runner/command/platform.h"
#include "runner/command/signals.h"
#include "runner/command/status.h"

namespace {

using ferrodex::runner::kStatusBrokenPipe;
using ferrodex::runner::kStatusOutputError;
using ferrodex::runner::kStatusSignalBase;

// A reader that has gone away is no failure to tell anyone about: the
// command ends as one stopped by SIGPIPE would, without a word.
void ReportOutputFailure(int error) {
    if (error != EPIPE) {
        std::cerr << "ferrodex: cannot write standard output: " << std::strerror(error) << '\n';
    }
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

}  // namespace

int main(int argc, char** argv) {
    ferrodex::runner::IgnoreFaultSignals();
    // A standard descriptor closed at the start would be the next file
    // opened, and a put would then write into a script's data file.
    const ferrodex::runner::StandardDescriptors standard =
        ferrodex::runner::HoldStandardDescriptors();
    ferrodex::runner::UseBinaryStandardStreams();
    ferrodex::runner::LineOutput output(
        [&standard](const char* data, std::size_t size) -> ssize_t {
            if (standard.outputClosed) {
                errno = EBADF;
                return -1;
            }
            return ferrodex::runner::WriteDescriptor(STDOUT_FILENO, data, size);
        },
        ReportOutputFailure);
    int status;
    {
        StreamRedirect redirect(std::cout, &output);
        ferrodex::runner::CommandLine line;
        status = ferrodex::runner::ParseCommandLine(argc, argv, line);
        if (status < 0) {
            status = ferrodex::runner::RunCommand(line, standard);
        }
    }
    if (output.Failure() != 0 && status < kStatusSignalBase) {
        status = output.Failure() == EPIPE ? kStatusBrokenPipe : kStatusOutputError;
    }
    return status;
}
