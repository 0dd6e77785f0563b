// The platform's half of the DOS file services: the operations on a native
// file that the portable half (the 16-bit handle table in dos_handles.cpp)
// needs. One filling per platform, chosen by the build (unix/ today); tests
// swap the table to make single operations fail.
#pragma once

#include <cstdint>

#include "dos/dos_services.h"

namespace ferrodex::dos {

// A native file: a descriptor or a system handle; kNoNativeDosFile on failure.
using NativeDosFile = std::intptr_t;
inline constexpr NativeDosFile kNoNativeDosFile = -1;

struct NativeDosCalls {
    // Opens an existing regular file without waiting, sharing as the old
    // compatibility-mode open: refused beside a read/write holder, and for
    // read/write beside any holder or on a file marked read-only. Hands back
    // the file's stamp as the open found it.
    NativeDosFile (*open)(const char* name, DosAccess access, DosDateTime* stamp);
    // The file's date and time of last write, as local time.
    bool (*getStamp)(NativeDosFile file, DosDateTime* stamp);
    // Sets the date and time of last write, given as local time.
    bool (*setStamp)(NativeDosFile file, DosDateTime stamp);
    // Ends the native file, even when it answers false.
    bool (*close)(NativeDosFile file);
    // Deletes a file that nobody holds open and that is not marked read-only.
    RemoveResult (*remove)(const char* name);
};

// The operations the handle table calls through.
const NativeDosCalls& NativeDos();

// This platform's own operations.
const NativeDosCalls& PlatformNativeDos();

// Replaces the operations the handle table calls through; null restores the
// platform's. For tests.
void SetNativeDos(const NativeDosCalls* calls);

}  // namespace ferrodex::dos
