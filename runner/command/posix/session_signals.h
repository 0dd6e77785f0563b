// The signals that interrupt or end a session (their handlers are in
// signals_posix.cpp). A wait for input keeps them blocked but while it
// waits, so that one coming after a look at the flags ends the wait at once.
#pragma once

#include <csignal>

namespace ferrodex::runner {

inline sigset_t SessionSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

}  // namespace ferrodex::runner
