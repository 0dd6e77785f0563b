// Replaces the global operator new and delete of the test program. Kept in
// a file of its own so that no caller sees malloc and free paired with new.
#include "counting_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The bytes the allocator gave for a block, which may exceed those asked for.
std::size_t UsableSize(void* block) {
#ifdef _WIN32
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

std::atomic<std::size_t> gAllocations{0};
std::atomic<std::size_t> gAllocatedBytes{0};
std::atomic<std::size_t> gLiveBytes{0};
std::atomic<std::size_t> gPeakLiveBytes{0};

}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    gAllocatedBytes.fetch_add(size, std::memory_order_relaxed);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t live =
        gLiveBytes.fetch_add(UsableSize(block), std::memory_order_relaxed) + UsableSize(block);
    std::size_t peak = gPeakLiveBytes.load(std::memory_order_relaxed);
    while (live > peak && !gPeakLiveBytes.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void operator delete(void* block) noexcept {
    if (block != nullptr) {
        gLiveBytes.fetch_sub(UsableSize(block), std::memory_order_relaxed);
    }
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace ferrodex::runner {

std::size_t AllocationCount() {
    return gAllocations.load();
}

std::size_t AllocatedBytes() {
    return gAllocatedBytes.load();
}

std::size_t StartPeak() {
    gPeakLiveBytes.store(gLiveBytes.load());
    return gLiveBytes.load();
}

std::size_t PeakLiveBytes() {
    return gPeakLiveBytes.load();
}

}  // namespace ferrodex::runner
