// The Lingo object's creation, destruction, gate and dispatch.
#include "lingo/clingo.h"

#include <array>

#include "lingo/handlers.h"

namespace ferrodex::lingo {
namespace {

// Indexed by method number; 0 (new) runs nothing. Shared handlers appear
// under each of their numbers.
constexpr std::array<MethodHandler, kMethodCount> kHandlers = {
    nullptr,                  // 0 new
    HandleOpenFile,           // 1
    HandleGetFileSize,        // 2
    HandleSetFileSize,        // 3
    HandleGetFilePosition,    // 4
    HandleSetFilePosition,    // 5
    HandleReadBytes,          // 6
    HandleWriteBytes,         // 7
    HandleSetLimit,           // 8 relax64kLimit
    HandleSetLimit,           // 9 enforce64kLimit
    HandleWriteChar,          // 10
    HandleReadChar,           // 11 signed
    HandleReadChar,           // 12 unsigned
    HandleUseWinByteOrder,    // 13 usePlatformByteOrder
    HandleUseMacByteOrder,    // 14
    HandleUseWinByteOrder,    // 15
    HandleWriteShort,         // 16
    HandleReadShort,          // 17 signed
    HandleReadShort,          // 18 unsigned
    HandleWriteSignedLong,    // 19
    HandleWriteUnsignedLong,  // 20
    HandleReadSignedLong,     // 21
    HandleReadUnsignedLong,   // 22
    HandleWriteFloat,         // 23
    HandleReadFloat,          // 24
    HandleWriteFloat32,       // 25
    HandleReadFloat32,        // 26
    HandleCloseFile,          // 27
    HandleGetFileTime,        // 28 creation
    HandleSetFileTime,        // 29 creation
    HandleGetFileTime,        // 30 modification
    HandleSetFileTime,        // 31 modification
    HandleDeleteFile,         // 32
};

// Methods that run without an open file: new, openFile and the globals.
bool PassesGate(std::int32_t method) {
    return method == kMethodNew || method == kMethodOpenFile ||
           (method >= kMethodGetFileCreationTime && method <= kMethodDeleteFile);
}

template <typename Api>
void ReleaseInterface(Api*& api) {
    if (api != nullptr) {
        api->methods->Release(api);
        api = nullptr;
    }
}

}  // namespace

MoaError MoaCreate_CLingo(CLingo* self) {
    HostCallback* callback = self->header.hostCallback;
    self->valueApi = nullptr;
    self->memApi = nullptr;
    if (callback == nullptr) {
        return ErrNoInterface;
    }
    void* found = nullptr;
    if (callback->methods->QueryInterface(callback, &moa_ids::kHostValueApi, &found) != kMoaOk ||
        found == nullptr) {
        return ErrNoInterface;
    }
    self->valueApi = static_cast<HostValueApi*>(found);
    found = nullptr;
    if (callback->methods->QueryInterface(callback, &moa_ids::kHostMemoryApi, &found) != kMoaOk ||
        found == nullptr) {
        ReleaseInterface(self->valueApi);
        return ErrNoInterface;
    }
    self->memApi = static_cast<HostMemoryApi*>(found);
    self->limit64k = 1;
    self->byteOrder = 0;
    self->file.isOpen = 0;
    return kMoaOk;
}

void MoaDestroy_CLingo(CLingo* self) {
    if (self->file.isOpen != 0) {
        file::ErrorText error;
        file::FileClose(self->file, error);
    }
    ReleaseInterface(self->valueApi);
    ReleaseInterface(self->memApi);
}

MoaError Call(InterfaceObject* self, CallRecord* call) {
    if (self == nullptr || self->owner == nullptr || call == nullptr) {
        return kMoaOk;
    }
    auto* object = reinterpret_cast<CLingo*>(self->owner);
    LingoCall lingoCall(*object, *self, *call);
    const std::int32_t method = call->methodNumber;
    if (!PassesGate(method) && object->file.isOpen == 0) {
        if (method == kMethodReadBytes) {
            lingoCall.SetResultSymbol("fileNotOpened");
        } else {
            lingoCall.SetResultString("Error: file has not been opened");
        }
        return kMoaOk;
    }
    if (method >= 1 && method < kMethodCount) {
        kHandlers[static_cast<std::size_t>(method)](lingoCall);
    }
    return kMoaOk;
}

}  // namespace ferrodex::lingo
