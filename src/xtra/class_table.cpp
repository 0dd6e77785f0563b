// The class table, its walk and the entry points built on it.
#include "xtra/class_table.h"

#include <cstring>

#include "lingo/clingo.h"
#include "xtra/interfaces.h"

namespace ferrodex::xtra {
namespace {

// Each interface array has static storage and stands before kClasses, whose entries hold spans
// over it; a new class needs its array here first.
constexpr InterfaceEntry kRegisterInterfaces[] = {
    {&moa_ids::kIMoaRegister, kInterfaceVersion, &_BUILD_CREGISTER_IMOAREGISTER},
};

// GetInterface takes the first entry whose ID matches, so listing an ID twice in one class would
// leave the second builder unreachable.
constexpr InterfaceEntry kLingoInterfaces[] = {
    {&moa_ids::kIMoaInitFromDict, kInterfaceVersion, &_BUILD_CLINGO_IMOAINITFROMDICT},
    {&moa_ids::kIMoaDrxLingo, kInterfaceVersion, &_BUILD_CLINGO_IMOADRXLINGO},
};

// CRegister has no state beyond the host's header.
constexpr ClassEntry kClasses[] = {
    {&kClassIdCRegister, kClassVersion, sizeof(InstanceHeader), &_MOACREATE_CREGISTER,
     &_MOADESTROY_CREGISTER, kRegisterInterfaces},
    {&kClassIdCLingo, kClassVersion, sizeof(lingo::CLingo), &_MOACREATE_CLINGO, &_MOADESTROY_CLINGO,
     kLingoInterfaces},
};

}  // namespace

std::span<const ClassEntry> ClassTable() {
    return kClasses;
}

// With no filter and both visitors set, the present table gives five calls: CRegister, its one
// interface, CLingo, its two interfaces.
MoaError WalkClassTable(const MoaId* filter, ClassVisitorFn classVisitor,
                        InterfaceVisitorFn interfaceVisitor, void* context) {
    for (const ClassEntry& entry : kClasses) {
        // Compares the IDs' bytes, not their addresses, so the host may pass its own copy of an
        // ID.
        if (filter != nullptr && EqualId(filter, entry.id) == 0) {
            continue;
        }
        if (classVisitor != nullptr) {
            const MoaError answer = classVisitor(entry.id, entry.version, entry.instanceSize,
                                                 entry.create, entry.destroy, context);
            // Non-zero need not mean failure: the lookup visitors answer 1 to say that they are
            // done. The callers in this file therefore drop the walk's answer and read the context
            // instead.
            if (answer != kMoaOk) {
                return answer;
            }
        }
        if (interfaceVisitor != nullptr) {
            for (const InterfaceEntry& iface : entry.interfaces) {
                const MoaError answer = interfaceVisitor(entry.id, entry.version, iface.id,
                                                         iface.version, iface.builder, context);
                if (answer != kMoaOk) {
                    return answer;
                }
            }
        }
    }
    return kMoaOk;
}

MoaError VisitClassForm(std::uint32_t instanceSize, ClassCreateFn create, ClassDestroyFn destroy,
                        void* context) {
    auto& form = *static_cast<ClassFormContext*>(context);
    *form.size = instanceSize;
    *form.create = create;
    *form.destroy = destroy;
    // GetClassForm learns of a hit from this flag alone; without it a filled form would still be
    // answered with ErrClassNotAvailable.
    form.found = true;
    return 1;  // the first class that passes the filter answers
}

// Only notes the builder. GetInterface runs it after the walk, so the builder's own code reaches
// the host and is not mistaken for a visitor's stop signal.
MoaError VisitClassInterface(const MoaId* interfaceId, InterfaceBuilderFn builder, void* context) {
    auto& wanted = *static_cast<ClassInterfaceContext*>(context);
    if (EqualId(interfaceId, wanted.interfaceId) == 0) {
        return kMoaOk;
    }
    wanted.builder = builder;
    return 1;
}

// The class itself is listed as one more record, under the IClassFactory ID. Sharing
// VisitInterfaceInfo keeps counting and writing the same for both kinds of record.
MoaError VisitClassInfo(const MoaId* classId, std::int32_t classVersion, void* context) {
    return VisitInterfaceInfo(classId, classVersion, &moa_ids::kIClassFactory, kClassFactoryVersion,
                              context);
}

MoaError VisitInterfaceInfo(const MoaId* classId, std::int32_t classVersion,
                            const MoaId* interfaceId, std::int32_t interfaceVersion,
                            void* context) {
    auto& info = *static_cast<ClassInfoContext*>(context);
    // Counts in the writing pass too, ending at 10 for five records; the list's size has been
    // taken by then.
    ++info.count;
    if (info.cursor != nullptr) {
        info.cursor->classId = *classId;
        info.cursor->classVersion = classVersion;
        info.cursor->interfaceId = *interfaceId;
        info.cursor->interfaceVersion = interfaceVersion;
        ++info.cursor;
    }
    return kMoaOk;
}

// Walks the table twice with the same visitors, first to count and then to write, so the records
// always fit. Five records and the closing one make a list of six.
MoaError GetClassInfo(HostAllocator* allocator, ClassInfoRecord** list) {
    ClassInfoContext info{0, nullptr};
    WalkClassTable(nullptr, &_DLL_XTRAGCFINFO, &_DLL_XTRAGCIINFO, &info);
    const auto bytes = static_cast<std::uint32_t>((static_cast<std::uint32_t>(info.count) + 1u) *
                                                  sizeof(ClassInfoRecord));
    *list = static_cast<ClassInfoRecord*>(allocator->methods->hostAlloc(allocator, bytes));
    if (*list == nullptr) {
        return ErrOutOfMemory;
    }
    // A non-null cursor switches the visitors from counting to writing. It moves on with each
    // record while *list keeps the start.
    info.cursor = *list;
    WalkClassTable(nullptr, &_DLL_XTRAGCFINFO, &_DLL_XTRAGCIINFO, &info);
    // The closing record: null IDs; its numbers stay as the host gave them.
    info.cursor->classId = moa_ids::kNull;
    info.cursor->interfaceId = moa_ids::kNull;
    return kMoaOk;
}

// The visitor writes straight through the caller's pointers. A null classId filters nothing, so
// the first class, CRegister, would answer.
MoaError GetClassForm(const MoaId* classId, std::uint32_t* size, ClassCreateFn* create,
                      ClassDestroyFn* destroy) {
    ClassFormContext form{size, create, destroy, false};
    WalkClassTable(classId, &_DLL_XTRAGETCLASSFORM, nullptr, &form);
    return form.found ? kMoaOk : ErrClassNotAvailable;
}

MoaError GetInterface(InstanceHeader* instance, const MoaId* classId, const MoaId* interfaceId,
                      InterfaceObject** out) {
    ClassInterfaceContext wanted{interfaceId, nullptr};
    WalkClassTable(classId, nullptr, &_DLL_XTRAGETCLASSINTERFACE, &wanted);
    // Still null when the class is unknown or when it lacks the interface; both cases get the same
    // answer.
    if (wanted.builder == nullptr) {
        return ErrNoInterface;
    }
    return wanted.builder(instance, out);
}

MoaError CanUnloadNow() {
    return LiveInterfaceCount() == 0 ? kMoaOk : ErrStillInUse;
}

std::int32_t EqualId(const MoaId* a, const MoaId* b) {
    // Word by word, first to last, stopping at the first difference.
    for (std::size_t offset = 0; offset < sizeof(MoaId); offset += sizeof(std::uint32_t)) {
        std::uint32_t wordA = 0;
        std::uint32_t wordB = 0;
        // Copied because a byte array need not be aligned for a 32-bit read. Byte order does not
        // matter, as the words are only tested for equality. CRegister's and CLingo's IDs share
        // their first word and part at the second.
        std::memcpy(&wordA, a->bytes + offset, sizeof wordA);
        std::memcpy(&wordB, b->bytes + offset, sizeof wordB);
        if (wordA != wordB) {
            return 0;
        }
    }
    return 1;
}

}  // namespace ferrodex::xtra
