// The flags the signal handlers set; nothing here may do more than a handler
// is allowed to.
#include "runner/command/signals.h"

#include "runner/command/status.h"

namespace ferrodex::runner {

volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gTerminated = 0;
volatile std::sig_atomic_t gSignal = 0;

void NoteInterrupt(int signal) {
    gInterrupted = 1;
    gSignal = signal;
}

void NoteTermination(int signal) {
    gInterrupted = 1;
    gTerminated = 1;
    gSignal = signal;
}

int SignalStatus() {
    return kStatusSignalBase + gSignal;
}

}  // namespace ferrodex::runner
