// The strict host's callback and interfaces, its class instances, and one
// Lingo call with the check of what the call left over.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/host_text.h"
#include "host/strict_host_state.h"

namespace ferrodex::host {

namespace {

using State = StrictHost::State;

}  // namespace

// ---------------------------------------------------------------- interfaces

MoaError State::Query(const MoaId* interfaceId, void** out, const char* who) {
    // Checked before either pointer is followed. The breach is recorded and nothing is written, as
    // out itself may be the null one.
    if (interfaceId == nullptr || out == nullptr) {
        Violation(std::string(who) + ": QueryInterface with a null argument");
        return ErrNoInterface;
    }
    if (SameId(*interfaceId, moa_ids::kHostValueApi)) {
        // Faulted both counts the query and uses up an injected fault, so it is asked once for
        // each query. It comes before the count goes up: a refused caller got no interface and
        // owes no release.
        if (Faulted(HostOp::kQueryValueApi)) {
            return ErrNoInterface;
        }
        ++valueRefs;
        *out = &valueObject.iface;
        return kMoaOk;
    }
    if (SameId(*interfaceId, moa_ids::kHostMemoryApi)) {
        if (Faulted(HostOp::kQueryMemoryApi)) {
            return ErrNoInterface;
        }
        ++memoryRefs;
        *out = &memoryObject.iface;
        return kMoaOk;
    }
    // Asking for an interface the host lacks is an ordinary question, so it adds no violation and
    // leaves *out as it was.
    return ErrNoInterface;
}

std::uint32_t State::AddRef(std::int32_t& refs) {
    ++refs;
    return static_cast<std::uint32_t>(refs);
}

// The count never drops below zero. A surplus release is recorded and answers 0 without
// subtracting, so the next AddRef takes the count from 0 to 1 again.
std::uint32_t State::ReleaseRef(std::int32_t& refs, const char* who) {
    if (refs <= 0) {
        Violation(std::string(who) + " released more often than it was referenced");
        return 0;
    }
    --refs;
    return static_cast<std::uint32_t>(refs);
}

namespace {

// ---------------------------------------------------------------- HostCallback

MoaError CallbackQuery(HostCallback* self, const MoaId* id, void** out) {
    return State::Of(self)->Query(id, out, "HostCallback");
}
std::uint32_t CallbackAddRef(HostCallback* self) {
    return State::AddRef(State::Of(self)->callbackRefs);
}
std::uint32_t CallbackRelease(HostCallback* self) {
    State* s = State::Of(self);
    return s->ReleaseRef(s->callbackRefs, "HostCallback");
}

// ---------------------------------------------------------------- the instance's own operations

// The instance's state, or null when the instance is not one of ours.
State* OfInstance(InstanceHeader* self) {
    if (self == nullptr) {
        return nullptr;
    }
    auto* s = static_cast<State*>(self->hostReserved1);
    // The map decides, not the field: a header copied to another address carries the same
    // hostReserved1 but is no key in instances.
    if (s == nullptr || s->instances.count(self) == 0) {
        return nullptr;
    }
    return s;
}

// Answers the code set by SetInstanceQueryAnswer for whatever id is asked, and never writes *out.
// A null argument adds a violation but does not change the answer.
MoaError InstanceQuery(InstanceHeader* self, const MoaId* id, void** out) {
    State* s = OfInstance(self);
    if (s == nullptr) {
        return ErrNoInterface;
    }
    ++s->instanceQueryCalls;
    if (id == nullptr || out == nullptr) {
        s->Violation("instance QueryInterface with a null argument");
    }
    return s->instanceQueryAnswer;
}
std::uint32_t InstanceAddRef(InstanceHeader* self) {
    State* s = OfInstance(self);
    if (s == nullptr) {
        return 0;
    }
    // at() cannot throw here, because OfInstance has just found the entry.
    return static_cast<std::uint32_t>(++s->instances.at(self).refCount);
}
std::uint32_t InstanceRelease(InstanceHeader* self) {
    State* s = OfInstance(self);
    if (s == nullptr) {
        return 0;
    }
    State::Instance& instance = s->instances.at(self);
    // The host holds one reference from NewInstance on, so going from 2 to 1 is fine and going
    // from 1 to 0 is a breach. The lowered count is kept, and FreeInstance will find it different
    // from 1.
    if (--instance.refCount < 1) {
        s->Violation(
            "instance released more often than referenced (the host's own "
            "reference was given back)");
    }
    // Clamped for the answer only: a count of -1 would otherwise turn into 4294967295.
    return static_cast<std::uint32_t>(std::max(instance.refCount, 0));
}

}  // namespace

// The entries are matched by position, so their order must follow the members of
// HostCallbackMethods.
const HostCallbackMethods State::kCallbackMethods = {
    &CallbackQuery,
    &CallbackAddRef,
    &CallbackRelease,
};
const InstanceMethods State::kInstanceMethods = {
    &InstanceQuery,
    &InstanceAddRef,
    &InstanceRelease,
};

// ---------------------------------------------------------------- StrictHost

HostCallback* StrictHost::callback() {
    // Handed out without counting a reference; callbackRefs holds only what was added through
    // AddRef.
    return &state_->callbackObject.iface;
}
HostValueApi* StrictHost::valueApi() {
    return &state_->valueObject.iface;
}

InstanceHeader* StrictHost::NewInstance(std::uint32_t size) {
    // Never less than the header, whose fields are written below even when the caller asks for a
    // smaller size.
    const std::uint32_t stored =
        std::max<std::uint32_t>(size, static_cast<std::uint32_t>(sizeof(InstanceHeader)));
    // The bytes start as zero, unlike those of the allocator's Alloc. The memory is not entered in
    // allocations, so it has to go back through FreeInstance; the allocator's Free would report it
    // as unknown.
    auto* instance = static_cast<InstanceHeader*>(std::calloc(1, stored));
    if (instance == nullptr) {
        return nullptr;
    }
    instance->objectMethods = &State::kInstanceMethods;
    instance->hostReserved1 = state_.get();
    instance->hostCallback = callback();
    instance->allocator = allocator();
    // The size is kept for FreeInstance to poison, and the 1 is the host's own reference.
    state_->instances.emplace(instance, State::Instance{stored, 1});
    return instance;
}

void StrictHost::FreeInstance(InstanceHeader* instance) {
    // The pointer is looked up before it is followed, so a null or already freed instance is
    // reported and its memory is not touched.
    auto it = state_->instances.find(instance);
    if (it == state_->instances.end()) {
        state_->Violation("FreeInstance: " + Hex(reinterpret_cast<std::uintptr_t>(instance)) +
                          " is not a live instance");
        return;
    }
    // A wrong count is only reported and the instance is freed all the same. One AddRef without
    // its Release shows here as 2.
    if (it->second.refCount != 1) {
        state_->Violation("FreeInstance: instance freed with reference count " +
                          std::to_string(it->second.refCount) + " instead of 1");
    }
    // The size comes from the map entry, so the entry can be erased only after this.
    std::memset(static_cast<void*>(instance), kPoisonByte, it->second.size);
    std::free(instance);
    state_->instances.erase(it);
}

std::int32_t StrictHost::InstanceRefCount(const InstanceHeader* instance) const {
    auto it = state_->instances.find(const_cast<InstanceHeader*>(instance));
    // -1 stands for an unknown instance, since 0 can be a real count after a surplus release.
    return it == state_->instances.end() ? -1 : it->second.refCount;
}

void StrictHost::SetInstanceQueryAnswer(MoaError code) {
    state_->instanceQueryAnswer = code;
}
int StrictHost::InstanceQueryCalls() const {
    return state_->instanceQueryCalls;
}

namespace {

// The string pointers and locks the call left taken: reported, and given
// back so that the blocks can be read and released.
[[gnu::cold, gnu::noinline]] void ReportHeld(State& s, const Site& site) {
    for (State::Block& block : s.blocks) {
        if (block.pointers != 0) {
            s.Violation(site.Text() + ": string pointer not released" +
                        (block.pointers > 1 ? " (" + std::to_string(block.pointers) + " times)"
                                            : std::string()));
            block.locks = std::max(block.locks - block.pointers, 0);
            block.pointers = 0;
        }
    }
    for (State::Block& block : s.blocks) {
        if (block.locks != 0) {
            s.Violation(site.Text() + ": block " + Hex(block.handle) + " left locked (" +
                        std::to_string(block.size) + " bytes)");
            block.locks = 0;
        }
    }
}

// The blocks the call made and nobody released, reported once and freed.
[[gnu::cold, gnu::noinline]] void ReportLeaks(State& s, const Site& site, HostBlock firstNew) {
    std::size_t leaked = 0;
    std::uint64_t leakedBytes = 0;
    for (const State::Block& block : s.blocks) {
        if (block.handle >= firstNew) {
            ++leaked;
            leakedBytes += block.size;
        }
    }
    s.Violation(site.Text() + ": " + Plural(leaked, "block") + " leaked (" +
                std::to_string(leakedBytes) + " bytes)");
    s.FreeBlocksFrom(firstNew);
}

}  // namespace

bool StrictHost::BeginCall(PreparedCall& call, InterfaceObject* drxLingo, std::int32_t methodNumber,
                           const ObjectRef* me, std::span<const Value> args, std::size_t minArgs) {
    // Without a lender every argument goes through Make, so the caller's values are left alone.
    return Begin(call, drxLingo, methodNumber, me, args, nullptr, minArgs);
}

bool StrictHost::BeginLendingCall(PreparedCall& call, InterfaceObject* drxLingo,
                                  std::int32_t methodNumber, const ObjectRef* me,
                                  std::span<Value> args, std::size_t minArgs) {
    // The same values are passed twice, once to read and once to lend from. The caller's strings
    // must stay alive and in place until EndCall returns, because blocks point back to them.
    return Begin(call, drxLingo, methodNumber, me, args, args.data(), minArgs);
}

bool StrictHost::Begin(PreparedCall& call, InterfaceObject* drxLingo, std::int32_t methodNumber,
                       const ObjectRef* me, std::span<const Value> args, Value* lender,
                       std::size_t minArgs) {
    State& s = *state_;
    if (drxLingo == nullptr || drxLingo->methods == nullptr) {
        s.Violation(Site::OfCall(methodNumber).Text() + ": no interface object to call");
        return false;
    }
    const auto* methods = static_cast<const IMoaDrxLingoMethods*>(drxLingo->methods);
    if (methods->Call == nullptr) {
        s.Violation(Site::OfCall(methodNumber).Text() + ": the interface has no Call operation");
        return false;
    }

    call.blocksBefore = s.blocks.size();
    std::vector<HostValue>& argValues = s.callArgs;
    argValues.clear();
    if (me != nullptr) {
        argValues.push_back(HostValue{kHostTypeObject, me->id});
    }
    // Borrowed only where nothing poisons or moves the block: the bytes are
    // the caller's.
    const bool lend = lender != nullptr && !s.Checking();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (const auto* number = std::get_if<std::int32_t>(&args[i])) {
            argValues.push_back(HostValue{kHostTypeInteger, static_cast<std::uint32_t>(*number)});
            continue;
        }
        auto* text = lend ? std::get_if<std::string>(&lender[i]) : nullptr;
        argValues.push_back(text != nullptr ? s.LendString(*text) : s.Make(args[i]));
    }
    argValues.resize(std::max(argValues.size(), minArgs), HostValue{kHostTypeVoid, 0});
    s.callOriginal.assign(argValues.begin(), argValues.end());
    call.firstNew = s.nextHandle;
    call.record = CallRecord{methodNumber, HostValue{kHostTypeVoid, 0},
                             static_cast<std::int32_t>(argValues.size()), argValues.data()};
    call.method = methodNumber;
    call.target = drxLingo;
    call.call = methods->Call;
    return true;
}

Value StrictHost::EndCall(PreparedCall& call, MoaError code) {
    State& s = *state_;
    s.lastCallCode = code;
    const std::int32_t methodNumber = call.method;
    const Site site = Site::OfCall(methodNumber);
    std::vector<HostValue>& argValues = s.callArgs;
    const std::vector<HostValue>& original = s.callOriginal;
    const std::size_t blocksBefore = call.blocksBefore;
    const HostBlock firstNew = call.firstNew;

    // Pointers and locks first: the result cannot be read or released
    // honestly while the Xtra still holds its storage.
    bool held = false;
    for (const State::Block& block : s.blocks) {
        held |= (block.pointers | block.locks) != 0;
    }
    if (held) [[unlikely]] {
        ReportHeld(s, site);
    }

    const Site result = Site::OfCall(methodNumber, Site::kResult);
    Value answer = s.TakeValue(call.record.result, result);
    for (std::size_t i = 0; i < argValues.size(); ++i) {
        const Site argument = Site::OfCall(methodNumber, static_cast<int>(i));
        if (argValues[i].type != original[i].type || argValues[i].word != original[i].word) {
            s.Violation(argument.Text() + ": overwritten by the call");
        }
        HostValue arg = original[i];
        if (arg.type != kHostTypeString && arg.type != kHostTypeFloat) {
            continue;  // holds nothing to release
        }
        if (s.FindBlock(arg.word) == nullptr) {
            s.Violation(argument.Text() + ": its storage was freed by the call");
            continue;
        }
        s.Release(arg, argument);
    }
    s.ReturnLentStrings();

    // Whatever the call made and nobody released is a leak; free it so that
    // it is reported once. Handles only grow: the call's blocks are a tail.
    if (!s.blocks.empty() && s.blocks.back().handle >= firstNew) [[unlikely]] {
        ReportLeaks(s, site, firstNew);
    }
    if (s.blocks.size() != blocksBefore) [[unlikely]] {
        s.Violation(site.Text() + ": " + std::to_string(blocksBefore) +
                    " blocks lived before the call, " + std::to_string(s.blocks.size()) +
                    " after it");
    }
    return answer;
}

MoaError StrictHost::LastCallCode() const {
    return state_->lastCallCode;
}

}  // namespace ferrodex::host
