// The strict host's audit: injected faults, the check of arguments, the
// violations found, and the end-of-session account.
#include <cstdlib>
#include <cstring>

#include "host/host_text.h"
#include "host/strict_host_state.h"

namespace ferrodex::host {

namespace {

using State = StrictHost::State;

}  // namespace

StrictHost::StrictHost(HostChecks checks) : state_(std::make_unique<State>(checks)) {}
StrictHost::~StrictHost() = default;

void StrictHost::SetChecks(HostChecks checks) {
    state_->checks = checks;
}
HostChecks StrictHost::Checks() const {
    return state_->checks;
}

// Room for the blocks and arguments of ordinary calls, so that they do not
// grow during one.
State::State(HostChecks checking) : checks(checking) {
    blocks.reserve(64);
    callArgs.reserve(16);
    callOriginal.reserve(16);
}

// Frees what is still held at destruction without recording a violation. After Finish, with
// nothing made since, the three containers are empty and the loops do nothing.
State::~State() {
    for (Block& block : blocks) {
        Poison(block);
    }
    for (auto& [pointer, size] : allocations) {
        std::memset(pointer, kPoisonByte, size);
        std::free(pointer);
    }
    for (auto& [instance, record] : instances) {
        std::memset(static_cast<void*>(instance), kPoisonByte, record.size);
        std::free(instance);
    }
}

// ---------------------------------------------------------------- StrictHost

void StrictHost::Fail(HostOp op, int skip, int times) {
    // There is one slot per operation, so a second Fail for the same op replaces the first. With
    // skip 2 and times 1, two calls succeed, the third fails and later ones succeed again.
    state_->faults[static_cast<std::size_t>(op)] = State::Fault{skip, times};
}

void StrictHost::ClearFaults() {
    // Only the faults are reset; the counts that CallsOf answers keep running.
    state_->faults.fill(State::Fault{});
}

int StrictHost::CallsOf(HostOp op) const {
    return state_->calls[static_cast<std::size_t>(op)];
}

bool StrictHost::HasViolations() const {
    return !state_->violations.empty();
}

std::vector<std::string> StrictHost::TakeViolations() {
    std::vector<std::string> taken;
    taken.swap(state_->violations);
    return taken;
}

void StrictHost::AddViolation(std::string message) {
    state_->Violation(std::move(message));
}

// Each section reports what is left and then resets it, so a second Finish does not report the
// same leftovers again. Blocks, allocations and instances still alive are gone afterwards, and
// pointers to them must not be used.
std::vector<std::string> StrictHost::Finish() {
    State& s = *state_;
    auto references = [&s](std::int32_t& refs, const char* who) {
        if (refs > 0) {
            s.Violation(std::string(who) + ": " +
                        Plural(static_cast<std::size_t>(refs), "reference") + " never released");
        }
        // Zeroed whether or not it was reported.
        refs = 0;
    };
    references(s.valueRefs, "HostValueApi");
    references(s.memoryRefs, "HostMemoryApi");
    references(s.callbackRefs, "HostCallback");
    references(s.allocatorRefs, "HostAllocator");

    // Runs before the blocks are cleared below, because the record of outstanding string pointers
    // lives in each block. A block adds one if its count is not zero, whatever the number.
    std::size_t taken = 0;
    for (State::Block& block : s.blocks) {
        taken += block.pointers != 0 ? 1 : 0;
        block.pointers = 0;
    }
    if (taken != 0) {
        s.Violation(Plural(taken, "string pointer") + " never released");
    }
    if (!s.blocks.empty()) {
        std::uint64_t bytes = 0;
        for (State::Block& block : s.blocks) {
            bytes += block.size;
            s.Poison(block);
        }
        // The message is built before the clear, since it reads the container's size. Blocks of 10
        // and 6 bytes give a count of 2 and a total of 16 bytes.
        s.Violation(Plural(s.blocks.size(), "block") + " left (" + std::to_string(bytes) +
                    " bytes)");
        s.blocks.clear();
    }
    if (!s.allocations.empty()) {
        std::uint64_t bytes = 0;
        for (auto& [pointer, size] : s.allocations) {
            bytes += size;
            std::memset(pointer, kPoisonByte, size);
            std::free(pointer);
        }
        s.Violation(Plural(s.allocations.size(), "allocation") + " left (" + std::to_string(bytes) +
                    " bytes)");
        s.allocations.clear();
    }
    if (!s.instances.empty()) {
        for (auto& [instance, record] : s.instances) {
            // The size comes from the host's own record, so it does not depend on what the
            // instance's memory now holds.
            std::memset(static_cast<void*>(instance), kPoisonByte, record.size);
            std::free(instance);
        }
        s.Violation(Plural(s.instances.size(), "instance") + " left");
        s.instances.clear();
    }
    // Also hands over breaches recorded earlier and not yet taken, ahead of those added here.
    return TakeViolations();
}

std::int32_t StrictHost::ValueApiRefs() const {
    return state_->valueRefs;
}
std::int32_t StrictHost::MemoryApiRefs() const {
    return state_->memoryRefs;
}

}  // namespace ferrodex::host
