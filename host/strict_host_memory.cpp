// The strict host's memory: movable blocks named by handles that are never
// reused (HostMemoryApi), and the instances' allocator (HostAllocator).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/host_text.h"
#include "host/strict_host_state.h"

namespace ferrodex::host {

namespace {

using State = StrictHost::State;
using Block = State::Block;

}  // namespace

// ---------------------------------------------------------------- buffers

Buffer BufferPool::Take(std::size_t room, bool reuse) {
    const std::size_t wanted = std::max(room, kMinBufferRoom);
    if (reuse) {
        // Room enough, and not so much that a small block holds a large buffer.
        // Newest first: a loop frees and asks again for the same sizes.
        for (std::size_t i = free_.size(); i-- > 0;) {
            // A request for 10 bytes is raised to 32 and accepts a capacity from 32 to 64; one for
            // 100 bytes accepts 100 to 200.
            const std::size_t capacity = free_[i].capacity();
            if (capacity >= wanted && capacity <= 2 * wanted) {
                heldBytes_ -= capacity;
                // Swapped to the end so that removal shifts nothing. The last buffer takes its
                // place, so the newest-first order is only approximate afterwards.
                if (i + 1 != free_.size()) {
                    std::swap(free_[i], free_.back());
                }
                // Comes back with its old length and bytes, while a new buffer is empty and only
                // has room. The caller has to set the length in both cases.
                Buffer buffer = std::move(free_.back());
                free_.pop_back();
                return buffer;
            }
        }
    }
    Buffer buffer;
    buffer.reserve(wanted);
    return buffer;
}

void BufferPool::Give(Buffer&& buffer, bool reuse) {
    // Capacity is what counts, not length, since that is the memory being held. A single buffer
    // above kMaxBytes is never kept.
    if (reuse && free_.size() < kMaxBuffers && heldBytes_ + buffer.capacity() <= kMaxBytes) {
        // Added before the move, after which the buffer no longer has this capacity.
        heldBytes_ += buffer.capacity();
        free_.push_back(std::move(buffer));
    } else {
        // Moved into a local to free it here: the caller's storage is left
        // empty (assigning an empty string would keep its allocation).
        const Buffer freed = std::move(buffer);
    }
}

void CellPool::Grow() {
    constexpr std::size_t kCellsPerChunk = 64;
    auto& chunk =
        chunks_.emplace_back(std::make_unique<unsigned char[]>(kCellsPerChunk * kCellBytes));
    free_.reserve(free_.size() + kCellsPerChunk);
    for (std::size_t i = kCellsPerChunk; i-- > 0;) {
        free_.push_back(chunk.get() + i * kCellBytes);
    }
}

// ---------------------------------------------------------------- blocks

void State::Poison(Block& block) const {
    if (Checking()) {
        std::memset(block.data(), kPoisonByte,
                    block.cell != nullptr ? block.size : block.storage.size());
    }
}

// Adding at the end with a growing handle keeps blocks sorted, which the binary searches below
// rely on.
HostBlock State::NewBlock(Buffer&& storage, bool ofValue) {
    Block& block = blocks.emplace_back();
    // Read before the move on the next line empties storage.
    block.size = static_cast<std::uint32_t>(storage.size());
    block.storage = std::move(storage);
    block.handle = nextHandle++;
    block.ofValue = ofValue;
    return block.handle;
}

HostBlock State::NewBlock(std::uint32_t size, bool ofValue) {
    // A block of 0 bytes still has one, so that it has an address of its own.
    // Only bytes no block held before are set: a reused buffer keeps its old
    // ones, as memory from an allocator does.
    const std::size_t stored = std::max<std::uint32_t>(size, 1);
    // When checking, the buffer is always a new, empty one, so that every byte below gets
    // kFreshByte.
    Buffer storage = pool.Take(stored, !Checking());
    // Only bytes past the old length are set. A reused buffer of length 40 resized to 100 keeps
    // bytes 0 to 39 and gets kFreshByte in 40 to 99.
    storage.resize(stored, static_cast<char>(kFreshByte));
    const HostBlock handle = NewBlock(std::move(storage), ofValue);
    // The other overload took the size from the storage, which would be 1 for a block of 0 bytes.
    // The last block is the one just added.
    blocks.back().size = size;
    return handle;
}

HostBlock State::NewValueBlock(const void* bytes, std::size_t length, bool terminated) {
    const std::size_t size = length + (terminated ? 1 : 0);
    HostBlock handle = 0;
    if (size <= CellPool::kCellBytes && !Checking()) {
        unsigned char* cell = cells.Take();
        Block& block = blocks.emplace_back();
        block.handle = handle = nextHandle++;
        block.cell = cell;
        block.size = static_cast<std::uint32_t>(size);
        block.ofValue = true;
    } else {
        Buffer storage = pool.Take(size, !Checking());
        storage.resize(size);
        handle = NewBlock(std::move(storage), true);
    }
    unsigned char* at = blocks.back().data();
    if (length != 0) {
        std::memcpy(at, bytes, length);
    }
    if (terminated) {
        at[length] = 0;
    }
    return handle;
}

Block* State::FindBlock(HostBlock handle) {
    // Most often the newest: the value or answer a call just made.
    if (!blocks.empty() && blocks.back().handle == handle) {
        return &blocks.back();
    }
    auto it = std::lower_bound(blocks.begin(), blocks.end(), handle,
                               [](const Block& block, HostBlock h) { return block.handle < h; });
    // The search stops at the first handle not below the wanted one. With 0x1000 and 0x1002 alive,
    // 0x1001 lands on 0x1002 and answers null.
    return it == blocks.end() || it->handle != handle ? nullptr : &*it;
}

Block* State::KnownBlock(HostBlock handle, const char* op) {
    Block* block = FindBlock(handle);
    if (block == nullptr) {
        // As handles are not reused, a number below nextHandle cannot name a newer block. 0, or
        // 0x2000 while nextHandle is 0x1005, is reported as unknown only.
        Violation(std::string(op) + ": unknown block " + Hex(handle) +
                  (handle != 0 && handle < nextHandle ? " (freed already)" : ""));
    }
    return block;
}

// An unknown handle is passed over in silence; a caller that must report it asks KnownBlock first,
// as FreeHandle does.
void State::FreeBlock(HostBlock handle) {
    if (Block* block = FindBlock(handle)) {
        FreeBlock(*block);
    }
}

void State::Retire(Block& block) {
    if (block.cell != nullptr) {
        Poison(block);
        cells.Give(block.cell);
        block.cell = nullptr;
    } else if (block.lender != nullptr) {
        *block.lender = std::move(block.storage);
        block.lender = nullptr;
        --lentBlocks;
    } else if (!block.storage.empty()) {
        // Storage handed over elsewhere (an answer's) is empty: nothing to
        // poison or keep.
        Poison(block);
        pool.Give(std::move(block.storage), !Checking());
    }
}

void State::FreeBlock(Block& block) {
    Retire(block);
    if (&block == &blocks.back()) {
        blocks.pop_back();  // most often: the answer a call just made
    } else {
        blocks.erase(blocks.begin() + (&block - blocks.data()));
    }
}

void State::FreeBlocksFrom(HostBlock handle) {
    // The handle need not be alive: the search starts at the first block that is not older.
    auto first = std::lower_bound(blocks.begin(), blocks.end(), handle,
                                  [](const Block& block, HostBlock h) { return block.handle < h; });
    for (auto it = first; it != blocks.end(); ++it) {
        Retire(*it);
    }
    // Erased in one go once all are retired, as erasing inside the loop would invalidate the
    // iterator.
    blocks.erase(first, blocks.end());
}

void State::MoveBlock(Block& block) {
    // A cell was made before the checks were switched on: it stays.
    if (!Checking() || block.cell != nullptr) {
        return;
    }
    Buffer moved = pool.Take(block.storage.size(), false);
    moved.assign(block.storage);
    Poison(block);
    block.storage = std::move(moved);
}

void State::Unlock(Block& block) {
    // The block must be locked when this is called. Going from 2 locks to 1 leaves it in place for
    // the remaining holder; only going from 1 to 0 moves it.
    if (--block.locks == 0) {
        MoveBlock(block);
    }
}

// ---------------------------------------------------------------- HostMemoryApi

namespace {

MoaError MemoryQuery(HostMemoryApi* self, const MoaId* id, void** out) {
    return State::Of(self)->Query(id, out, "HostMemoryApi");
}
std::uint32_t MemoryAddRef(HostMemoryApi* self) {
    return State::AddRef(State::Of(self)->memoryRefs);
}
std::uint32_t MemoryRelease(HostMemoryApi* self) {
    State* s = State::Of(self);
    return s->ReleaseRef(s->memoryRefs, "HostMemoryApi");
}

MoaError NewHandle(HostMemoryApi* self, std::uint32_t size, HostBlock* out) {
    State* s = State::Of(self);
    // A null argument returns before Faulted, so it is not counted as an operation and uses up no
    // fault.
    if (!s->Present("hostNewHandle", {out})) {
        return ErrHostBadValue;
    }
    // Faulted stands first so that an oversized request is counted too. The 0 written on failure
    // is no valid handle, as they start at kFirstHandle.
    if (s->Faulted(HostOp::kNewHandle) || size > kMaxBlockSize) {
        *out = 0;
        return ErrOutOfMemory;
    }
    *out = s->NewBlock(size, false);
    return kMoaOk;
}

MoaError LockHandle(HostMemoryApi* self, HostBlock handle, void** out) {
    State* s = State::Of(self);
    if (!s->Present("hostLockHandle", {out})) {
        return ErrHostBadValue;
    }
    // Asked before the handle is looked up, so an injected failure adds no violation even for an
    // unknown handle.
    if (s->Faulted(HostOp::kLockHandle)) {
        *out = nullptr;
        return ErrOutOfMemory;
    }
    Block* block = s->KnownBlock(handle, "hostLockHandle");
    if (block == nullptr) {
        *out = nullptr;
        return ErrHostBadValue;
    }
    // Locks nest, and each needs its own unlock. Until the last one the block does not move, so
    // every holder gets the same address.
    ++block->locks;
    *out = block->data();
    return kMoaOk;
}

MoaError UnlockHandle(HostMemoryApi* self, HostBlock handle) {
    State* s = State::Of(self);
    Block* block = s->KnownBlock(handle, "hostUnlockHandle");
    if (block == nullptr) {
        return ErrHostBadValue;
    }
    // Keeps the count from going below zero, where Unlock would no longer see it reach 0.
    if (block->locks == 0) {
        s->Violation("hostUnlockHandle: block " + Hex(handle) + " is not locked");
        return ErrHostBadValue;
    }
    s->Unlock(*block);
    return kMoaOk;
}

MoaError FreeHandle(HostMemoryApi* self, HostBlock handle) {
    State* s = State::Of(self);
    Block* block = s->KnownBlock(handle, "hostFreeHandle");
    if (block == nullptr) {
        return ErrHostBadValue;
    }
    // The refused block stays alive and locked, so pointers to it still work, and EndCall reports
    // the lock if it is left.
    if (block->locks != 0) {
        s->Violation("hostFreeHandle: block " + Hex(handle) + " is locked");
        return ErrHostBadValue;
    }
    // A value still names this handle, and freeing the block here would leave that value without
    // its storage.
    if (block->ofValue) {
        s->Violation("hostFreeHandle: block " + Hex(handle) +
                     " is a value's storage; release the value instead");
        return ErrHostBadValue;
    }
    s->FreeBlock(handle);
    return kMoaOk;
}

MoaError HandleSize(HostMemoryApi* self, HostBlock handle, std::uint32_t* size) {
    State* s = State::Of(self);
    if (!s->Present("hostHandleSize", {size})) {
        return ErrHostBadValue;
    }
    // Answers the size asked for, not the stored length: a block of 0 bytes reports 0 although it
    // holds one.
    const Block* block = s->KnownBlock(handle, "hostHandleSize");
    if (block == nullptr) {
        *size = 0;
        return ErrHostBadValue;
    }
    *size = block->size;
    return kMoaOk;
}

// ---------------------------------------------------------------- HostAllocator

MoaError AllocatorQuery(HostAllocator* self, const MoaId* id, void** out) {
    if (id == nullptr || out == nullptr) {
        State::Of(self)->Violation("HostAllocator: QueryInterface with a null argument");
    }
    // The allocator offers no further interfaces, so the answer is the same with or without the
    // violation.
    return ErrNoInterface;
}
std::uint32_t AllocatorAddRef(HostAllocator* self) {
    return State::AddRef(State::Of(self)->allocatorRefs);
}
std::uint32_t AllocatorRelease(HostAllocator* self) {
    State* s = State::Of(self);
    return s->ReleaseRef(s->allocatorRefs, "HostAllocator");
}

void* Alloc(HostAllocator* self, std::uint32_t size) {
    State* s = State::Of(self);
    // Refusals answer null without a violation, as running out of memory is no breach by the
    // caller.
    if (s->Faulted(HostOp::kAlloc) || size > kMaxBlockSize) {
        return nullptr;
    }
    // malloc(0) may answer null, which would look like a failure, so at least one byte is asked
    // for.
    void* pointer = std::malloc(std::max<std::uint32_t>(size, 1));
    if (pointer == nullptr) {
        return nullptr;
    }
    std::memset(pointer, kFreshByte, std::max<std::uint32_t>(size, 1));
    // The same raised size as was allocated, because Free poisons exactly this many bytes.
    s->allocations.emplace(pointer, std::max<std::uint32_t>(size, 1));
    return pointer;
}

void Free(HostAllocator* self, void* pointer) {
    State* s = State::Of(self);
    // A null pointer is looked up like any other and reported too, since Alloc never records one.
    auto it = s->allocations.find(pointer);
    if (it == s->allocations.end()) {
        s->Violation("hostFree: " + Hex(reinterpret_cast<std::uintptr_t>(pointer)) +
                     " is not a live allocation");
        return;
    }
    // Poisoned while the memory is still owned, and the size is read before the entry is erased.
    std::memset(pointer, kPoisonByte, it->second);
    std::free(pointer);
    s->allocations.erase(it);
}

}  // namespace

// The entries are matched by position, so their order must follow the members of
// HostMemoryApiMethods.
const HostMemoryApiMethods State::kMemoryMethods = {
    &MemoryQuery, &MemoryAddRef, &MemoryRelease, &NewHandle,
    &LockHandle,  &UnlockHandle, &FreeHandle,    &HandleSize,
};
const HostAllocatorMethods State::kAllocatorMethods = {
    &AllocatorQuery, &AllocatorAddRef, &AllocatorRelease, &Alloc, &Free,
};

// ---------------------------------------------------------------- StrictHost

HostAllocator* StrictHost::allocator() {
    return &state_->allocatorObject.iface;
}
HostMemoryApi* StrictHost::memoryApi() {
    return &state_->memoryObject.iface;
}
std::size_t StrictHost::LiveBlocks() const {
    // Includes the blocks that hold string and float values, not just those made through
    // hostNewHandle.
    return state_->blocks.size();
}
std::size_t StrictHost::HeldBuffers() const {
    return state_->pool.Held();
}
std::size_t StrictHost::LiveAllocations() const {
    // Instances are not included; NewInstance records them in a map of their own.
    return state_->allocations.size();
}

}  // namespace ferrodex::host
