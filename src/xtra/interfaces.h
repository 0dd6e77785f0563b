// Interface objects: the builders' steps, the common QI, AR and RL, the
// shared per-interface method tables and the count of live objects.
//
// Reference rule: while an interface object exists it holds refCount + 1
// references on its owner, one for its existence and one for each of its own.
#pragma once

#include <cstdint>

#include "moa/host_contract.h"
#include "xtra/exports.h"

namespace ferrodex::xtra {

enum class InterfaceKind {
    kRegister,      // CRegister's IMoaRegister
    kInitFromDict,  // CLingo's IMoaInitFromDict
    kDrxLingo,      // CLingo's IMoaDrxLingo
};

// The interface's shared method table, filled on first use.
const void* InterfaceMethods(InterfaceKind kind);

// Makes an interface object of `instance` from the instance's allocator and
// runs `create` on it. Writes the object to `out`, or null when the
// allocator refuses (ErrOutOfMemory, nothing taken) or `create` fails (its
// code; the object is released again and the references given back).
MoaError BuildInterface(InterfaceKind kind, InstanceHeader* instance, InterfaceObject** out,
                        InterfaceCreateFn create);

// Answers what the owner's own query answers.
MoaError QueryInterface(InterfaceObject* self, const MoaId* interfaceId, void** out);
// One more reference on the object and on its owner; answers the new count.
std::uint32_t AddRef(InterfaceObject* self);
// One reference less; the last one runs `destroy`, frees the object and
// gives back the owner's references. Answers the new count.
std::uint32_t Release(InterfaceObject* self, InterfaceDestroyFn destroy);

// Interface objects made and not yet freed, over all instances.
std::int32_t LiveInterfaceCount();

}  // namespace ferrodex::xtra
