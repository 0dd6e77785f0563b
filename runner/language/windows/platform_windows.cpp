// The thread's stack limits as the system keeps them, and the local time
// from the C runtime's safe form.
#include <windows.h>

#include "runner/language/platform.h"

namespace ferrodex::runner {

const char* LowestStackAddress() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    return reinterpret_cast<const char*>(low);
}

bool SingleThreaded() {
    return false;
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

}  // namespace ferrodex::runner
