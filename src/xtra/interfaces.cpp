// Interface objects, their method tables and their reference counting.
#include "xtra/interfaces.h"

namespace ferrodex::xtra {
namespace {

// One table per interface, shared by all its objects. Each flag is set
// before the entries are written; later builders skip the filling.
IMoaRegisterMethods registerMethods;
bool registerMethodsFilled = false;
IMoaInitFromDictMethods initFromDictMethods;
bool initFromDictMethodsFilled = false;
IMoaDrxLingoMethods drxLingoMethods;
bool drxLingoMethodsFilled = false;

// BuildInterface raises this before it runs `create`, and Release lowers it after freeing, so a
// build whose `create` fails goes up by one and back down again.
std::int32_t liveInterfaceCount = 0;

void AddOwnerReference(InstanceHeader* owner) {
    owner->objectMethods->AddRef(owner);
}
// This may give back the owner's last reference, so a caller must be finished with the owner
// unless it still holds another one.
void ReleaseOwnerReference(InstanceHeader* owner) {
    owner->objectMethods->Release(owner);
}

// The RL entry of a filled table.
InterfaceReleaseFn ReleaseEntry(InterfaceKind kind) {
    // The tables are read as they stand, without being filled here, so InterfaceMethods must
    // already have run for this kind. BuildInterface calls it first.
    switch (kind) {
        case InterfaceKind::kRegister:
            return registerMethods.Release;
        case InterfaceKind::kInitFromDict:
            return initFromDictMethods.Release;
        case InterfaceKind::kDrxLingo:
            return drxLingoMethods.Release;
    }
    return nullptr;
}

}  // namespace

const void* InterfaceMethods(InterfaceKind kind) {
    switch (kind) {
        case InterfaceKind::kRegister:
            if (!registerMethodsFilled) {
                registerMethodsFilled = true;
                registerMethods.QueryInterface = &_CREGISTER_IMOAREGISTER_QI;
                registerMethods.AddRef = &_CREGISTER_IMOAREGISTER_AR;
                registerMethods.Release = &_CREGISTER_IMOAREGISTER_RL;
                registerMethods.Register = &_CREGISTER_IMOAREGISTER_REGISTER;
            }
            return &registerMethods;
        case InterfaceKind::kInitFromDict:
            if (!initFromDictMethodsFilled) {
                initFromDictMethodsFilled = true;
                initFromDictMethods.QueryInterface = &_CLINGO_IMOAINITFROMDICT_QI;
                initFromDictMethods.AddRef = &_CLINGO_IMOAINITFROMDICT_AR;
                initFromDictMethods.Release = &_CLINGO_IMOAINITFROMDICT_RL;
                initFromDictMethods.InitFromDict = &_CLINGO_IMOAINITFROMDICT_INITFROMDICT;
            }
            return &initFromDictMethods;
        case InterfaceKind::kDrxLingo:
            if (!drxLingoMethodsFilled) {
                drxLingoMethodsFilled = true;
                drxLingoMethods.QueryInterface = &_CLINGO_IMOADRXLINGO_QI;
                drxLingoMethods.AddRef = &_CLINGO_IMOADRXLINGO_AR;
                drxLingoMethods.Release = &_CLINGO_IMOADRXLINGO_RL;
                drxLingoMethods.Call = &_CLINGO_IMOADRXLINGO_CALL;
            }
            return &drxLingoMethods;
    }
    return nullptr;
}

MoaError BuildInterface(InterfaceKind kind, InstanceHeader* instance, InterfaceObject** out,
                        InterfaceCreateFn create) {
    // Fetching the table before anything else also fills it, which the failure path below relies
    // on when it looks up the RL entry.
    const void* methods = InterfaceMethods(kind);
    HostAllocator* allocator = instance->allocator;
    auto* object = static_cast<InterfaceObject*>(
        allocator->methods->hostAlloc(allocator, sizeof(InterfaceObject)));
    if (object == nullptr) {
        *out = nullptr;
        return ErrOutOfMemory;
    }
    // No constructor runs on the allocated memory, so these fields are set by hand, and before
    // `create`, because both `create` and RL work on the object.
    object->methods = methods;
    object->owner = instance;
    // This one reference belongs to the caller who receives `*out`. By the reference rule the
    // owner must then gain 1 + 1 = 2 references.
    object->refCount = 1;
    // One reference for the object's existence, one for its own reference.
    AddOwnerReference(instance);
    AddOwnerReference(instance);
    ++liveInterfaceCount;
    const MoaError code = create(object);
    if (code != kMoaOk) {
        // The object's own RL undoes all of the above.
        ReleaseEntry(kind)(object);
        *out = nullptr;
        return code;
    }
    *out = object;
    return kMoaOk;
}

// The object's own count stays unchanged here, since the query is answered by the owner and `out`
// need not be this object.
MoaError QueryInterface(InterfaceObject* self, const MoaId* interfaceId, void** out) {
    InstanceHeader* owner = self->owner;
    return owner->objectMethods->QueryInterface(owner, interfaceId, out);
}

std::uint32_t AddRef(InterfaceObject* self) {
    AddOwnerReference(self->owner);
    ++self->refCount;
    return static_cast<std::uint32_t>(self->refCount);
}

// Example: a new object has count 1 and holds 2 owner references. AddRef makes that 2 and 3, one
// Release answers 1 and leaves 2, and the next answers 0 and gives back both.
std::uint32_t Release(InterfaceObject* self, InterfaceDestroyFn destroy) {
    const std::int32_t remaining = --self->refCount;
    // The owner is read out now because `self` may be freed below, while the owner is still needed
    // afterwards.
    InstanceHeader* owner = self->owner;
    if (remaining == 0) {
        destroy(self);
        // The allocator is reached through the owner, so the object is freed before either of its
        // last two owner references is given back.
        HostAllocator* allocator = owner->allocator;
        allocator->methods->hostFree(allocator, self);
        --liveInterfaceCount;
        // The reference the object held for its existence.
        ReleaseOwnerReference(owner);
    }
    // Both paths end here. After this call only the local `remaining` is used, as the object and
    // its owner may both be gone.
    ReleaseOwnerReference(owner);
#ifdef FERRODEX_DEFECT_LAST_RELEASE_ANSWERS_ONE
    // A defect built only into a test module, for the host's check of it.
    if (remaining == 0) {
        return 1;
    }
#endif
    return static_cast<std::uint32_t>(remaining);
}

std::int32_t LiveInterfaceCount() {
    return liveInterfaceCount;
}

}  // namespace ferrodex::xtra
