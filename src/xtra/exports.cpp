// The exported names, each forwarding to the logic behind it.
#include "xtra/exports.h"

#include <cstddef>
#include <type_traits>

#include "lingo/clingo.h"
#include "xtra/class_table.h"
#include "xtra/interfaces.h"
#include "xtra/method_table.h"

namespace {

using ferrodex::lingo::CLingo;
using ferrodex::xtra::InterfaceKind;

// The host hands the class functions the instance by its header.
static_assert(std::is_standard_layout_v<CLingo>);
// Both asserts carry the cast in AsLingo: a pointer to the first member of a standard-layout
// object is also a pointer to the object. Moving header from the front of CLingo must fail here,
// not at run time.
static_assert(offsetof(CLingo, header) == 0);

// Valid only for an instance of the CLingo class. A CRegister instance is no larger than its
// header, so reading it as a CLingo would run past its end.
CLingo* AsLingo(InstanceHeader* instance) {
    return reinterpret_cast<CLingo*>(instance);
}

}  // namespace

extern "C" {

// ---- entry points

MoaError DLLGETCLASSINFO(HostAllocator* allocator, ClassInfoRecord** list) {
    return ferrodex::xtra::GetClassInfo(allocator, list);
}

MoaError DLLGETCLASSFORM(const MoaId* classId, std::uint32_t* size, ClassCreateFn* create,
                         ClassDestroyFn* destroy) {
    return ferrodex::xtra::GetClassForm(classId, size, create, destroy);
}

MoaError DLLGETINTERFACE(InstanceHeader* instance, const MoaId* classId, const MoaId* interfaceId,
                         InterfaceObject** out) {
    // The interface ID selects a row of the class table, and that row's builder, one of the
    // _BUILD_ functions below, makes the object.
    return ferrodex::xtra::GetInterface(instance, classId, interfaceId, out);
}

MoaError DLLCANUNLOADNOW() {
    return ferrodex::xtra::CanUnloadNow();
}

// The library offers no COM class objects.
MoaError DLLGETCLASSOBJECT(const void* /*classId*/, const void* /*interfaceId*/, void** /*out*/) {
    // Answers the same for every ID and leaves out unwritten.
    return ErrClassNotAvailable;
}

// The answer is a truth value, not a MoaError: 1 means equal and 0 different, so 0 must not be
// read as kMoaOk.
std::int32_t MOAEQUALID(const MoaId* a, const MoaId* b) {
    return ferrodex::xtra::EqualId(a, b);
}

// ---- classes

MoaError _MOACREATE_CREGISTER(InstanceHeader* /*instance*/) {
    // The class table gives this class the size of the bare header, so there are no fields of its
    // own to set up.
    return kMoaOk;
}
void _MOADESTROY_CREGISTER(InstanceHeader* /*instance*/) {}

// The memory behind instance must span the sizeof(CLingo) bytes that the class table reports
// through DLLGETCLASSFORM.
MoaError _MOACREATE_CLINGO(InstanceHeader* instance) {
    return ferrodex::lingo::MoaCreate_CLingo(AsLingo(instance));
}
void _MOADESTROY_CLINGO(InstanceHeader* instance) {
    ferrodex::lingo::MoaDestroy_CLingo(AsLingo(instance));
}

// ---- IMoaRegister

MoaError _CREGISTER_IMOAREGISTER_QI(InterfaceObject* self, const MoaId* interfaceId, void** out) {
    return ferrodex::xtra::QueryInterface(self, interfaceId, out);
}
std::uint32_t _CREGISTER_IMOAREGISTER_AR(InterfaceObject* self) {
    return ferrodex::xtra::AddRef(self);
}
std::uint32_t _CREGISTER_IMOAREGISTER_RL(InterfaceObject* self) {
    // Release is shared by the three interfaces, so each RL names the clean-up of its own. It has
    // to be the partner of the create function that the interface's builder passes to
    // BuildInterface.
    return ferrodex::xtra::Release(self, &_MOADESTROY_CREGISTER_IMOAREGISTER);
}
MoaError _CREGISTER_IMOAREGISTER_REGISTER(InterfaceObject* self, HostRegistry* registry,
                                          HostDict* xtraDict) {
    // Unlike the three operations above, which each interface has in its own copy, this one
    // belongs to IMoaRegister alone.
    return ferrodex::xtra::Register(self, registry, xtraDict);
}

// ---- IMoaInitFromDict

MoaError _CLINGO_IMOAINITFROMDICT_QI(InterfaceObject* self, const MoaId* interfaceId, void** out) {
    return ferrodex::xtra::QueryInterface(self, interfaceId, out);
}
std::uint32_t _CLINGO_IMOAINITFROMDICT_AR(InterfaceObject* self) {
    return ferrodex::xtra::AddRef(self);
}
std::uint32_t _CLINGO_IMOAINITFROMDICT_RL(InterfaceObject* self) {
    return ferrodex::xtra::Release(self, &_MOADESTROY_CLINGO_IMOAINITFROMDICT);
}
// The object needs nothing from the dictionary.
MoaError _CLINGO_IMOAINITFROMDICT_INITFROMDICT(InterfaceObject* /*self*/, HostDict* /*dict*/) {
    // Succeeds without looking at either argument, so an empty or null dictionary makes no
    // difference.
    return kMoaOk;
}

// ---- IMoaDrxLingo

MoaError _CLINGO_IMOADRXLINGO_QI(InterfaceObject* self, const MoaId* interfaceId, void** out) {
    return ferrodex::xtra::QueryInterface(self, interfaceId, out);
}
std::uint32_t _CLINGO_IMOADRXLINGO_AR(InterfaceObject* self) {
    return ferrodex::xtra::AddRef(self);
}
std::uint32_t _CLINGO_IMOADRXLINGO_RL(InterfaceObject* self) {
    return ferrodex::xtra::Release(self, &_MOADESTROY_CLINGO_IMOADRXLINGO);
}
// The one operation here that leads into the lingo code; the call record is passed on untouched
// and the answer comes back as it is.
MoaError _CLINGO_IMOADRXLINGO_CALL(InterfaceObject* self, CallRecord* call) {
    return ferrodex::lingo::Call(self, call);
}

// ---- builders

MoaError _BUILD_CREGISTER_IMOAREGISTER(InstanceHeader* instance, InterfaceObject** out) {
    // The kind must agree with the interface ID of the class table row that points at this
    // builder. A mismatch would compile, yet hand the host an object of another interface than the
    // one it asked for.
    return ferrodex::xtra::BuildInterface(InterfaceKind::kRegister, instance, out,
                                          &_MOACREATE_CREGISTER_IMOAREGISTER);
}
MoaError _BUILD_CLINGO_IMOAINITFROMDICT(InstanceHeader* instance, InterfaceObject** out) {
    return ferrodex::xtra::BuildInterface(InterfaceKind::kInitFromDict, instance, out,
                                          &_MOACREATE_CLINGO_IMOAINITFROMDICT);
}
MoaError _BUILD_CLINGO_IMOADRXLINGO(InstanceHeader* instance, InterfaceObject** out) {
    return ferrodex::xtra::BuildInterface(InterfaceKind::kDrxLingo, instance, out,
                                          &_MOACREATE_CLINGO_IMOADRXLINGO);
}

// ---- interface set-up and clean-up: no per-interface state

MoaError _MOACREATE_CREGISTER_IMOAREGISTER(InterfaceObject* /*self*/) {
    // Nothing to prepare, so this step cannot make a build fail. The empty pairs below exist
    // because BuildInterface and Release each take such a function.
    return kMoaOk;
}
void _MOADESTROY_CREGISTER_IMOAREGISTER(InterfaceObject* /*self*/) {}
MoaError _MOACREATE_CLINGO_IMOAINITFROMDICT(InterfaceObject* /*self*/) {
    return kMoaOk;
}
void _MOADESTROY_CLINGO_IMOAINITFROMDICT(InterfaceObject* /*self*/) {}
MoaError _MOACREATE_CLINGO_IMOADRXLINGO(InterfaceObject* /*self*/) {
    return kMoaOk;
}
void _MOADESTROY_CLINGO_IMOADRXLINGO(InterfaceObject* /*self*/) {}

// ---- visitors

MoaError _DLL_XTRAGETCLASSFORM(const MoaId* /*classId*/, std::int32_t /*classVersion*/,
                               std::uint32_t instanceSize, ClassCreateFn create,
                               ClassDestroyFn destroy, void* context) {
    // The walk's filter has already settled which class this is, so ID and version are dropped.
    // The context must be a ClassFormContext, as GetClassForm passes; the cast behind it checks
    // nothing.
    return ferrodex::xtra::VisitClassForm(instanceSize, create, destroy, context);
}

MoaError _DLL_XTRAGETCLASSINTERFACE(const MoaId* /*classId*/, std::int32_t /*classVersion*/,
                                    const MoaId* interfaceId, std::int32_t /*interfaceVersion*/,
                                    InterfaceBuilderFn builder, void* context) {
    // The version is dropped, so an interface is found by its ID alone, whatever version the table
    // gives. Expects a ClassInterfaceContext.
    return ferrodex::xtra::VisitClassInterface(interfaceId, builder, context);
}

// Used together with _DLL_XTRAGCIINFO in one walk. Both get the same ClassInfoContext, so a
// class's own record comes directly before those of its interfaces.
MoaError _DLL_XTRAGCFINFO(const MoaId* classId, std::int32_t classVersion,
                          std::uint32_t /*instanceSize*/, ClassCreateFn /*create*/,
                          ClassDestroyFn /*destroy*/, void* context) {
    return ferrodex::xtra::VisitClassInfo(classId, classVersion, context);
}

MoaError _DLL_XTRAGCIINFO(const MoaId* classId, std::int32_t classVersion, const MoaId* interfaceId,
                          std::int32_t interfaceVersion, InterfaceBuilderFn /*builder*/,
                          void* context) {
    // The builder has no place in a ClassInfoRecord; the host gets at it through DLLGETINTERFACE.
    return ferrodex::xtra::VisitInterfaceInfo(classId, classVersion, interfaceId, interfaceVersion,
                                              context);
}

// ---- the platform's

std::int32_t WEP(std::int32_t /*exitType*/) {
    // Reports success for every exit type; nothing is released here.
    return 1;
}
std::int32_t ___EXPORTEDSTUB() {
    return 0;
}

}  // extern "C"
