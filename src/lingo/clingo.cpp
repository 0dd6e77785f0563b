// The Lingo object's creation, destruction, gate and dispatch.
#include "lingo/clingo.h"

#include <array>
#include <cstddef>
#include <utility>

#include "lingo/method_rows.h"

namespace ferrodex::lingo {
namespace {

template <typename Api>
void ReleaseInterface(Api*& api) {
    if (api != nullptr) {
        api->methods->Release(api);
        api = nullptr;
    }
}

// One entry point per handler, calling it by name; rows that share a handler
// share its entry. Call jumps to the entry as its last step, and the entry
// is flattened: an optimised build inlines the handler, the file layer and
// the kernel's calls into it. So while a method waits in its system call the
// stack holds one frame of the module's: on return from the system, every
// frame passed through costs a mispredicted return.
template <MethodHandler Handler>
[[gnu::flatten]] MoaError Enter(CLingo& object, InterfaceObject& iface, CallRecord& record) {
    LingoCall call(object, iface, record);
    Handler(call);
    return kMoaOk;
}

// A row without a handler (new) runs nothing.
template <>
MoaError Enter<nullptr>(CLingo& /*object*/, InterfaceObject& /*iface*/, CallRecord& /*record*/) {
    return kMoaOk;
}

using Entry = MoaError (*)(CLingo&, InterfaceObject&, CallRecord&);

constexpr auto kEntries = []<std::size_t... Number>(std::index_sequence<Number...>) {
    return std::array<Entry, sizeof...(Number)>{&Enter<kMethodRows[Number].handler>...};
}
(std::make_index_sequence<kMethodRows.size()>{});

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
    // A number outside the table is gated like any method needing a file.
    const MethodRow* row = FindMethodRow(call->methodNumber);
    const FileGate gate = row != nullptr ? row->gate : FileGate::kAnswersString;
    if (gate != FileGate::kUngated && object->file.isOpen == 0) {
        LingoCall lingoCall(*object, *self, *call);
        if (gate == FileGate::kAnswersSymbol) {
            lingoCall.SetResultSymbol("fileNotOpened");
        } else {
            lingoCall.SetResultString("Error: file has not been opened");
        }
        return kMoaOk;
    }
    if (row == nullptr) {
        return kMoaOk;
    }
    return kEntries[static_cast<std::size_t>(row->number)](*object, *self, *call);
}

}  // namespace ferrodex::lingo
