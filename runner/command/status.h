// The command's exit statuses, beside the session's own (0, 1, 2). The
// numbers follow sysexits.h and the shell's 128 + signal, so that scripts
// calling the command can tell the failures apart.
#pragma once

namespace ferrodex::runner {

inline constexpr int kStatusUsage = 64;        // bad command line
inline constexpr int kStatusNoInput = 66;      // the script cannot be read
inline constexpr int kStatusUnavailable = 69;  // the module cannot be loaded
inline constexpr int kStatusOutputError = 74;  // standard output cannot be written
inline constexpr int kStatusSignalBase = 128;  // a signal ended the run: 128 + its number
// Standard output's reader went away: the status of a command that SIGPIPE
// (13 wherever it exists) ended.
inline constexpr int kStatusBrokenPipe = kStatusSignalBase + 13;

}  // namespace ferrodex::runner
