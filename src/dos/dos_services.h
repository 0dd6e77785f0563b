// The DOS file services the global handlers use: open an existing file,
// get and set a handle's packed date and time, close, and delete by name.
// One table of operations; the default table is the platform's, and tests
// swap single entries to make a call fail on demand.
#pragma once

#include <cerrno>
#include <cstdint>

#include "stamp/stamp_text.h"

namespace ferrodex::dos {

// A 16-bit DOS file handle; it lives only within one handler call.
using DosHandle = std::uint16_t;

// The open's access code; the sharing bits are always 0 (compatibility).
enum class DosAccess : int {
    kReadOnly = 0,
    kReadWrite = 2,
};

// osRemove's answers besides 0: the two numbers the delete handler tells
// apart. Any other non-zero number is some other failure.
inline constexpr int kRemoveNotFound = ENOENT;
inline constexpr int kRemoveAccessDenied = EACCES;

struct DosServices {
    // Opens an existing file, never creating one. True with the handle set.
    bool (*osOpen)(const char* name, DosAccess access, DosHandle* handle);
    // The file's date and time of last write, as local time.
    bool (*osGetStamp)(DosHandle handle, stamp::PackedStamp* stamp);
    // Sets the date and time of last write, given as local time.
    bool (*osSetStamp)(DosHandle handle, stamp::PackedStamp stamp);
    // Ends the handle, even when it answers false.
    bool (*osClose)(DosHandle handle);
    // 0, kRemoveNotFound, kRemoveAccessDenied, or another error number.
    int (*osRemove)(const char* name);
};

// The table the handlers call through.
const DosServices& Dos();

// The platform's own table.
const DosServices& PlatformDos();

// Replaces the table the handlers call through; null restores the
// platform's. For tests.
void SetDos(const DosServices* services);

}  // namespace ferrodex::dos
