// The Xtra's classes and their interfaces, the walk over them and the logic
// of the entry points that the host calls by name.
#pragma once

#include <cstdint>
#include <span>

#include "moa/host_contract.h"
#include "xtra/exports.h"

namespace ferrodex::xtra {

// Class IDs of our own; the interface IDs are the host's (moa_ids).
inline constexpr MoaId kClassIdCRegister = {{0x46, 0x52, 0x44, 0x58, 0x43, 0x52, 0x65, 0x67, 0x69,
                                             0x73, 0x74, 0x65, 0x72, 0x00, 0x00, 0x01}};
inline constexpr MoaId kClassIdCLingo = {{0x46, 0x52, 0x44, 0x58, 0x43, 0x4C, 0x69, 0x6E, 0x67,
                                          0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

inline constexpr std::int32_t kClassVersion = 23;
inline constexpr std::int32_t kInterfaceVersion = 23;
// What the class info list gives for every class's IClassFactory record.
inline constexpr std::int32_t kClassFactoryVersion = 1;

struct InterfaceEntry {
    const MoaId* id;
    std::int32_t version;
    InterfaceBuilderFn builder;
};

struct ClassEntry {
    const MoaId* id;
    std::int32_t version;
    std::uint32_t instanceSize;
    ClassCreateFn create;
    ClassDestroyFn destroy;
    std::span<const InterfaceEntry> interfaces;
};

// The classes in the order every walk visits them: CRegister, then CLingo.
std::span<const ClassEntry> ClassTable();

// Visits each class that passes `filter` (null: every class), then each of
// its interfaces, in table order. Either visitor may be null. The first
// non-zero answer of a visitor ends the walk and is its answer; else 0.
MoaError WalkClassTable(const MoaId* filter, ClassVisitorFn classVisitor,
                        InterfaceVisitorFn interfaceVisitor, void* context);

// Contexts of the entry points' walks.
struct ClassInfoContext {
    std::int32_t count;       // records visited
    ClassInfoRecord* cursor;  // where the next record goes; null while counting
};
struct ClassFormContext {
    std::uint32_t* size;
    ClassCreateFn* create;
    ClassDestroyFn* destroy;
    bool found;
};
struct ClassInterfaceContext {
    const MoaId* interfaceId;
    InterfaceBuilderFn builder;  // null until the interface is found
};

// The visitors' logic, each taking the context above that fits.
MoaError VisitClassForm(std::uint32_t instanceSize, ClassCreateFn create, ClassDestroyFn destroy,
                        void* context);
MoaError VisitClassInterface(const MoaId* interfaceId, InterfaceBuilderFn builder, void* context);
MoaError VisitClassInfo(const MoaId* classId, std::int32_t classVersion, void* context);
MoaError VisitInterfaceInfo(const MoaId* classId, std::int32_t classVersion,
                            const MoaId* interfaceId, std::int32_t interfaceVersion, void* context);

// The entry points' logic.
// Hands the host a list of one record per class and interface, ended by a
// record of null IDs; the list is the host's. Stores null and answers
// ErrOutOfMemory when the allocator refuses.
MoaError GetClassInfo(HostAllocator* allocator, ClassInfoRecord** list);
// Writes nothing and answers ErrClassNotAvailable for a class of no entry.
MoaError GetClassForm(const MoaId* classId, std::uint32_t* size, ClassCreateFn* create,
                      ClassDestroyFn* destroy);
// Answers the builder's code, or ErrNoInterface with nothing written.
MoaError GetInterface(InstanceHeader* instance, const MoaId* classId, const MoaId* interfaceId,
                      InterfaceObject** out);
// 0 when no interface object lives, otherwise ErrStillInUse.
MoaError CanUnloadNow();
// 1 when all 16 bytes agree, else 0.
std::int32_t EqualId(const MoaId* a, const MoaId* b);

}  // namespace ferrodex::xtra
