// The native files of the kernel's file calls on Windows: kernel32's own
// _lopen family, with guards where it does not behave as the handle table
// expects.
//
// Sharing is the kernel's: every open denies other openers write access
// (_lopen's OF_SHARE_DENY_WRITE), so read-only opens of a file coexist while
// a read/write open refuses, and is refused by, every other open of it; a
// program that asks to write beside it is refused as well.
//
// Guards:
// - _lcreat empties an existing file, so a create is CreateFileA with
//   CREATE_NEW and the access and sharing of a read/write _lopen: an existing
//   file is never emptied.
// - _hwrite with a count of 0 cuts the file at the position; a write of no
//   bytes writes nothing here. Only a resize calls the kernel's zero-count
//   _lwrite, whose job that is.
// - _llseek answers wrong numbers past 2 GiB, so it is only asked to move to
//   offsets of 0 to 2^31 - 1, and the size is read in 64 bits.
// - Only disk files are kept (no NUL, CON or pipe), and a file marked
//   read-only opens for reading alone whoever asks (Wine keeps the mark as
//   permission bits, which the superuser would pass).
#include <cstdint>
#include <limits>

#include "kernel/native_file.h"
#include "kernel/windows/windows_files.h"

namespace ferrodex::kernel {
namespace {

constexpr std::int64_t kMaxSeek = std::numeric_limits<LONG>::max();

HFILE AsHFile(NativeFile file) {
    return static_cast<HFILE>(file);
}

HANDLE AsHandle(NativeFile file) {
    return windows_files::AsHandle(AsHFile(file));
}

NativeFile Kept(HFILE file) {
    return file == HFILE_ERROR ? kNoNativeFile : file;
}

NativeFile WinOpen(const char* name, NativeAccess access) {
    BY_HANDLE_FILE_INFORMATION info{};
    switch (access) {
        case NativeAccess::kRead:
            return Kept(windows_files::OpenDiskFile(name, OF_READ, &info));
        case NativeAccess::kWrite:
            return Kept(windows_files::OpenDiskFile(name, OF_WRITE, &info));
        case NativeAccess::kReadWrite:
            return Kept(windows_files::OpenDiskFile(name, OF_READWRITE, &info));
    }
    return kNoNativeFile;
}

NativeFile WinCreate(const char* name) {
    const HANDLE created = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    return created == INVALID_HANDLE_VALUE
               ? kNoNativeFile
               : Kept(windows_files::KeepDiskFile(HandleToLong(created), true, &info));
}

bool MoveTo(NativeFile file, std::int64_t offset) {
    return offset >= 0 && offset <= kMaxSeek &&
           ::_llseek(AsHFile(file), static_cast<LONG>(offset), FILE_BEGIN) == offset;
}

std::int32_t WinReadAt(NativeFile file, void* buffer, std::int32_t count, std::int64_t offset) {
    if (!MoveTo(file, offset)) {
        return -1;
    }
    const LONG done = ::_hread(AsHFile(file), buffer, count);
    return done == HFILE_ERROR ? -1 : done;
}

std::int32_t WinWriteAt(NativeFile file, const void* buffer, std::int32_t count,
                        std::int64_t offset) {
    if (count == 0) {
        return 0;  // the kernel's _hwrite would cut the file here
    }
    if (!MoveTo(file, offset)) {
        return -1;
    }
    const LONG done = ::_hwrite(AsHFile(file), static_cast<LPCCH>(buffer), count);
    return done == HFILE_ERROR ? -1 : done;
}

std::int64_t WinSize(NativeFile file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(AsHandle(file), &size) != 0 ? size.QuadPart : -1;
}

bool WinResize(NativeFile file, std::int64_t size) {
    // A write of zero bytes sets the length to the position, cutting the
    // file or lengthening it; the buffer is not read.
    static const char kNothing = 0;
    return MoveTo(file, size) && ::_lwrite(AsHFile(file), &kNothing, 0) == 0;
}

bool WinClose(NativeFile file) {
    // The handle is gone even when the kernel reports an error.
    return ::_lclose(AsHFile(file)) == 0;
}

constexpr NativeFileCalls kWin32Calls = {
    WinOpen, WinCreate, WinReadAt, WinWriteAt, WinSize, WinResize, WinClose,
};

}  // namespace

std::int32_t PlatformReadAt(NativeFile file, void* buffer, std::int32_t count,
                            std::int64_t offset) {
    return WinReadAt(file, buffer, count, offset);
}

std::int32_t PlatformWriteAt(NativeFile file, const void* buffer, std::int32_t count,
                             std::int64_t offset) {
    return WinWriteAt(file, buffer, count, offset);
}

const NativeFileCalls& PlatformNativeFiles() {
    return kWin32Calls;
}

}  // namespace ferrodex::kernel
