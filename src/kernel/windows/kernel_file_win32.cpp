// The kernel's file calls over kernel32's own _lopen family.
//
// The kernel's calls are used as they are where they behave as the file
// layer expects, and guarded where they do not:
// - Handles are small numbers of our own (1 to kMaxHandles) mapped to the
//   kernel's handles, whose values do not fit 16 bits.
// - _lcreat empties an existing file, so creating goes through CreateFileA
//   with CREATE_NEW and the sharing of a deny-write open instead: an existing
//   file is never emptied, and the new file is held as _lopen mode 0x22 holds
//   one.
// - _hwrite with a count of 0 cuts the file at the position; here it writes
//   nothing. Only _lwrite with a count of 0 sets the length.
// - _llseek answers wrong numbers past 2 GiB (a negative one, -1 with no
//   error, or a wrapped one). Every move and every write is checked first in
//   64 bits, and one that would leave the 32-bit signed range fails without
//   moving, so a file past that range answers as it does on other systems.
// Sharing is the kernel's: a deny-write open shares reading only, so read-only
// opens of a file coexist while a read/write open refuses, and is refused by,
// every other open of it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/kernel_file.h"

namespace ferrodex::kernel {
namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxHandles = 32767;

// Slot i holds handle i + 1; a slot holding HFILE_ERROR is free.
std::vector<HFILE>& OpenFiles() {
    static std::vector<HFILE> files;
    return files;
}

HFILE* Lookup(HFile file) {
    auto& files = OpenFiles();
    if (file < 1 || static_cast<std::size_t>(file) > files.size()) {
        return nullptr;
    }
    HFILE& entry = files[static_cast<std::size_t>(file) - 1];
    return entry != HFILE_ERROR ? &entry : nullptr;
}

HANDLE AsHandle(HFILE file) {
    return LongToHandle(file);
}

bool Position(HFILE file, std::int64_t* position) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER now{};
    if (::SetFilePointerEx(AsHandle(file), zero, &now, FILE_CURRENT) == 0) {
        return false;
    }
    *position = now.QuadPart;
    return true;
}

bool Size(HFILE file, std::int64_t* size) {
    LARGE_INTEGER bytes{};
    if (::GetFileSizeEx(AsHandle(file), &bytes) == 0) {
        return false;
    }
    *size = bytes.QuadPart;
    return true;
}

// True when count bytes written at the position end inside the 32-bit range.
bool WriteFits(HFILE file, std::int32_t count) {
    std::int64_t position;
    return Position(file, &position) && position + count <= kMaxOffset;
}

// Registers a kernel handle of a disk file; closes it on failure.
HFile Adopt(HFILE file) {
    if (file == HFILE_ERROR) {
        return kFileError;
    }
    if (::GetFileType(AsHandle(file)) != FILE_TYPE_DISK) {
        ::_lclose(file);
        return kFileError;
    }
    auto& files = OpenFiles();
    std::size_t slot = 0;
    while (slot < files.size() && files[slot] != HFILE_ERROR) {
        ++slot;
    }
    if (slot >= kMaxHandles) {
        ::_lclose(file);
        return kFileError;
    }
    if (slot == files.size()) {
        files.push_back(HFILE_ERROR);
    }
    files[slot] = file;
    return static_cast<HFile>(slot + 1);
}

HFile WinOpen(const char* name, int mode) {
    if (name == nullptr) {
        return kFileError;
    }
    return Adopt(::_lopen(name, mode));
}

HFile WinCreate(const char* name, int attribute) {
    if (name == nullptr) {
        return kFileError;
    }
    // _lcreat's attribute bits are the read-only, hidden and system bits.
    const DWORD attributes =
        (attribute & 0x7) != 0 ? static_cast<DWORD>(attribute & 0x7) : FILE_ATTRIBUTE_NORMAL;
    const HANDLE created = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                         nullptr, CREATE_NEW, attributes, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        return kFileError;
    }
    return Adopt(HandleToLong(created));
}

std::int32_t WinRead(HFile file, void* buffer, std::int32_t count) {
    HFILE* entry = Lookup(file);
    if (entry == nullptr || count < 0 || (count > 0 && buffer == nullptr)) {
        return -1;
    }
    return ::_hread(*entry, buffer, count);
}

std::int32_t WinWrite(HFile file, const void* buffer, std::int32_t count) {
    HFILE* entry = Lookup(file);
    if (entry == nullptr || count < 0 || (count > 0 && buffer == nullptr) ||
        !WriteFits(*entry, count)) {
        return -1;
    }
    if (count == 0) {
        return 0;  // the kernel's _hwrite would cut the file here
    }
    return ::_hwrite(*entry, static_cast<LPCCH>(buffer), count);
}

std::int32_t WinSeek(HFile file, std::int32_t offset, int origin) {
    HFILE* entry = Lookup(file);
    if (entry == nullptr) {
        return -1;
    }
    std::int64_t base = 0;
    switch (origin) {
        case kSeekBegin:
            break;
        case kSeekCurrent:
            if (!Position(*entry, &base)) {
                return -1;
            }
            break;
        case kSeekEnd:
            if (!Size(*entry, &base)) {
                return -1;
            }
            break;
        default:
            return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > kMaxOffset) {
        return -1;
    }
    const LONG moved = ::_llseek(*entry, static_cast<LONG>(target), kSeekBegin);
    return moved == target ? moved : -1;
}

std::int32_t WinWriteShort(HFile file, const void* buffer, std::uint16_t count) {
    HFILE* entry = Lookup(file);
    if (entry == nullptr || (count > 0 && (buffer == nullptr || !WriteFits(*entry, count)))) {
        return -1;
    }
    // With a count of 0 the kernel sets the length to the position, cutting
    // the file or lengthening it; the buffer is not read.
    static const char kNothing = 0;
    const UINT written =
        ::_lwrite(*entry, buffer != nullptr ? static_cast<LPCCH>(buffer) : &kNothing, count);
    return written == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<std::int32_t>(written);
}

HFile WinClose(HFile file) {
    HFILE* entry = Lookup(file);
    if (entry == nullptr) {
        return kFileError;
    }
    const HFILE closing = *entry;
    *entry = HFILE_ERROR;
    // The handle is gone even when the kernel reports an error.
    return ::_lclose(closing) == 0 ? 0 : kFileError;
}

constexpr KernelFileCalls kWin32Calls = {
    WinOpen, WinCreate, WinRead, WinWrite, WinSeek, WinWriteShort, WinClose,
};

}  // namespace

const KernelFileCalls& PlatformKernel() {
    return kWin32Calls;
}

}  // namespace ferrodex::kernel
