// Opening files on Windows as the kernel's and the DOS fillings both need:
// kernel32's _lopen denying others write access, disk files only, and the
// read-only attribute.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ferrodex::windows_files {

inline HANDLE AsHandle(HFILE file) {
    return LongToHandle(file);
}

// Keeps a kernel file when it is a disk file (no folder, device or pipe)
// that the access allows: a file marked read-only is kept for reading alone,
// whoever asks (Wine keeps the mark as permission bits, which the superuser
// would pass). Closes it on any failure. info receives what the kernel says
// of the file. GetFileInformationByHandle answers for files and folders
// alone (a device or a pipe fails it); GetFileType would tell the same, but
// under Wine it sets the file's last-access time to now.
inline HFILE KeepDiskFile(HFILE file, bool writes, BY_HANDLE_FILE_INFORMATION* info) {
    if (file == HFILE_ERROR) {
        return HFILE_ERROR;
    }
    if (::GetFileInformationByHandle(AsHandle(file), info) == 0 ||
        (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (writes && (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
        ::_lclose(file);
        return HFILE_ERROR;
    }
    return file;
}

// Opens an existing file with the access of an _lopen mode (OF_READ,
// OF_WRITE or OF_READWRITE), denying other openers write access, and keeps
// it as KeepDiskFile does.
inline HFILE OpenDiskFile(const char* name, int access, BY_HANDLE_FILE_INFORMATION* info) {
    return KeepDiskFile(::_lopen(name, access | OF_SHARE_DENY_WRITE), access != OF_READ, info);
}

}  // namespace ferrodex::windows_files
