// The emulated host: plays the authoring host for tests and the script
// runner. It hands out the value and memory interfaces, the callback, the
// allocator and class instances, and it is strict, as a debugging host is:
// every breach of the contract (a string pointer not released, a block left
// locked or leaked, an interface released too often or not at all) is
// recorded as a violation with a message saying what was left over.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "moa/host_contract.h"

namespace ferrodex::host {

// Script-side values, owned by the host's own code (not blocks).
struct Void {
    friend bool operator==(const Void&, const Void&) = default;
};
struct Symbol {
    std::string name;
    friend bool operator==(const Symbol&, const Symbol&) = default;
};
struct ObjectRef {
    std::uint32_t id;
    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};
// A string is a byte string: any bytes, zero bytes included.
using Value = std::variant<Void, std::int32_t, double, std::string, Symbol, ObjectRef>;

// Readable form for test messages: 12, 1.5, "text", #sym, <Void>, <object 3>.
std::string Describe(const Value& value);

// Host operations that a test can make fail.
enum class HostOp {
    kQueryValueApi,   // the callback's query for HostValueApi
    kQueryMemoryApi,  // the callback's query for HostMemoryApi
    kValueType,
    kGetInteger,
    kGetFloat,
    kGetString,
    kGetStringPtr,
    kMakeInteger,
    kMakeFloat,
    kMakeString,
    kStringToSymbol,
    kMakeSymbol,
    kNewHandle,
    kLockHandle,
    kAlloc,  // HostAllocator::hostAlloc
};

// How much the host checks. Both find and report every breach it counts:
// references, string pointers, locks, blocks, allocations and instances.
enum class HostChecks {
    // Constant cost per operation: the counting alone, blocks kept for
    // reuse, short strings and floats in fixed cells of their own. The
    // default, for running scripts.
    kAccounting,
    // Also what costs time in proportion to the data, as a debugging
    // allocator does: fresh memory filled with a pattern, freed memory
    // poisoned, and a block moved to a new address when its last lock goes,
    // so a stale pointer reads wrong bytes. What the test suites run.
    kFull,
};

class StrictHost {
public:
    explicit StrictHost(HostChecks checks = HostChecks::kAccounting);
    ~StrictHost();
    StrictHost(const StrictHost&) = delete;
    StrictHost& operator=(const StrictHost&) = delete;

    HostCallback* callback();
    HostAllocator* allocator();

    // Switches the checks for what is made from now on.
    void SetChecks(HostChecks checks);
    HostChecks Checks() const;

    // ---- values
    // A new host value (strings and floats get a block of their own).
    HostValue MakeValue(const Value& value);
    // The script-side value a host value holds; a breach if it is malformed.
    Value ReadValue(const HostValue& value);
    // Frees what the value holds and leaves it void.
    void ReleaseValue(HostValue& value);

    // ---- instances
    // Allocates `size` zeroed bytes, fills the header (objectMethods,
    // hostCallback, allocator) and gives the host's one reference.
    InstanceHeader* NewInstance(std::uint32_t size);
    // Frees an instance made by NewInstance.
    void FreeInstance(InstanceHeader* instance);
    // The instance's reference count (1 after NewInstance).
    std::int32_t InstanceRefCount(const InstanceHeader* instance) const;
    // How often the instance's own QI was called, and what it answers
    // (default ErrNoInterface, writing nothing).
    void SetInstanceQueryAnswer(MoaError code);
    int InstanceQueryCalls() const;

    // ---- calls
    // One Lingo call through an IMoaDrxLingo interface object: builds the
    // argument list (padded with void to at least minArgs values), a call
    // record with a void result, calls Call, reads the answer, releases the
    // result and the arguments, and checks that the call left nothing over
    // (string pointers, locked blocks, blocks). Answers the call's result.
    // Nothing is allocated or formatted for the call itself unless there is a
    // breach to report; what the values hold takes blocks, kept for reuse.
    Value Call(InterfaceObject* drxLingo, std::int32_t methodNumber, const std::vector<Value>& args,
               std::size_t minArgs = 0);
    // The same with `me` as argument 0, before `args`.
    Value Call(InterfaceObject* drxLingo, std::int32_t methodNumber, const ObjectRef& me,
               const std::vector<Value>& args, std::size_t minArgs = 0);
    // The same (`me` may be null), lending the bytes of the long strings in
    // `args` to the call instead of copying them, under kAccounting: each
    // string's own storage is the block the module reads, and it is back in
    // its value, unchanged, when the call returns. Under kFull the strings
    // are copied, as Call does, so that poisoning and moving touch only the
    // host's blocks.
    Value CallLending(InterfaceObject* drxLingo, std::int32_t methodNumber, const ObjectRef* me,
                      std::span<Value> args, std::size_t minArgs = 0);
    // What the last Call's Call operation returned.
    MoaError LastCallCode() const;

    // A call in two halves, for a caller that makes the module's Call in its
    // own frame (what a call costs after a system call grows with the frames
    // live during it): BeginCall builds the arguments and the record and
    // answers false, with a violation, when there is nothing to call; the
    // caller then calls `call.call(call.target, &call.record)` and hands its
    // code to EndCall, which checks and answers as Call does. Call,
    // CallLending and the module loader are these halves.
    struct PreparedCall {
        CallRecord record{};
        InterfaceObject* target = nullptr;
        MoaError (*call)(InterfaceObject* self, CallRecord* record) = nullptr;
        std::int32_t method = 0;  // as asked: the module may write to the record
        std::size_t blocksBefore = 0;
        HostBlock firstNew = 0;
    };
    bool BeginCall(PreparedCall& call, InterfaceObject* drxLingo, std::int32_t methodNumber,
                   const ObjectRef* me, std::span<const Value> args, std::size_t minArgs);
    // BeginCall for CallLending: `args` lend their long strings' bytes.
    bool BeginLendingCall(PreparedCall& call, InterfaceObject* drxLingo, std::int32_t methodNumber,
                          const ObjectRef* me, std::span<Value> args, std::size_t minArgs);
    Value EndCall(PreparedCall& call, MoaError code);

    // ---- fault injection
    // Makes operation `op` fail `times` times after `skip` successful calls
    // (times < 0: from then on). Clears with ClearFaults.
    void Fail(HostOp op, int skip = 0, int times = 1);
    void ClearFaults();
    // How often an operation was called since construction.
    int CallsOf(HostOp op) const;

    // ---- checks
    // Breaches recorded so far, and clears them.
    std::vector<std::string> TakeViolations();
    bool HasViolations() const;
    // Records a breach found by host code built on this host (the module
    // loader's checks).
    void AddViolation(std::string message);
    // Adds the end-of-session checks: each host interface handed out released
    // exactly once, no block left, no instance left. Then answers and clears
    // every violation.
    std::vector<std::string> Finish();

    std::size_t LiveBlocks() const;
    // Freed block storage kept for reuse (always 0 under HostChecks::kFull),
    // at most kMaxHeldBuffers.
    std::size_t HeldBuffers() const;
    static constexpr std::size_t kMaxHeldBuffers = 16;
    std::size_t LiveAllocations() const;  // from hostAlloc, not yet freed
    std::int32_t ValueApiRefs() const;    // references handed out, not yet released
    std::int32_t MemoryApiRefs() const;

    // The memory interface's own view of a block, for tests of the host.
    HostMemoryApi* memoryApi();
    HostValueApi* valueApi();

    struct State;

private:
    bool Begin(PreparedCall& call, InterfaceObject* drxLingo, std::int32_t methodNumber,
               const ObjectRef* me, std::span<const Value> args, Value* lender,
               std::size_t minArgs);

    std::unique_ptr<State> state_;
};

// The halves joined here, in the caller's frame.
inline Value StrictHost::Call(InterfaceObject* drxLingo, std::int32_t methodNumber,
                              const std::vector<Value>& args, std::size_t minArgs) {
    PreparedCall call;
    if (!BeginCall(call, drxLingo, methodNumber, nullptr, args, minArgs)) {
        return Void{};
    }
    return EndCall(call, call.call(call.target, &call.record));
}

inline Value StrictHost::Call(InterfaceObject* drxLingo, std::int32_t methodNumber,
                              const ObjectRef& me, const std::vector<Value>& args,
                              std::size_t minArgs) {
    PreparedCall call;
    if (!BeginCall(call, drxLingo, methodNumber, &me, args, minArgs)) {
        return Void{};
    }
    return EndCall(call, call.call(call.target, &call.record));
}

inline Value StrictHost::CallLending(InterfaceObject* drxLingo, std::int32_t methodNumber,
                                     const ObjectRef* me, std::span<Value> args,
                                     std::size_t minArgs) {
    PreparedCall call;
    if (!BeginLendingCall(call, drxLingo, methodNumber, me, args, minArgs)) {
        return Void{};
    }
    return EndCall(call, call.call(call.target, &call.record));
}

}  // namespace ferrodex::host
