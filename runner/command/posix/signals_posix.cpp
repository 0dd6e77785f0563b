// POSIX signals: handlers without SA_RESTART, so that a blocked open or read
// returns EINTR and the command can look at the flags.
#include <signal.h>

#include "runner/command/signals.h"
#include "runner/command/status.h"

namespace ferrodex::runner {

namespace {

static_assert(kStatusBrokenPipe == kStatusSignalBase + SIGPIPE);

extern "C" void OnInterrupt(int signal) {
    NoteInterrupt(signal);
}

extern "C" void OnTerminate(int signal) {
    NoteTermination(signal);
}

}  // namespace

void IgnoreFaultSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void CatchSignals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    // The first SIGTERM or SIGHUP ends the session cleanly; the handler then
    // gives way, so that a second one ends a clean-up that never finishes.
    action.sa_flags = SA_RESETHAND;
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace ferrodex::runner
