// The names the module exports, exactly as the host looks them up. The
// class table and the interface method tables point at these, so what the
// host is handed is what it could find by name.
#pragma once

#include <cstdint>

#include "moa/host_contract.h"

// Everything else in the module stays hidden. PE images have no symbol
// visibility: there the names are exported (and the .def file fixes their
// spelling), which also keeps link-time optimisation from dropping them.
#ifdef _WIN32
#define FERRODEX_EXPORT __declspec(dllexport)
#else
#define FERRODEX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// A builder makes one interface object of an instance.
using InterfaceBuilderFn = MoaError (*)(InstanceHeader* instance, InterfaceObject** out);
// Per-interface set-up and clean-up, called by builders and by the last RL.
using InterfaceCreateFn = MoaError (*)(InterfaceObject* self);
using InterfaceDestroyFn = void (*)(InterfaceObject* self);

// Visitors of the class table walk; a non-zero answer ends the walk.
using ClassVisitorFn = MoaError (*)(const MoaId* classId, std::int32_t classVersion,
                                    std::uint32_t instanceSize, ClassCreateFn create,
                                    ClassDestroyFn destroy, void* context);
using InterfaceVisitorFn = MoaError (*)(const MoaId* classId, std::int32_t classVersion,
                                        const MoaId* interfaceId, std::int32_t interfaceVersion,
                                        InterfaceBuilderFn builder, void* context);

// ---- entry points the host calls by name
FERRODEX_EXPORT MoaError DLLGETCLASSINFO(HostAllocator* allocator, ClassInfoRecord** list);
FERRODEX_EXPORT MoaError DLLGETCLASSFORM(const MoaId* classId, std::uint32_t* size,
                                         ClassCreateFn* create, ClassDestroyFn* destroy);
FERRODEX_EXPORT MoaError DLLGETINTERFACE(InstanceHeader* instance, const MoaId* classId,
                                         const MoaId* interfaceId, InterfaceObject** out);
FERRODEX_EXPORT MoaError DLLCANUNLOADNOW();
FERRODEX_EXPORT MoaError DLLGETCLASSOBJECT(const void* classId, const void* interfaceId,
                                           void** out);
FERRODEX_EXPORT std::int32_t MOAEQUALID(const MoaId* a, const MoaId* b);

// ---- class create and destroy functions
FERRODEX_EXPORT MoaError _MOACREATE_CREGISTER(InstanceHeader* instance);
FERRODEX_EXPORT void _MOADESTROY_CREGISTER(InstanceHeader* instance);
FERRODEX_EXPORT MoaError _MOACREATE_CLINGO(InstanceHeader* instance);
FERRODEX_EXPORT void _MOADESTROY_CLINGO(InstanceHeader* instance);

// ---- interface operations
FERRODEX_EXPORT MoaError _CREGISTER_IMOAREGISTER_QI(InterfaceObject* self, const MoaId* interfaceId,
                                                    void** out);
FERRODEX_EXPORT std::uint32_t _CREGISTER_IMOAREGISTER_AR(InterfaceObject* self);
FERRODEX_EXPORT std::uint32_t _CREGISTER_IMOAREGISTER_RL(InterfaceObject* self);
FERRODEX_EXPORT MoaError _CREGISTER_IMOAREGISTER_REGISTER(InterfaceObject* self,
                                                          HostRegistry* registry,
                                                          HostDict* xtraDict);

FERRODEX_EXPORT MoaError _CLINGO_IMOAINITFROMDICT_QI(InterfaceObject* self,
                                                     const MoaId* interfaceId, void** out);
FERRODEX_EXPORT std::uint32_t _CLINGO_IMOAINITFROMDICT_AR(InterfaceObject* self);
FERRODEX_EXPORT std::uint32_t _CLINGO_IMOAINITFROMDICT_RL(InterfaceObject* self);
FERRODEX_EXPORT MoaError _CLINGO_IMOAINITFROMDICT_INITFROMDICT(InterfaceObject* self,
                                                               HostDict* dict);

FERRODEX_EXPORT MoaError _CLINGO_IMOADRXLINGO_QI(InterfaceObject* self, const MoaId* interfaceId,
                                                 void** out);
FERRODEX_EXPORT std::uint32_t _CLINGO_IMOADRXLINGO_AR(InterfaceObject* self);
FERRODEX_EXPORT std::uint32_t _CLINGO_IMOADRXLINGO_RL(InterfaceObject* self);
FERRODEX_EXPORT MoaError _CLINGO_IMOADRXLINGO_CALL(InterfaceObject* self, CallRecord* call);

// ---- interface builders
FERRODEX_EXPORT MoaError _BUILD_CREGISTER_IMOAREGISTER(InstanceHeader* instance,
                                                       InterfaceObject** out);
FERRODEX_EXPORT MoaError _BUILD_CLINGO_IMOAINITFROMDICT(InstanceHeader* instance,
                                                        InterfaceObject** out);
FERRODEX_EXPORT MoaError _BUILD_CLINGO_IMOADRXLINGO(InstanceHeader* instance,
                                                    InterfaceObject** out);

// ---- interface create and destroy functions
FERRODEX_EXPORT MoaError _MOACREATE_CREGISTER_IMOAREGISTER(InterfaceObject* self);
FERRODEX_EXPORT void _MOADESTROY_CREGISTER_IMOAREGISTER(InterfaceObject* self);
FERRODEX_EXPORT MoaError _MOACREATE_CLINGO_IMOAINITFROMDICT(InterfaceObject* self);
FERRODEX_EXPORT void _MOADESTROY_CLINGO_IMOAINITFROMDICT(InterfaceObject* self);
FERRODEX_EXPORT MoaError _MOACREATE_CLINGO_IMOADRXLINGO(InterfaceObject* self);
FERRODEX_EXPORT void _MOADESTROY_CLINGO_IMOADRXLINGO(InterfaceObject* self);

// ---- visitors of the class table walk
FERRODEX_EXPORT MoaError _DLL_XTRAGETCLASSFORM(const MoaId* classId, std::int32_t classVersion,
                                               std::uint32_t instanceSize, ClassCreateFn create,
                                               ClassDestroyFn destroy, void* context);
FERRODEX_EXPORT MoaError _DLL_XTRAGETCLASSINTERFACE(const MoaId* classId, std::int32_t classVersion,
                                                    const MoaId* interfaceId,
                                                    std::int32_t interfaceVersion,
                                                    InterfaceBuilderFn builder, void* context);
FERRODEX_EXPORT MoaError _DLL_XTRAGCFINFO(const MoaId* classId, std::int32_t classVersion,
                                          std::uint32_t instanceSize, ClassCreateFn create,
                                          ClassDestroyFn destroy, void* context);
FERRODEX_EXPORT MoaError _DLL_XTRAGCIINFO(const MoaId* classId, std::int32_t classVersion,
                                          const MoaId* interfaceId, std::int32_t interfaceVersion,
                                          InterfaceBuilderFn builder, void* context);

// ---- the platform's: library exit procedure and a run-time entry
FERRODEX_EXPORT std::int32_t WEP(std::int32_t exitType);
FERRODEX_EXPORT std::int32_t ___EXPORTEDSTUB();

}  // extern "C"
