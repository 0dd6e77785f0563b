// The portable half of the DOS file services: 16-bit handles of our own
// (1 to 0xFFFF) mapped to native files. A handle keeps the stamp its open
// found, so that a get right after the open asks nothing more of the system;
// a set forgets it.
#include <cstdint>
#include <vector>

#include "dos/dos_services.h"
#include "dos/native_dos.h"

namespace ferrodex::dos {
namespace {

constexpr std::size_t kMaxHandles = 0xFFFF;

const NativeDosCalls* activeNative = nullptr;

struct OpenFile {
    NativeDosFile native = kNoNativeDosFile;
    bool stampKnown = false;
    DosDateTime stamp{};
};

// Slot i holds handle i + 1; a slot without a native file is free.
std::vector<OpenFile>& OpenFiles() {
    static std::vector<OpenFile> files;
    return files;
}

OpenFile* Lookup(DosHandle handle) {
    auto& files = OpenFiles();
    if (handle < 1 || handle > files.size()) {
        return nullptr;
    }
    OpenFile& entry = files[handle - 1u];
    return entry.native != kNoNativeDosFile ? &entry : nullptr;
}

bool Open(const char* name, DosAccess access, DosHandle* handle) {
    if (name == nullptr || handle == nullptr) {
        return false;
    }
    DosDateTime stamp{};
    const NativeDosFile native = NativeDos().open(name, access, &stamp);
    if (native == kNoNativeDosFile) {
        return false;
    }
    auto& files = OpenFiles();
    std::size_t slot = 0;
    while (slot < files.size() && files[slot].native != kNoNativeDosFile) {
        ++slot;
    }
    if (slot >= kMaxHandles) {
        NativeDos().close(native);
        return false;
    }
    if (slot == files.size()) {
        files.emplace_back();
    }
    files[slot] = OpenFile{native, true, stamp};
    *handle = static_cast<DosHandle>(slot + 1);
    return true;
}

bool GetStamp(DosHandle handle, DosDateTime* stamp) {
    OpenFile* entry = Lookup(handle);
    if (entry == nullptr || stamp == nullptr) {
        return false;
    }
    if (entry->stampKnown) {
        *stamp = entry->stamp;
        return true;
    }
    return NativeDos().getStamp(entry->native, stamp);
}

bool SetStamp(DosHandle handle, DosDateTime stamp) {
    OpenFile* entry = Lookup(handle);
    if (entry == nullptr) {
        return false;
    }
    entry->stampKnown = false;
    return NativeDos().setStamp(entry->native, stamp);
}

bool Close(DosHandle handle) {
    OpenFile* entry = Lookup(handle);
    if (entry == nullptr) {
        return false;
    }
    const NativeDosFile native = entry->native;
    *entry = OpenFile{};
    // The handle is gone even when the system reports an error.
    return NativeDos().close(native);
}

RemoveResult Remove(const char* name) {
    return name == nullptr ? RemoveResult::kNotFound : NativeDos().remove(name);
}

constexpr DosServices kHandleTableServices = {Open, GetStamp, SetStamp, Close, Remove};

}  // namespace

const NativeDosCalls& NativeDos() {
    return activeNative != nullptr ? *activeNative : PlatformNativeDos();
}

void SetNativeDos(const NativeDosCalls* calls) {
    activeNative = calls;
}

const DosServices& PlatformDos() {
    return kHandleTableServices;
}

}  // namespace ferrodex::dos
