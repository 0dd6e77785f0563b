// The platform's half of the kernel's file calls: the few operations on a
// native file that the portable half (the 16-bit handle table, positions and
// 32-bit range checks, in handle_table.cpp) needs. One filling per platform,
// chosen by the build (unix/ today); tests swap the table to make single
// operations fail.
#pragma once

#include <cstdint>

namespace ferrodex::kernel {

// A native file: a descriptor or a system handle; kNoNativeFile on failure.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoNativeFile = -1;

enum class NativeAccess { kRead, kWrite, kReadWrite };

struct NativeFileCalls {
    // Opens an existing regular file without waiting, holding the sharing
    // lock of the access: shared for kRead, exclusive otherwise, refused
    // when it conflicts. A file marked read-only opens for kRead alone.
    NativeFile (*open)(const char* name, NativeAccess access);
    // Creates a file under a name that holds none, opened as kReadWrite
    // would be. Never empties an existing file.
    NativeFile (*create)(const char* name);
    // Reads up to count bytes at offset, stopping only at the end of the
    // file; answers the bytes read, or -1.
    std::int32_t (*readAt)(NativeFile file, void* buffer, std::int32_t count, std::int64_t offset);
    // Writes count bytes at offset; answers the bytes written (fewer when
    // the system stopped part way), or -1 when none could be.
    std::int32_t (*writeAt)(NativeFile file, const void* buffer, std::int32_t count,
                            std::int64_t offset);
    // The file's size as the system has it now, or -1.
    std::int64_t (*size)(NativeFile file);
    // Cuts or lengthens the file to size bytes.
    bool (*resize)(NativeFile file, std::int64_t size);
    // Ends the native file, even when it answers false.
    bool (*close)(NativeFile file);
};

// The operations the handle table calls through.
const NativeFileCalls& NativeFiles();

// This platform's own operations.
const NativeFileCalls& PlatformNativeFiles();

// This platform's readAt and writeAt by name, for the handle table's direct
// calls.
std::int32_t PlatformReadAt(NativeFile file, void* buffer, std::int32_t count, std::int64_t offset);
std::int32_t PlatformWriteAt(NativeFile file, const void* buffer, std::int32_t count,
                             std::int64_t offset);

// Replaces the operations the handle table calls through; null restores the
// platform's. For tests.
void SetNativeFiles(const NativeFileCalls* calls);

}  // namespace ferrodex::kernel
