// A host without checks: blocks keep their storage when freed, so the sizes a
// loop reuses cost no allocation after the first round.
#include "bench/minimal_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ferrodex::bench {

namespace {

// Gives a module the host interfaces it expects with as little work as possible, then creates its
// object and calls it directly. Values are a type and a 32-bit word: integers and symbols sit in
// the word, while strings and doubles sit in pooled blocks that the word names by handle. The
// module starts from the callback, which hands out the value and memory interfaces, and their
// functions all work on one shared Interfaces object. DirectObject::Load must succeed before Call,
// and the host must outlive the object.
struct Block {
    std::vector<char> storage;  // never shrinks
    std::uint32_t size = 0;
};

// Compares the whole id byte by byte; it also finds the null id that ends the class list.
bool SameId(const MoaId& a, const MoaId& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

}  // namespace

// The wrappers hold pointers back to this object, so it must stay at one address. MinimalHost
// keeps it on the heap for that reason.
struct MinimalHost::Interfaces {
    // Each interface object is the first member of its wrapper, so the
    // operations find the host again from the pointer they are given.
    struct ValueApiObject {
        HostValueApi api;
        Interfaces* owner;
    };
    struct MemoryApiObject {
        HostMemoryApi api;
        Interfaces* owner;
    };
    struct CallbackObject {
        HostCallback api;
        Interfaces* owner;
    };

    ValueApiObject valueApi;
    MemoryApiObject memoryApi;
    CallbackObject callback;
    // Needs no wrapper with an owner, because its operations use calloc and free and no host
    // state.
    HostAllocator allocator;
    // Growing this vector moves the Block objects but not the character buffers they own, so a
    // pointer given out by LockHandle or GetStringPtr survives the making of other blocks. A Block
    // reference does not, and must not be held across NewBlock.
    std::vector<Block> blocks;  // handle n is blocks[n - 1]
    std::vector<HostBlock> freeHandles;
    // A symbol's number is its index here, so entries are never removed or reordered.
    std::vector<std::string> symbols;

    static Interfaces& Of(HostValueApi* api) {
        return *reinterpret_cast<ValueApiObject*>(api)->owner;
    }
    static Interfaces& Of(HostMemoryApi* api) {
        return *reinterpret_cast<MemoryApiObject*>(api)->owner;
    }
    static Interfaces& Of(HostCallback* api) {
        return *reinterpret_cast<CallbackObject*>(api)->owner;
    }

    // Handles start at 1, so handle 1 is blocks[0] and 0 names no block. The caller must pass a
    // handle that came from NewBlock.
    Block& BlockOf(HostBlock handle) { return blocks[handle - 1]; }

    // Takes the most recently freed handle first, so a loop that frees and asks again gets the
    // same block. If a 64001-byte block comes back for a 3-byte string, its storage stays at 64001
    // and only size becomes 3. A reused block still holds its old bytes; it is not cleared.
    HostBlock NewBlock(std::uint32_t size) {
        HostBlock handle = 0;
        if (freeHandles.empty()) {
            blocks.emplace_back();
            handle = static_cast<HostBlock>(blocks.size());
        } else {
            handle = freeHandles.back();
            freeHandles.pop_back();
        }
        // Looked up only now, since emplace_back above may have moved the blocks.
        Block& block = BlockOf(handle);
        if (block.storage.size() < size) {
            block.storage.resize(size);
        }
        block.size = size;
        return handle;
    }

    // Only the handle goes back; the bytes stay allocated. A handle must be freed once per
    // NewBlock, or two later owners would be given the same block.
    void FreeBlock(HostBlock handle) { freeHandles.push_back(handle); }

    // The extra byte holds the closing zero and is counted in the block's size, so "OK" makes a
    // block of 3. GetString copies that zero along, and StringOf subtracts it again. The length is
    // explicit, so zero bytes inside the data are kept.
    HostValue NewString(const char* bytes, std::uint32_t length) {
        const HostBlock handle = NewBlock(length + 1);
        char* text = BlockOf(handle).storage.data();
        std::memcpy(text, bytes, length);
        text[length] = '\0';
        return {kHostTypeString, handle};
    }

    // A double takes 8 bytes and does not fit the 32-bit word, so it goes into a block and the
    // word carries the handle.
    HostValue NewFloat(double number) {
        const HostBlock handle = NewBlock(sizeof number);
        std::memcpy(BlockOf(handle).storage.data(), &number, sizeof number);
        return {kHostTypeFloat, handle};
    }

    // Setting the value to void makes a second release of the same variable do nothing. A copy
    // made earlier still names the freed block and must not be used or released.
    void ReleaseValue(HostValue& value) {
        if (value.type == kHostTypeString || value.type == kHostTypeFloat) {
            FreeBlock(value.word);
        }
        value = {kHostTypeVoid, 0};
    }
};

namespace {

using Interfaces = MinimalHost::Interfaces;

// The host owns its interface objects, so reference counts are not kept: each AddRef and Release
// answers 1 and destroys nothing.
std::uint32_t KeepAlive(void*) {
    return 1;
}

MoaError NoInterface(void*, const MoaId*, void** out) {
    *out = nullptr;
    return ErrNoInterface;
}

// ---- the value interface

MoaError ValueQuery(HostValueApi* self, const MoaId* id, void** out) {
    return NoInterface(self, id, out);
}
std::uint32_t ValueAddRef(HostValueApi* self) {
    return KeepAlive(self);
}
std::uint32_t ValueRelease(HostValueApi* self) {
    return KeepAlive(self);
}

MoaError ValueType(HostValueApi*, const HostValue* value, std::int32_t* type) {
    *type = value->type;
    return kMoaOk;
}

MoaError GetInteger(HostValueApi*, const HostValue* value, std::int32_t* out) {
    if (value->type != kHostTypeInteger) {
        return ErrHostBadValue;
    }
    *out = static_cast<std::int32_t>(value->word);
    return kMoaOk;
}

MoaError GetFloat(HostValueApi* self, const HostValue* value, double* out) {
    // An integer is refused rather than converted; reading its word as a handle would pick an
    // unrelated block.
    if (value->type != kHostTypeFloat) {
        return ErrHostBadValue;
    }
    std::memcpy(out, Interfaces::Of(self).BlockOf(value->word).storage.data(), sizeof *out);
    return kMoaOk;
}

MoaError GetString(HostValueApi* self, const HostValue* value, char* buffer,
                   std::int32_t bufferSize) {
    if (value->type != kHostTypeString) {
        return ErrHostBadValue;
    }
    const Block& block = Interfaces::Of(self).BlockOf(value->word);
    // The buffer must have room for the closing zero, so "OK" needs 3 bytes. The negative test
    // comes first because the cast would turn -1 into 4294967295. Nothing is copied when the
    // answer is too small.
    if (bufferSize < 0 || block.size > static_cast<std::uint32_t>(bufferSize)) {
        return ErrHostBufferTooSmall;
    }
    std::memcpy(buffer, block.storage.data(), block.size);
    return kMoaOk;
}

// Lends the block's own bytes without a copy, so the pointer holds only until the value is
// released. There is no lock to undo, which is why ReleaseStringPtr has no work.
MoaError GetStringPtr(HostValueApi* self, const HostValue* value, char** out) {
    if (value->type != kHostTypeString) {
        return ErrHostBadValue;
    }
    *out = Interfaces::Of(self).BlockOf(value->word).storage.data();
    return kMoaOk;
}

MoaError ReleaseStringPtr(HostValueApi*, const HostValue*) {
    return kMoaOk;
}

MoaError MakeInteger(HostValueApi*, std::int32_t number, HostValue* out) {
    *out = {kHostTypeInteger, static_cast<std::uint32_t>(number)};
    return kMoaOk;
}

MoaError MakeFloat(HostValueApi* self, double number, HostValue* out) {
    *out = Interfaces::Of(self).NewFloat(number);
    return kMoaOk;
}

MoaError MakeString(HostValueApi* self, const char* text, HostValue* out) {
    *out = Interfaces::Of(self).NewString(text, static_cast<std::uint32_t>(std::strlen(text)));
    return kMoaOk;
}

// The first distinct text gets 0, the next 1, and a repeated text gets its earlier number. The
// result of insert is kept because inserting may invalidate the old iterators.
MoaError StringToSymbol(HostValueApi* self, const char* text, std::int32_t* symbol) {
    std::vector<std::string>& symbols = Interfaces::Of(self).symbols;
    auto found = std::find(symbols.begin(), symbols.end(), text);
    if (found == symbols.end()) {
        found = symbols.insert(symbols.end(), text);
    }
    *symbol = static_cast<std::int32_t>(found - symbols.begin());
    return kMoaOk;
}

MoaError MakeSymbol(HostValueApi*, std::int32_t symbol, HostValue* out) {
    *out = {kHostTypeSymbol, static_cast<std::uint32_t>(symbol)};
    return kMoaOk;
}

MoaError ReleaseValue(HostValueApi* self, HostValue* value) {
    Interfaces::Of(self).ReleaseValue(*value);
    return kMoaOk;
}

// The functions are matched to the table by position alone, so their order must follow the fields
// of HostValueApiMethods.
const HostValueApiMethods kValueMethods = {
    ValueQuery, ValueAddRef, ValueRelease,   ValueType,        GetInteger,
    GetFloat,   GetString,   GetStringPtr,   ReleaseStringPtr, MakeInteger,
    MakeFloat,  MakeString,  StringToSymbol, MakeSymbol,       ReleaseValue};

// ---- the memory interface

MoaError MemoryQuery(HostMemoryApi* self, const MoaId* id, void** out) {
    return NoInterface(self, id, out);
}
std::uint32_t MemoryAddRef(HostMemoryApi* self) {
    return KeepAlive(self);
}
std::uint32_t MemoryRelease(HostMemoryApi* self) {
    return KeepAlive(self);
}

MoaError NewHandle(HostMemoryApi* self, std::uint32_t size, HostBlock* out) {
    *out = Interfaces::Of(self).NewBlock(size);
    return kMoaOk;
}

// Locking only hands out the address: a block's storage is resized only when it is reused after a
// free, so there is nothing to pin and UnlockHandle can be empty.
MoaError LockHandle(HostMemoryApi* self, HostBlock block, void** out) {
    *out = Interfaces::Of(self).BlockOf(block).storage.data();
    return kMoaOk;
}

MoaError UnlockHandle(HostMemoryApi*, HostBlock) {
    return kMoaOk;
}

MoaError FreeHandle(HostMemoryApi* self, HostBlock block) {
    Interfaces::Of(self).FreeBlock(block);
    return kMoaOk;
}

MoaError HandleSize(HostMemoryApi* self, HostBlock block, std::uint32_t* size) {
    *size = Interfaces::Of(self).BlockOf(block).size;
    return kMoaOk;
}

const HostMemoryApiMethods kMemoryMethods = {MemoryQuery, MemoryAddRef, MemoryRelease, NewHandle,
                                             LockHandle,  UnlockHandle, FreeHandle,    HandleSize};

// ---- the callback, the allocator and the instance's own operations

MoaError CallbackQuery(HostCallback* self, const MoaId* id, void** out) {
    Interfaces& host = Interfaces::Of(self);
    if (SameId(*id, moa_ids::kHostValueApi)) {
        *out = &host.valueApi.api;
        return kMoaOk;
    }
    if (SameId(*id, moa_ids::kHostMemoryApi)) {
        *out = &host.memoryApi.api;
        return kMoaOk;
    }
    return NoInterface(self, id, out);
}
std::uint32_t CallbackAddRef(HostCallback* self) {
    return KeepAlive(self);
}
std::uint32_t CallbackRelease(HostCallback* self) {
    return KeepAlive(self);
}

const HostCallbackMethods kCallbackMethods = {CallbackQuery, CallbackAddRef, CallbackRelease};

MoaError AllocatorQuery(HostAllocator* self, const MoaId* id, void** out) {
    return NoInterface(self, id, out);
}
std::uint32_t AllocatorAddRef(HostAllocator* self) {
    return KeepAlive(self);
}
std::uint32_t AllocatorRelease(HostAllocator* self) {
    return KeepAlive(self);
}
void* Alloc(HostAllocator*, std::uint32_t size) {
    return std::calloc(1, size);
}
void Free(HostAllocator*, void* block) {
    std::free(block);
}

const HostAllocatorMethods kAllocatorMethods = {AllocatorQuery, AllocatorAddRef, AllocatorRelease,
                                                Alloc, Free};

MoaError InstanceQuery(InstanceHeader* self, const MoaId* id, void** out) {
    return NoInterface(self, id, out);
}
std::uint32_t InstanceAddRef(InstanceHeader* self) {
    return KeepAlive(self);
}
std::uint32_t InstanceRelease(InstanceHeader* self) {
    return KeepAlive(self);
}

const InstanceMethods kInstanceMethods = {InstanceQuery, InstanceAddRef, InstanceRelease};

template <typename Fn>
Fn Lookup(void* library, const char* name, std::string& error) {
    void* symbol = dlsym(library, name);
    // Keeps the first name that was not found; later lookups do not overwrite it, and Load tests
    // error once after all three.
    if (symbol == nullptr && error.empty()) {
        error = std::string("no export ") + name;
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

MinimalHost::MinimalHost() : interfaces_(std::make_unique<Interfaces>()) {
    interfaces_->valueApi = {{&kValueMethods}, interfaces_.get()};
    interfaces_->memoryApi = {{&kMemoryMethods}, interfaces_.get()};
    interfaces_->callback = {{&kCallbackMethods}, interfaces_.get()};
    interfaces_->allocator = {&kAllocatorMethods};
}

// Defined here because destroying the Interfaces object needs its full type, which is declared
// above.
MinimalHost::~MinimalHost() = default;

HostValue MinimalHost::Integer(std::int32_t number) {
    return {kHostTypeInteger, static_cast<std::uint32_t>(number)};
}

HostValue MinimalHost::Float(double number) {
    return interfaces_->NewFloat(number);
}

HostValue MinimalHost::String(std::string_view bytes) {
    return interfaces_->NewString(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

HostValue MinimalHost::Object() {
    return {kHostTypeObject, 1};
}

// The view points into the value's block, so it is good only until the value is released. For "OK"
// the block size of 3 gives a view of 2.
std::string_view MinimalHost::StringOf(const HostValue& value) const {
    if (value.type != kHostTypeString) {
        return {};
    }
    const Block& block = interfaces_->BlockOf(value.word);
    return {block.storage.data(), block.size - 1};
}

void MinimalHost::Release(HostValue& value) {
    interfaces_->ReleaseValue(value);
}

std::unique_ptr<DirectObject> DirectObject::Load(const std::string& modulePath, MinimalHost& host,
                                                 std::string& error) {
    // Created first, so that on an early return its destructor undoes whatever has been stored in
    // it so far.
    std::unique_ptr<DirectObject> object(new DirectObject);
    // RTLD_NOW resolves the symbols at load, so no call in a timed loop pays for a first binding.
    object->library_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object->library_ == nullptr) {
        error = dlerror();
        return nullptr;
    }
    auto getClassInfo = Lookup<DllGetClassInfoFn>(object->library_, "DLLGETCLASSINFO", error);
    auto getClassForm = Lookup<DllGetClassFormFn>(object->library_, "DLLGETCLASSFORM", error);
    auto getInterface = Lookup<DllGetInterfaceFn>(object->library_, "DLLGETINTERFACE", error);
    if (!error.empty()) {
        return nullptr;
    }

    // The class that offers IMoaDrxLingo is the Lingo object's.
    HostAllocator* allocator = &host.interfaces_->allocator;
    ClassInfoRecord* list = nullptr;
    if (getClassInfo(allocator, &list) != kMoaOk || list == nullptr) {
        error = "DLLGETCLASSINFO failed";
        return nullptr;
    }
    MoaId lingoClass = moa_ids::kNull;
    // The list ends at a record whose class id is null. The id is copied out, because the list
    // itself is freed right after the loop.
    for (const ClassInfoRecord* record = list; !SameId(record->classId, moa_ids::kNull); ++record) {
        if (SameId(record->interfaceId, moa_ids::kIMoaDrxLingo)) {
            lingoClass = record->classId;
        }
    }
    allocator->methods->hostFree(allocator, list);
    if (SameId(lingoClass, moa_ids::kNull)) {
        error = "no class offers IMoaDrxLingo";
        return nullptr;
    }

    std::uint32_t size = 0;
    ClassCreateFn create = nullptr;
    if (getClassForm(&lingoClass, &size, &create, &object->destroy_) != kMoaOk) {
        error = "DLLGETCLASSFORM failed";
        return nullptr;
    }
    // The host supplies the memory, in the size the module reported and zeroed. The three header
    // fields must be filled before create runs, as create receives nothing but this pointer to
    // reach the host.
    auto* instance = static_cast<InstanceHeader*>(std::calloc(1, size));
    instance->objectMethods = &kInstanceMethods;
    instance->hostCallback = &host.interfaces_->callback.api;
    instance->allocator = allocator;
    if (create(instance) != kMoaOk) {
        // The instance is not yet stored in the object, so it is freed here and destroy_ is not
        // run on something that was never created.
        std::free(instance);
        error = "the CLingo create failed";
        return nullptr;
    }
    object->instance_ = instance;
    if (getInterface(instance, &lingoClass, &moa_ids::kIMoaDrxLingo, &object->drxLingo_) !=
            kMoaOk ||
        object->drxLingo_ == nullptr) {
        object->drxLingo_ = nullptr;
        error = "DLLGETINTERFACE failed for IMoaDrxLingo";
        return nullptr;
    }
    // Keeps the function pointer, so each timed call skips two table reads.
    object->call_ = static_cast<const IMoaDrxLingoMethods*>(object->drxLingo_->methods)->Call;
    return object;
}

// Runs in the reverse order of Load. The library is closed last, because Release and destroy_ are
// code inside it, and free matches the calloc in Load.
DirectObject::~DirectObject() {
    if (drxLingo_ != nullptr) {
        static_cast<const IMoaDrxLingoMethods*>(drxLingo_->methods)->Release(drxLingo_);
    }
    if (instance_ != nullptr) {
        destroy_(instance_);
        std::free(instance_);
    }
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

// Slot 0 holds the receiver and up to three arguments follow; further ones are not copied. For
// setFilePosition with 0, slot 1 is the integer 0 and slots 2 and 3 stay zero-initialised, while
// the record always reports four. The result starts as void, so a call that sets none fails the
// callers' checks. The caller owns the returned value and must release it.
HostValue DirectObject::Call(std::int32_t method, std::initializer_list<HostValue> args) {
    std::array<HostValue, 4> values{};
    values[0] = MinimalHost::Object();
    std::copy_n(args.begin(), std::min<std::size_t>(args.size(), values.size() - 1),
                values.begin() + 1);
    CallRecord record{
        method, {kHostTypeVoid, 0}, static_cast<std::int32_t>(values.size()), values.data()};
    call_(drxLingo_, &record);
    return record.result;
}

}  // namespace ferrodex::bench
