// How signals, and on Windows the console's events, reach the command: the
// handlers only set these flags, and the run reads them between statements
// and while it waits for input.
#pragma once

#include <csignal>

namespace ferrodex::runner {

// Stops the running statement; the interpreter polls it.
extern volatile std::sig_atomic_t gInterrupted;
// Ends the session: a terminal closed or a polite kill.
extern volatile std::sig_atomic_t gTerminated;
// The number of the last of those signals.
extern volatile std::sig_atomic_t gSignal;

// What the handlers do: Ctrl-C stops the statement; a terminating signal
// stops it too and ends the session as Ctrl-D would, so that every object is
// dropped and its file closed.
void NoteInterrupt(int signal);
void NoteTermination(int signal);

// The status of a run that a signal ended: 128 + the signal's number.
int SignalStatus();

// ---- the platform's half

// Output that cannot be written is told by its write's errno instead of
// ending the command unheard, and writes past a file-size limit answer the
// module's own failure messages.
void IgnoreFaultSignals();

// Installs the handlers: Ctrl-C (SIGINT) interrupts, SIGTERM and SIGHUP (a
// closed console, Ctrl-Break) terminate. A second terminating signal, once
// the first is being honoured, ends the command at once.
void CatchSignals();

}  // namespace ferrodex::runner
