// Windows has no SIGPIPE, SIGXFSZ or SIGHUP: Ctrl-C stops the running
// statement, and Ctrl-Break or a closed console ends the session, as SIGTERM
// and SIGHUP do elsewhere.
#include <windows.h>

#include "runner/command/signals.h"
#include "runner/command/windows/console_events.h"

namespace ferrodex::runner {

namespace {

HANDLE gInterruptEvent = nullptr;  // set with gInterrupted by Ctrl-C

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT) {
        NoteInterrupt(SIGINT);
        ::SetEvent(gInterruptEvent);
        return TRUE;
    }
    if (gTerminated != 0) {
        return FALSE;  // the second one: the system's own handler ends the command
    }
    NoteTermination(SIGTERM);
    return TRUE;
}

}  // namespace

void IgnoreFaultSignals() {}

void CatchSignals() {
    gInterruptEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InterruptedRead() {
    if (gInterruptEvent != nullptr) {
        ::WaitForSingleObject(gInterruptEvent, 100);
        ::ResetEvent(gInterruptEvent);
    }
    return gInterrupted != 0;
}

}  // namespace ferrodex::runner
