// The thread's stack limits as the system keeps them.
#include <windows.h>

#include "runner/language/stack_end.h"

namespace ferrodex::runner {

const char* LowestStackAddress() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    return reinterpret_cast<const char*>(low);
}

}  // namespace ferrodex::runner
