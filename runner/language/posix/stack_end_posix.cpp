// The thread's stack from its attributes (glibc's pthread_getattr_np).
#include <pthread.h>

#include <cstddef>

#include "runner/language/stack_end.h"

namespace ferrodex::runner {

// Asks pthreads for the calling thread's attributes and returns the low end of its stack, or null
// when either query fails; attributes once obtained are destroyed either way.
const char* LowestStackAddress() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return nullptr;
    }
    void* low = nullptr;
    std::size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    return ok ? static_cast<const char*>(low) : nullptr;
}

}  // namespace ferrodex::runner
