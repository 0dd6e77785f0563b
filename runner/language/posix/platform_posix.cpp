// The thread's stack from its attributes (glibc's pthread_getattr_np), and
// the local time from the C library's reentrant form.
#include <pthread.h>
#include <sys/single_threaded.h>

#include <cstddef>

#include "runner/language/platform.h"

namespace ferrodex::runner {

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

bool SingleThreaded() {
    return __libc_single_threaded != 0;
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

}  // namespace ferrodex::runner
