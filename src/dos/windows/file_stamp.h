// The time stamp the DOS services answer for a file on Windows: its
// last-write time seen as local time, never its creation or last-access
// time. Apart from the services so that it can be given times that a file
// system keeps equal (Wine's does) and still be told from the others.
#pragma once

#include <windows.h>

#include "dos/native_dos.h"

namespace ferrodex::dos {

DosDateTime LastWriteStamp(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace ferrodex::dos
