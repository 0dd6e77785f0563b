// The Lingo object: its state, creation, destruction and the entry of every
// Lingo call.
#pragma once

#include <cstdint>

#include "file/file_record.h"
#include "moa/host_contract.h"

namespace ferrodex::lingo {

// Begins with the host's header; the host allocates sizeof(CLingo) bytes.
struct CLingo {
    InstanceHeader header;
    HostValueApi* valueApi;  // one reference, from creation to destruction
    HostMemoryApi* memApi;   // one reference, from creation to destruction
    std::int32_t limit64k;   // 1 enforced, 0 relaxed; informational only
    std::int32_t byteOrder;  // codec::kByteOrderWin or codec::kByteOrderMac
    file::FileRecord file;
};

// Takes the two host interfaces from the header's callback and sets the
// defaults. Answers 0 or ErrNoInterface, holding nothing on failure.
MoaError MoaCreate_CLingo(CLingo* self);
// Closes a file still open and releases the host interfaces.
void MoaDestroy_CLingo(CLingo* self);
// Gates and dispatches one call; the interface's owner is the CLingo.
// Always answers 0: failures reach the script only through call->result.
MoaError Call(InterfaceObject* self, CallRecord* call);

}  // namespace ferrodex::lingo
