// The contract between the Xtra and its host: error codes, IDs, values, call
// records, instance headers and the host's interfaces, as tables of operation
// pointers. The Xtra and the emulated host both include this header and
// nothing else of each other.
//
// Every operation returns a 32-bit error code (0 for success) and hands its
// results back through out-parameters, except where a comment says otherwise.
// Nothing here throws.
#pragma once

#include <cstdint>

extern "C" {

// ---------------------------------------------------------------- codes

using MoaError = std::int32_t;

inline constexpr MoaError kMoaOk = 0;
inline constexpr MoaError ErrOutOfMemory = static_cast<MoaError>(0x80040002u);
inline constexpr MoaError ErrStillInUse = static_cast<MoaError>(0x80040003u);
inline constexpr MoaError ErrNoInterface = static_cast<MoaError>(0x80040004u);
inline constexpr MoaError ErrClassNotAvailable = static_cast<MoaError>(0x80040005u);
inline constexpr MoaError ErrFileOp = static_cast<MoaError>(0x80040014u);
// Host-side refusals (a value of the wrong kind, a text that does not fit).
inline constexpr MoaError ErrHostBadValue = static_cast<MoaError>(0x80040100u);
inline constexpr MoaError ErrHostBufferTooSmall = static_cast<MoaError>(0x80040101u);

// ---------------------------------------------------------------- IDs

// A 16-byte class or interface ID. Two IDs are equal when all 16 bytes are.
struct MoaId {
    std::uint8_t bytes[16];
};
static_assert(sizeof(MoaId) == 16);

// ---------------------------------------------------------------- values

// A host value: a type code and one 32-bit word. For a string the word is the
// memory block that holds the text and a zero byte; for a float, a block that
// holds the binary64; for an integer, the integer's bits; for a symbol, its
// symbol number. Values belong to the host; the Xtra copies them and hands
// them to HostValueApi.
struct HostValue {
    std::int32_t type;
    std::uint32_t word;
};
static_assert(sizeof(HostValue) == 8);

inline constexpr std::int32_t kHostTypeVoid = 0;
inline constexpr std::int32_t kHostTypeInteger = 1;
inline constexpr std::int32_t kHostTypeSymbol = 2;
inline constexpr std::int32_t kHostTypeString = 3;
inline constexpr std::int32_t kHostTypeFloat = 4;
inline constexpr std::int32_t kHostTypeObject = 5;

// A movable memory block of the host, named by a 32-bit handle; 0 is none.
using HostBlock = std::uint32_t;

// The host's record of one Lingo call. The Xtra reads methodNumber and args
// and writes result; argCount is the host's and the Xtra never consults it.
// The record and every value in it are the host's and live for one Call.
struct CallRecord {
    std::int32_t methodNumber;
    HostValue result;
    std::int32_t argCount;
    HostValue* args;
};

// ---------------------------------------------------------------- interfaces

// Every interface is an object whose first field points to its table of
// operations; the first three operations are query, add reference and
// release. Add reference and release answer the new reference count.
// Ownership, for every interface below: a successful query writes an
// interface that carries one new reference, which the receiver gives back
// with exactly one Release; AddRef adds one more that needs its own Release;
// after its last Release the receiver must not use the pointer. Pointers
// passed into an operation stay the caller's and are not kept past it
// unless the operation says so.

struct HostUnknown;
struct HostUnknownMethods {
    MoaError (*QueryInterface)(HostUnknown* self, const MoaId* interfaceId, void** out);
    std::uint32_t (*AddRef)(HostUnknown* self);
    std::uint32_t (*Release)(HostUnknown* self);
};
struct HostUnknown {
    const HostUnknownMethods* methods;
};

// The host value interface. Ownership: every value made here belongs to
// whoever stores it; the Xtra stores new values only into CallRecord::result,
// which the host releases after the call.
struct HostValueApi;
struct HostValueApiMethods {
    MoaError (*QueryInterface)(HostValueApi* self, const MoaId* interfaceId, void** out);
    std::uint32_t (*AddRef)(HostValueApi* self);
    std::uint32_t (*Release)(HostValueApi* self);

    // Reads the value's type; the value stays its owner's.
    MoaError (*hostValueType)(HostValueApi* self, const HostValue* value, std::int32_t* type);
    // Fails unless the value is an integer. Reads the value, which stays its
    // owner's, and writes only *out.
    MoaError (*hostGetInteger)(HostValueApi* self, const HostValue* value, std::int32_t* out);
    // Fails unless the value is a float; an integer is refused. The value
    // stays its owner's; the number is copied to *out.
    MoaError (*hostGetFloat)(HostValueApi* self, const HostValue* value, double* out);
    // Copies the text and its zero byte into buffer; fails when the value is
    // not a string or the text with its zero byte exceeds bufferSize. The
    // buffer is the caller's; the value keeps its own text.
    MoaError (*hostGetString)(HostValueApi* self, const HostValue* value, char* buffer,
                              std::int32_t bufferSize);
    // A writable pointer into the string's own storage (text and zero byte).
    // The storage stays the host's; the pointer is valid until
    // hostReleaseStringPtr on the same value, and the value must not be
    // released while it is taken.
    MoaError (*hostGetStringPtr)(HostValueApi* self, const HostValue* value, char** out);
    // Ends the use of the pointer that hostGetStringPtr gave for this value;
    // the pointer must not be used afterwards.
    MoaError (*hostReleaseStringPtr)(HostValueApi* self, const HostValue* value);
    // A new integer value in *out; it holds no storage, so nothing leaks if
    // it is overwritten, but it is released like any value.
    MoaError (*hostMakeInteger)(HostValueApi* self, std::int32_t number, HostValue* out);
    // A new float value in *out, holding storage of its own that belongs to
    // whoever stores the value until it is released.
    MoaError (*hostMakeFloat)(HostValueApi* self, double number, HostValue* out);
    // A new string of exactly strlen(text) bytes in *out, a copy: the text
    // stays the caller's, and the new value belongs to whoever stores it
    // until it is released.
    MoaError (*hostMakeString)(HostValueApi* self, const char* text, HostValue* out);
    // The symbol number of a name; the text stays the caller's and the
    // number stays valid as long as the host lives.
    MoaError (*hostStringToSymbol)(HostValueApi* self, const char* text, std::int32_t* symbol);
    // A new symbol value of a number from hostStringToSymbol, in *out; it
    // holds no storage.
    MoaError (*hostMakeSymbol)(HostValueApi* self, std::int32_t symbol, HostValue* out);
    // Releases what the value holds and leaves it void; copies of the value
    // and pointers into its storage are dead from then on.
    MoaError (*hostReleaseValue)(HostValueApi* self, HostValue* value);
};
struct HostValueApi {
    const HostValueApiMethods* methods;
};

// The host memory interface: movable blocks named by handles.
struct HostMemoryApi;
struct HostMemoryApiMethods {
    MoaError (*QueryInterface)(HostMemoryApi* self, const MoaId* interfaceId, void** out);
    std::uint32_t (*AddRef)(HostMemoryApi* self);
    std::uint32_t (*Release)(HostMemoryApi* self);

    // A new block that belongs to the caller until its hostFreeHandle.
    // Fails with ErrOutOfMemory and writes 0 when memory is short.
    MoaError (*hostNewHandle)(HostMemoryApi* self, std::uint32_t size, HostBlock* out);
    // A pointer to the block's bytes, which stay the host's. The pointer
    // stays valid until the matching hostUnlockHandle; the block may move
    // once no lock holds it.
    MoaError (*hostLockHandle)(HostMemoryApi* self, HostBlock block, void** out);
    // Ends one lock; the pointer that lock gave must not be used afterwards.
    MoaError (*hostUnlockHandle)(HostMemoryApi* self, HostBlock block);
    // Frees a block of the caller's, which must be unlocked; the handle is
    // dead afterwards. A value's storage is released with its value instead.
    MoaError (*hostFreeHandle)(HostMemoryApi* self, HostBlock block);
    // The block's size; nothing changes hands.
    MoaError (*hostHandleSize)(HostMemoryApi* self, HostBlock block, std::uint32_t* size);
};
struct HostMemoryApi {
    const HostMemoryApiMethods* methods;
};

// The host's callback object: answers queries for HostValueApi and
// HostMemoryApi. Each interface it hands out carries one reference, which the
// receiver gives back with the interface's Release.
struct HostCallback;
struct HostCallbackMethods {
    MoaError (*QueryInterface)(HostCallback* self, const MoaId* interfaceId, void** out);
    std::uint32_t (*AddRef)(HostCallback* self);
    std::uint32_t (*Release)(HostCallback* self);
};
struct HostCallback {
    const HostCallbackMethods* methods;
};

// The allocator of a class instance, from which the Xtra takes its interface
// objects. hostAlloc answers null when memory is short.
struct HostAllocator;
struct HostAllocatorMethods {
    MoaError (*QueryInterface)(HostAllocator* self, const MoaId* interfaceId, void** out);
    std::uint32_t (*AddRef)(HostAllocator* self);
    std::uint32_t (*Release)(HostAllocator* self);

    // A block that belongs to the caller until it hands it to hostFree of
    // the same allocator (or, for a list handed to the host, the host does).
    void* (*hostAlloc)(HostAllocator* self, std::uint32_t size);
    // Gives back a block from hostAlloc; the pointer is dead afterwards.
    void (*hostFree)(HostAllocator* self, void* block);
};
struct HostAllocator {
    const HostAllocatorMethods* methods;
};

// ---------------------------------------------------------------- instances

struct InstanceHeader;

// The instance's own operations, the host's. Called with the instance itself.
// The instance is the host's: the host frees it after the class's destroy.
// QueryInterface hands out what the host decides; AddRef takes a reference
// on the instance that its holder gives back with one Release.
struct InstanceMethods {
    MoaError (*QueryInterface)(InstanceHeader* self, const MoaId* interfaceId, void** out);
    std::uint32_t (*AddRef)(InstanceHeader* self);
    std::uint32_t (*Release)(InstanceHeader* self);
};

// The host's standard object header, six fields, filled by the host before it
// calls the class's create function. On the 16-bit platform each field is 32
// bits; here they are pointer-sized. The Xtra uses three of them.
struct InstanceHeader {
    const InstanceMethods* objectMethods;  // the host's, for QI, AR, RL
    void* hostReserved1;
    HostCallback* hostCallback;
    HostAllocator* allocator;
    void* hostReserved4;
    void* hostReserved5;
};

// Create runs on an instance the host allocated and filled; whatever it
// takes (interfaces from the callback) the instance owns until destroy,
// which gives it all back before the host frees the instance.
using ClassCreateFn = MoaError (*)(InstanceHeader* instance);
using ClassDestroyFn = void (*)(InstanceHeader* instance);

// An interface object handed out by the Xtra. The host calls through
// `methods`; `owner` leads to the class instance. The Xtra allocates it from
// the instance's allocator and it lives until its last Release, which frees
// it; it holds references on its instance for that long.
struct InterfaceObject {
    const void* methods;
    InstanceHeader* owner;
    std::int32_t refCount;
};

// Common first three entries of every interface object's method table.
using InterfaceQueryFn = MoaError (*)(InterfaceObject* self, const MoaId* interfaceId, void** out);
using InterfaceAddRefFn = std::uint32_t (*)(InterfaceObject* self);
using InterfaceReleaseFn = std::uint32_t (*)(InterfaceObject* self);

// ---------------------------------------------------------------- registration

// The host's dictionary for one library; opaque to the Xtra.
struct HostDict;

// A registry entry's dictionary.
struct HostEntryDict;
struct HostEntryDictMethods {
    MoaError (*QueryInterface)(HostEntryDict* self, const MoaId* interfaceId, void** out);
    std::uint32_t (*AddRef)(HostEntryDict* self);
    std::uint32_t (*Release)(HostEntryDict* self);

    // Stores `data` under `key`. With size 0 the host keeps the pointer
    // itself, not a copy: the data must stay in place and unchanged for as
    // long as the module is loaded. The key is copied.
    MoaError (*hostDictPut)(HostEntryDict* self, std::int32_t type, const void* data,
                            std::int32_t size, const char* key);
};
struct HostEntryDict {
    const HostEntryDictMethods* methods;
};

// The host's registry, lent to Register for the length of the call. The
// entry dictionary it hands out stays the host's: the receiver keeps no
// reference and does not release it, and uses it only during Register.
struct HostRegistry;
struct HostRegistryMethods {
    MoaError (*QueryInterface)(HostRegistry* self, const MoaId* interfaceId, void** out);
    std::uint32_t (*AddRef)(HostRegistry* self);
    std::uint32_t (*Release)(HostRegistry* self);

    MoaError (*hostAddRegistryEntry)(HostRegistry* self, HostDict* xtraDict, const MoaId* classId,
                                     const MoaId* interfaceId, HostEntryDict** entry);
};
struct HostRegistry {
    const HostRegistryMethods* methods;
};

// ---------------------------------------------------------------- the Xtra's interfaces

struct IMoaRegisterMethods {
    InterfaceQueryFn QueryInterface;
    InterfaceAddRefFn AddRef;
    InterfaceReleaseFn Release;
    // The registry and the library's dictionary are lent for the call only.
    MoaError (*Register)(InterfaceObject* self, HostRegistry* registry, HostDict* xtraDict);
};

struct IMoaInitFromDictMethods {
    InterfaceQueryFn QueryInterface;
    InterfaceAddRefFn AddRef;
    InterfaceReleaseFn Release;
    // The dictionary is the host's, lent for the call only.
    MoaError (*InitFromDict)(InterfaceObject* self, HostDict* dict);
};

struct IMoaDrxLingoMethods {
    InterfaceQueryFn QueryInterface;
    InterfaceAddRefFn AddRef;
    InterfaceReleaseFn Release;
    // The record, its arguments and its incoming result are the host's,
    // lent for the call; the value the Xtra stores in `result` passes to the
    // host, which releases it (and the arguments) after the call.
    MoaError (*Call)(InterfaceObject* self, CallRecord* call);
};

// One record of the class info list: 40 bytes, numbers in the platform's order.
struct ClassInfoRecord {
    MoaId classId;
    std::int32_t classVersion;
    MoaId interfaceId;
    std::int32_t interfaceVersion;
};
static_assert(sizeof(ClassInfoRecord) == 40);

// Signatures of the library's entry points, as the host looks them up by name.
// The class info list comes from `allocator` and belongs to the host once
// handed over, which gives it back with hostFree.
using DllGetClassInfoFn = MoaError (*)(HostAllocator* allocator, ClassInfoRecord** list);
using DllGetClassFormFn = MoaError (*)(const MoaId* classId, std::uint32_t* size,
                                       ClassCreateFn* create, ClassDestroyFn* destroy);
// The interface object written to *out carries one reference, the caller's.
using DllGetInterfaceFn = MoaError (*)(InstanceHeader* instance, const MoaId* classId,
                                       const MoaId* interfaceId, InterfaceObject** out);
using DllCanUnloadNowFn = MoaError (*)();
using DllGetClassObjectFn = MoaError (*)(const void* classId, const void* interfaceId, void** out);
using MoaEqualIdFn = std::int32_t (*)(const MoaId* a, const MoaId* b);

}  // extern "C"

// The IDs both sides agree on. The host owns the IDs of its own interfaces and
// of the interfaces it asks the Xtra for; IClassFactory's is COM's.
namespace moa_ids {
// {00000001-0000-0000-C000-000000000046}, COM's IClassFactory.
inline constexpr MoaId kIClassFactory = {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr MoaId kNull = {{0}};
// Host interfaces handed out by the callback.
inline constexpr MoaId kHostValueApi = {{0x4D, 0x4F, 0x41, 0x56, 0x61, 0x6C, 0x75, 0x65, 0x41, 0x70,
                                         0x69, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr MoaId kHostMemoryApi = {{0x4D, 0x4F, 0x41, 0x4D, 0x65, 0x6D, 0x6F, 0x72, 0x79,
                                          0x41, 0x70, 0x69, 0x00, 0x00, 0x00, 0x01}};
// Interfaces the host asks the Xtra's classes for.
inline constexpr MoaId kIMoaRegister = {{0x4D, 0x4F, 0x41, 0x52, 0x65, 0x67, 0x69, 0x73, 0x74, 0x65,
                                         0x72, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr MoaId kIMoaInitFromDict = {{0x4D, 0x4F, 0x41, 0x49, 0x6E, 0x69, 0x74, 0x44, 0x69,
                                             0x63, 0x74, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr MoaId kIMoaDrxLingo = {{0x4D, 0x4F, 0x41, 0x44, 0x72, 0x78, 0x4C, 0x69, 0x6E, 0x67,
                                         0x6F, 0x00, 0x00, 0x00, 0x00, 0x01}};
}  // namespace moa_ids

// The type number under which the method table text is published.
inline constexpr std::int32_t kMsgTableType = 9;
