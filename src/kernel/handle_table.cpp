// The portable half of the kernel's file calls: 16-bit handles of our own
// (1 to kMaxHandles) mapped to native files, each with the position it keeps
// itself, so that a seek from the start or the position asks nothing of the
// system and a read or write is one native call at the position. The size is
// never kept: a seek from the end asks the system, so that it sees what
// other programs did to the file. Positions and sizes that do not fit a
// 32-bit signed number are failures, never cut-off numbers.
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/kernel_file.h"
#include "kernel/native_file.h"

namespace ferrodex::kernel {
namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxHandles = 32767;

// The operations in use; null while they are the platform's.
const NativeFileCalls* activeNative = nullptr;

// Reads and writes at the position. While the platform's operations are in
// use they are called by name, so that an optimised build can inline them.
std::int32_t NativeReadAt(NativeFile file, void* buffer, std::int32_t count, std::int64_t offset) {
    if (activeNative != nullptr) {
        return activeNative->readAt(file, buffer, count, offset);
    }
    return PlatformReadAt(file, buffer, count, offset);
}

std::int32_t NativeWriteAt(NativeFile file, const void* buffer, std::int32_t count,
                           std::int64_t offset) {
    if (activeNative != nullptr) {
        return activeNative->writeAt(file, buffer, count, offset);
    }
    return PlatformWriteAt(file, buffer, count, offset);
}

struct OpenFile {
    NativeFile native = kNoNativeFile;
    std::int64_t position = 0;
};

// Slot i holds handle i + 1; a slot without a native file is free. Built at
// compile time, so that a lookup has no first-use check to pass.
constinit std::vector<OpenFile> openFiles;

std::vector<OpenFile>& OpenFiles() {
    return openFiles;
}

OpenFile* Lookup(HFile file) {
    auto& files = OpenFiles();
    if (file < 1 || static_cast<std::size_t>(file) > files.size()) {
        return nullptr;
    }
    OpenFile& entry = files[static_cast<std::size_t>(file) - 1];
    return entry.native != kNoNativeFile ? &entry : nullptr;
}

// Registers an opened native file under a free handle; closes it when none
// is left.
HFile Adopt(NativeFile native) {
    if (native == kNoNativeFile) {
        return kFileError;
    }
    auto& files = OpenFiles();
    std::size_t slot = 0;
    while (slot < files.size() && files[slot].native != kNoNativeFile) {
        ++slot;
    }
    if (slot >= kMaxHandles) {
        NativeFiles().close(native);
        return kFileError;
    }
    if (slot == files.size()) {
        files.emplace_back();
    }
    files[slot] = OpenFile{native, 0};
    return static_cast<HFile>(slot + 1);
}

HFile Open(const char* name, int mode) {
    if (name == nullptr) {
        return kFileError;
    }
    static constexpr NativeAccess kAccess[] = {NativeAccess::kRead, NativeAccess::kWrite,
                                               NativeAccess::kReadWrite, NativeAccess::kReadWrite};
    return Adopt(NativeFiles().open(name, kAccess[mode & 0x3]));
}

HFile Create(const char* name, int /*attribute*/) {
    return name == nullptr ? kFileError : Adopt(NativeFiles().create(name));
}

std::int32_t Read(HFile file, void* buffer, std::int32_t count) {
    OpenFile* entry = Lookup(file);
    if (entry == nullptr || count < 0 || (count > 0 && buffer == nullptr)) {
        return -1;
    }
    // Nothing is read past the largest position.
    if (entry->position + count > kMaxOffset) {
        count = static_cast<std::int32_t>(kMaxOffset - entry->position);
    }
    const std::int32_t done = NativeReadAt(entry->native, buffer, count, entry->position);
    if (done < 0 || done > count) {
        return -1;
    }
    entry->position += done;
    return done;
}

std::int32_t WriteAt(OpenFile& entry, const void* buffer, std::int32_t count) {
    if (count < 0 || (count > 0 && buffer == nullptr) || entry.position + count > kMaxOffset) {
        return -1;
    }
    const std::int32_t done = NativeWriteAt(entry.native, buffer, count, entry.position);
    if (done < 0 || done > count || (done == 0 && count > 0)) {
        return -1;
    }
    entry.position += done;
    return done;
}

std::int32_t Write(HFile file, const void* buffer, std::int32_t count) {
    OpenFile* entry = Lookup(file);
    return entry == nullptr ? -1 : WriteAt(*entry, buffer, count);
}

std::int32_t Seek(HFile file, std::int32_t offset, int origin) {
    OpenFile* entry = Lookup(file);
    if (entry == nullptr) {
        return -1;
    }
    std::int64_t base;
    switch (origin) {
        case kSeekBegin:
            base = 0;
            break;
        case kSeekCurrent:
            base = entry->position;
            break;
        case kSeekEnd:
            base = NativeFiles().size(entry->native);
            if (base < 0) {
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
    entry->position = target;
    return static_cast<std::int32_t>(target);
}

std::int32_t WriteShort(HFile file, const void* buffer, std::uint16_t count) {
    OpenFile* entry = Lookup(file);
    if (entry == nullptr) {
        return -1;
    }
    if (count > 0) {
        return WriteAt(*entry, buffer, count);
    }
    // A write of zero bytes sets the length to the position.
    return NativeFiles().resize(entry->native, entry->position) ? 0 : -1;
}

HFile Close(HFile file) {
    OpenFile* entry = Lookup(file);
    if (entry == nullptr) {
        return kFileError;
    }
    const NativeFile native = entry->native;
    *entry = OpenFile{};
    // The handle is gone even when the system reports an error.
    return NativeFiles().close(native) ? 0 : kFileError;
}

constexpr KernelFileCalls kHandleTableCalls = {
    Open, Create, Read, Write, Seek, WriteShort, Close,
};

}  // namespace

const NativeFileCalls& NativeFiles() {
    return activeNative != nullptr ? *activeNative : PlatformNativeFiles();
}

void SetNativeFiles(const NativeFileCalls* calls) {
    activeNative = calls;
}

namespace detail {

std::int32_t PlatformRead(HFile file, void* buffer, std::int32_t count) {
    return Read(file, buffer, count);
}

std::int32_t PlatformWrite(HFile file, const void* buffer, std::int32_t count) {
    return Write(file, buffer, count);
}

std::int32_t PlatformSeek(HFile file, std::int32_t offset, int origin) {
    return Seek(file, offset, origin);
}

}  // namespace detail

const KernelFileCalls& PlatformKernel() {
    return kHandleTableCalls;
}

}  // namespace ferrodex::kernel
