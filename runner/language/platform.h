// What the language asks of the platform, answered by a filling per
// platform (posix/ or windows/).
#pragma once

#include <ctime>

namespace ferrodex::runner {

// The lowest address the calling thread's stack may reach; null when the
// platform cannot tell.
const char* LowestStackAddress();

// `when` in the local time zone.
std::tm LocalTime(std::time_t when);

// True while the process runs one thread, so that a count shared between
// threads may be kept without atomic instructions; false where the
// platform cannot tell.
bool SingleThreaded();

}  // namespace ferrodex::runner
