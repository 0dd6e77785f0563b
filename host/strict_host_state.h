// The strict host's inner state, shared by the files that implement it:
// values (strict_host_values.cpp), memory (strict_host_memory.cpp),
// instances and calls (strict_host_calls.cpp) and the audit of faults and
// violations (strict_host_audit.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/strict_host.h"

namespace ferrodex::host {

// Freed memory is overwritten with this, fresh memory with kFreshByte, so a
// read through a stale or uninitialised pointer shows as wrong data.
inline constexpr unsigned char kPoisonByte = 0xDD;
inline constexpr unsigned char kFreshByte = 0xCD;
// Handles start well away from small integers and are never reused.
inline constexpr HostBlock kFirstHandle = 0x1000;
// Larger requests answer "out of memory", as a real host's would.
inline constexpr std::uint32_t kMaxBlockSize = 64u * 1024u * 1024u;
inline constexpr std::size_t kOpCount = static_cast<std::size_t>(HostOp::kAlloc) + 1;

// "void", "integer", ... for messages.
std::string TypeName(std::int32_t type);

// Where a finding is made: a host operation, or a call's method, its result
// or one of its arguments. Formatted only when there is a finding to report.
struct Site {
    static constexpr int kCall = -1;
    static constexpr int kResult = -2;

    Site(const char* operation) : op(operation) {}  // NOLINT: a name reads as its site
    static Site OfCall(std::int32_t method, int part = kCall) {
        Site site(nullptr);
        site.method = method;
        site.part = part;
        return site;
    }
    std::string Text() const;

    const char* op;
    std::int32_t method = 0;
    int part = kCall;  // kCall, kResult, or the argument's index
};

// Storage for block bytes: a string's heap room, so that a string value's
// bytes can become the call's answer without a copy (the block's zero byte
// is the last character). Its room is never small enough to sit inside the
// string object itself, so the bytes stay where they are when the block
// moves within the table.
using Buffer = std::string;
inline constexpr std::size_t kMinBufferRoom = 32;

// Freed buffers kept for the sizes a script asks for again, so that a loop
// of bulk transfers reuses its blocks instead of going to the heap (and the
// heap to the kernel) on every call. Bounded in count and bytes.
class BufferPool {
public:
    static constexpr std::size_t kMaxBuffers = StrictHost::kMaxHeldBuffers;
    static constexpr std::size_t kMaxBytes = 4u << 20;

    // A buffer with room for at least `room` bytes, reused (old bytes and
    // all) when a kept one has room enough and not much more.
    Buffer Take(std::size_t room, bool reuse);
    // Keeps the buffer for reuse when it may and the bounds allow, else
    // frees it.
    void Give(Buffer&& buffer, bool reuse);
    std::size_t Held() const { return free_.size(); }

private:
    std::vector<Buffer> free_;
    std::size_t heldBytes_ = 0;
};

// Cells of a fixed size for the short values most calls make and free (a
// short string, a float): taken and given back in constant time, each at an
// address of its own, so that its bytes stay where they are when the block
// moves within the table. Cells live as long as the pool.
class CellPool {
public:
    static constexpr std::size_t kCellBytes = 32;

    unsigned char* Take() {
        if (free_.empty()) [[unlikely]] {
            Grow();
        }
        unsigned char* cell = free_.back();
        free_.pop_back();
        return cell;
    }
    void Give(unsigned char* cell) { free_.push_back(cell); }

private:
    void Grow();

    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    std::vector<unsigned char*> free_;
};

struct StrictHost::State {
    struct Block {
        HostBlock handle = 0;
        // The bytes: a cell of the cell pool when `cell` is set (a short
        // value made under constant-cost checks), else `storage`'s.
        unsigned char* cell = nullptr;
        Buffer storage;
        std::uint32_t size = 0;
        std::int32_t locks = 0;
        std::int32_t pointers = 0;  // string pointers taken and not released
        bool ofValue = false;       // holds a string's or a float's storage
        // A string lent by a call's argument: `storage` is its bytes without
        // a zero byte of their own (the string's terminator ends the block),
        // and they go back to `lender` when the block is freed.
        std::string* lender = nullptr;
        unsigned char* data() {
            return cell != nullptr ? cell : reinterpret_cast<unsigned char*>(storage.data());
        }
        const unsigned char* data() const {
            return cell != nullptr ? cell : reinterpret_cast<const unsigned char*>(storage.data());
        }
    };
    struct Fault {
        int skip = 0;
        int times = 0;  // < 0: every call from then on
    };
    struct Instance {
        std::uint32_t size = 0;
        std::int32_t refCount = 1;
    };

    // Interface objects: the host's part first, so the host finds its state
    // from the pointer it is called with.
    struct ValueApiObject {
        HostValueApi iface;
        State* state;
    };
    struct MemoryApiObject {
        HostMemoryApi iface;
        State* state;
    };
    struct CallbackObject {
        HostCallback iface;
        State* state;
    };
    struct AllocatorObject {
        HostAllocator iface;
        State* state;
    };

    ValueApiObject valueObject{{&kValueMethods}, this};
    MemoryApiObject memoryObject{{&kMemoryMethods}, this};
    CallbackObject callbackObject{{&kCallbackMethods}, this};
    AllocatorObject allocatorObject{{&kAllocatorMethods}, this};

    explicit State(HostChecks checking);

    HostChecks checks;
    // Live blocks in handle order; handles only grow, so a new block goes at
    // the end and those made during a call are a tail.
    std::vector<Block> blocks;
    HostBlock nextHandle = kFirstHandle;
    BufferPool pool;
    CellPool cells;
    // A call's argument values and a copy to check them against, kept so
    // that a call allocates nothing for them.
    std::vector<HostValue> callArgs;
    std::vector<HostValue> callOriginal;
    std::vector<std::string> symbolNames;  // symbol n is symbolNames[n - 1]
    std::map<std::string, std::int32_t> symbolsByLowerName;
    std::map<void*, std::uint32_t> allocations;
    std::map<InstanceHeader*, Instance> instances;

    std::int32_t valueRefs = 0;
    std::int32_t memoryRefs = 0;
    std::int32_t callbackRefs = 0;
    std::int32_t allocatorRefs = 0;

    MoaError instanceQueryAnswer = ErrNoInterface;
    int instanceQueryCalls = 0;
    MoaError lastCallCode = kMoaOk;
    std::size_t lentBlocks = 0;  // blocks holding a lent string

    std::array<Fault, kOpCount> faults{};
    std::array<int, kOpCount> calls{};
    std::vector<std::string> violations;

    static const HostValueApiMethods kValueMethods;       // strict_host_values.cpp
    static const HostMemoryApiMethods kMemoryMethods;     // strict_host_memory.cpp
    static const HostAllocatorMethods kAllocatorMethods;  // strict_host_memory.cpp
    static const HostCallbackMethods kCallbackMethods;    // strict_host_calls.cpp
    static const InstanceMethods kInstanceMethods;        // strict_host_calls.cpp

    ~State();

    static State* Of(HostValueApi* self) { return reinterpret_cast<ValueApiObject*>(self)->state; }
    static State* Of(HostMemoryApi* self) {
        return reinterpret_cast<MemoryApiObject*>(self)->state;
    }
    static State* Of(HostCallback* self) { return reinterpret_cast<CallbackObject*>(self)->state; }
    static State* Of(HostAllocator* self) {
        return reinterpret_cast<AllocatorObject*>(self)->state;
    }

    // ---- audit (inline: every host operation passes through them)
    void Violation(std::string message) { violations.push_back(std::move(message)); }
    // Counts the call and tells whether an injected fault makes it fail.
    bool Faulted(HostOp op) {
        const auto index = static_cast<std::size_t>(op);
        ++calls[index];
        Fault& fault = faults[index];
        if (fault.times == 0) {
            return false;
        }
        if (fault.skip > 0) {
            --fault.skip;
            return false;
        }
        if (fault.times > 0) {
            --fault.times;
        }
        return true;
    }
    // A null argument from the Xtra is a breach; true when all are present.
    [[gnu::always_inline]] bool Present(const char* op,
                                        std::initializer_list<const void*> pointers) {
        for (const void* pointer : pointers) {
            if (pointer == nullptr) [[unlikely]] {
                NullArgument(op);
                return false;
            }
        }
        return true;
    }
    [[gnu::cold, gnu::noinline]] void NullArgument(const char* op) {
        Violation(std::string(op) + ": null argument");
    }
    // The check every operation of the value interface opens with: its
    // arguments present (else ErrHostBadValue), then an injected fault
    // (`faultCode`). Answers 0 when the operation may go on.
    [[gnu::always_inline]] MoaError Enter(HostOp op, const char* name,
                                          std::initializer_list<const void*> pointers,
                                          MoaError faultCode) {
        if (!Present(name, pointers)) {
            return ErrHostBadValue;
        }
        return Faulted(op) ? faultCode : kMoaOk;
    }

    // ---- memory
    bool Checking() const { return checks == HostChecks::kFull; }
    // Overwrites the block's bytes with kPoisonByte, when checking.
    void Poison(Block& block) const;
    // Invalidates Block pointers: blocks may move in `blocks`. The block
    // holds `storage`, which holds its bytes (at least one).
    HostBlock NewBlock(Buffer&& storage, bool ofValue);
    // A block of `size` bytes of no particular content.
    HostBlock NewBlock(std::uint32_t size, bool ofValue);
    // A value's block holding `length` bytes, and a zero byte after them
    // when `terminated`: in a cell when one holds them and nothing poisons
    // or moves blocks, else in storage of its own.
    HostBlock NewValueBlock(const void* bytes, std::size_t length, bool terminated);
    Block* FindBlock(HostBlock handle);
    // The block named by a handle the Xtra passed, or null with a violation.
    Block* KnownBlock(HostBlock handle, const char* op);
    void FreeBlock(HostBlock handle);
    void FreeBlock(Block& block);
    // Gives up the block's storage: back to its lender, or poisoned and kept
    // for reuse.
    void Retire(Block& block);
    // Frees every block from `handle` on.
    void FreeBlocksFrom(HostBlock handle);
    // When checking, a movable block really moves once nothing holds it
    // locked, so a pointer kept past its unlock points into poisoned memory.
    void MoveBlock(Block& block);
    void Unlock(Block& block);

    // ---- values
    HostValue MakeString(const char* bytes, std::size_t length);
    // The string of the zero-terminated `text` (hostMakeString).
    HostValue MakeCString(const char* text);
    // The live block whose bytes hold `bytes`, or null.
    const Block* BlockHolding(const void* bytes) const;
    HostValue MakeFloat(double number);
    // A string value over `text`'s own bytes, given back when it is released
    // (a short text is copied: its bytes sit inside the string object).
    HostValue LendString(std::string& text);
    // Gives every lent string still held by a block back as a copy, the
    // block keeping bytes of its own: the end of a call that broke the
    // contract.
    void ReturnLentStrings();
    std::int32_t Intern(const std::string& name);
    bool KnownSymbol(std::int32_t number) const;
    // The storage of a string or float value, or null (with a violation
    // naming `where`) when the value does not hold a live value block.
    Block* ValueBlock(const HostValue& value, const Site& where);
    HostValue Make(const Value& value);
    Value Read(const HostValue& value, const Site& where);
    // Frees what the value holds and leaves it void; false (with a
    // violation) when the value cannot be released as it stands.
    bool Release(HostValue& value, const Site& where);
    // Read and Release in one: a string too long for a string object's own
    // room hands its storage over to the answer instead of being copied.
    Value TakeValue(HostValue& value, const Site& where);

    // ---- interfaces
    // Hands out one reference to a host interface, or answers ErrNoInterface
    // and writes nothing.
    MoaError Query(const MoaId* interfaceId, void** out, const char* who);
    static std::uint32_t AddRef(std::int32_t& refs);
    std::uint32_t ReleaseRef(std::int32_t& refs, const char* who);
};

}  // namespace ferrodex::host
