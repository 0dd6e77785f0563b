// The DOS file services the global handlers use: open an existing file,
// get and set a handle's packed date and time, close, and delete by name.
// One table of operations; the default table is the platform's, the portable
// handle table (dos_handles.cpp) over this platform's native files
// (native_dos.h), and tests swap single entries to make a call fail on demand.
#pragma once

#include <cstdint>

namespace ferrodex::dos {

// A 16-bit DOS file handle; it lives only within one handler call.
using DosHandle = std::uint16_t;

// The open's access code; the sharing bits are always 0 (compatibility).
enum class DosAccess : int {
    kReadOnly = 0,
    kReadWrite = 2,
};

// A file's date and time as DOS keeps them, local time in 2-second steps:
// date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | second / 2.
struct DosDateTime {
    std::uint16_t date;
    std::uint16_t time;
    friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

// How a delete ended: the reasons the delete handler tells apart.
enum class RemoveResult {
    kRemoved,
    kNotFound,      // no such file or path
    kAccessDenied,  // refused: in use, read-only, a folder, not permitted
    kFailed,        // any other reason
};

struct DosServices {
    // Opens an existing file, never creating one. True with the handle set.
    bool (*osOpen)(const char* name, DosAccess access, DosHandle* handle);
    // The file's date and time of last write, as local time.
    bool (*osGetStamp)(DosHandle handle, DosDateTime* stamp);
    // Sets the date and time of last write, given as local time.
    bool (*osSetStamp)(DosHandle handle, DosDateTime stamp);
    // Ends the handle, even when it answers false.
    bool (*osClose)(DosHandle handle);
    RemoveResult (*osRemove)(const char* name);
};

// The table the handlers call through.
const DosServices& Dos();

// The platform's own table.
const DosServices& PlatformDos();

// Replaces the table the handlers call through; null restores the
// platform's. For tests.
void SetDos(const DosServices* services);

}  // namespace ferrodex::dos
