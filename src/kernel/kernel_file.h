// The kernel's file calls, as the file layer uses them: one table of
// operations with the old kernel's names and meanings. Each returns -1 on
// failure. The default table is the platform's: the portable handle table
// (handle_table.cpp) over this platform's native files (native_file.h); tests
// swap single entries to make a call fail on demand.
#pragma once

#include <cstdint>

namespace ferrodex::kernel {

// A 16-bit file handle of the kernel; -1 (kFileError) marks a failure.
using HFile = std::int16_t;
inline constexpr HFile kFileError = -1;

// _lopen access and sharing bits.
inline constexpr int kOpenRead = 0x0000;
inline constexpr int kOpenReadWrite = 0x0002;
inline constexpr int kShareDenyWrite = 0x0020;

// _llseek origins.
inline constexpr int kSeekBegin = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

struct KernelFileCalls {
    // Opens an existing file; mode is an access code ORed with sharing bits.
    HFile (*_lopen)(const char* name, int mode);
    // Creates a new file and opens it for reading and writing. Never empties
    // an existing file: it fails instead.
    HFile (*_lcreat)(const char* name, int attribute);
    // Reads up to count bytes at the position; answers the bytes read.
    std::int32_t (*_hread)(HFile file, void* buffer, std::int32_t count);
    // Writes count bytes at the position; answers the bytes written.
    std::int32_t (*_hwrite)(HFile file, const void* buffer, std::int32_t count);
    // Moves the position; answers the new position from the start.
    std::int32_t (*_llseek)(HFile file, std::int32_t offset, int origin);
    // With a count of 0, sets the file's length to the position.
    std::int32_t (*_lwrite)(HFile file, const void* buffer, std::uint16_t count);
    HFile (*_lclose)(HFile file);
};

// The platform's own table: the handle table over the native files.
const KernelFileCalls& PlatformKernel();

namespace detail {
// The table in use; null while it is the platform's.
extern const KernelFileCalls* activeKernelCalls;

// The platform table's read, write and seek by name, for the direct calls
// below.
std::int32_t PlatformRead(HFile file, void* buffer, std::int32_t count);
std::int32_t PlatformWrite(HFile file, const void* buffer, std::int32_t count);
std::int32_t PlatformSeek(HFile file, std::int32_t offset, int origin);
}  // namespace detail

// The table the file layer calls through.
inline const KernelFileCalls& Kernel() {
    const KernelFileCalls* calls = detail::activeKernelCalls;
    return calls != nullptr ? *calls : PlatformKernel();
}

// The calls every numeric method and transfer makes. While the platform's
// table is in use they call its functions by name, not through a pointer, so
// that an optimised build can inline them into their callers.
inline std::int32_t KernelRead(HFile file, void* buffer, std::int32_t count) {
    if (const KernelFileCalls* calls = detail::activeKernelCalls) {
        return calls->_hread(file, buffer, count);
    }
    return detail::PlatformRead(file, buffer, count);
}

inline std::int32_t KernelWrite(HFile file, const void* buffer, std::int32_t count) {
    if (const KernelFileCalls* calls = detail::activeKernelCalls) {
        return calls->_hwrite(file, buffer, count);
    }
    return detail::PlatformWrite(file, buffer, count);
}

inline std::int32_t KernelSeek(HFile file, std::int32_t offset, int origin) {
    if (const KernelFileCalls* calls = detail::activeKernelCalls) {
        return calls->_llseek(file, offset, origin);
    }
    return detail::PlatformSeek(file, offset, origin);
}

// Replaces the table the file layer calls through; null restores the
// platform's. For tests.
void SetKernel(const KernelFileCalls* calls);

}  // namespace ferrodex::kernel
