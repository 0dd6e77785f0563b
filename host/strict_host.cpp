// The strict host: values, blocks, interfaces and instances, with every
// breach of the contract recorded as a violation instead of crashing.
#include "strict_host.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace ferrodex::host {

namespace {

// Freed memory is overwritten with this, fresh memory with kFreshByte, so a
// read through a stale or uninitialised pointer shows as wrong data.
constexpr unsigned char kPoisonByte = 0xDD;
constexpr unsigned char kFreshByte = 0xCD;
// Handles start well away from small integers and are never reused.
constexpr HostBlock kFirstHandle = 0x1000;
// Larger requests answer "out of memory", as a real host's would.
constexpr std::uint32_t kMaxBlockSize = 64u * 1024u * 1024u;
// Counts bytes of the text, not characters of the output: 48 unprintable bytes come out as 192
// characters, since each one becomes a four-character escape.
constexpr std::size_t kDescribeLimit = 48;
// Relies on kAlloc being the last HostOp. The fault and call tables are indexed by operation, so
// one added behind it would index past their end.
constexpr std::size_t kOpCount = static_cast<std::size_t>(HostOp::kAlloc) + 1;

// Reads through a without a test, so the caller has to rule out null first, as Query does.
bool SameId(const MoaId* a, const MoaId& b) {
    return std::memcmp(a->bytes, b.bytes, sizeof(b.bytes)) == 0;
}

// Lowercase digits without leading zeros: 4096 gives 0x1000. A 64-bit number needs at most 16
// digits, so the buffer cannot run out. to_chars writes no terminating zero, hence the string
// built from a range.
std::string Hex(std::uint64_t number) {
    std::array<char, 24> text{};
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), number, 16);
    (void)ec;
    return "0x" + std::string(text.data(), end);
}

std::string LowerAscii(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        // The cast to unsigned char comes first because tolower is undefined for negative values,
        // which a plain char above 0x7F may be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

std::string Plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string TypeName(std::int32_t type) {
    switch (type) {
        case kHostTypeVoid:
            return "void";
        case kHostTypeInteger:
            return "integer";
        case kHostTypeSymbol:
            return "symbol";
        case kHostTypeString:
            return "string";
        case kHostTypeFloat:
            return "float";
        case kHostTypeObject:
            return "object";
        default:
            // Shows the bare number, so that a violation about a type the host does not know still
            // tells what was in the value.
            return "type " + std::to_string(type);
    }
}

}  // namespace

std::string Describe(const Value& value) {
    struct Visitor {
        std::string operator()(const Void&) const { return "<Void>"; }
        std::string operator()(std::int32_t number) const { return std::to_string(number); }
        std::string operator()(double number) const {
            std::array<char, 64> text{};
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, so two different floats do not look alike in a message.
            auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), number);
            (void)ec;
            std::string shown(text.data(), end);
            // Keep a float that happens to be whole apart from an integer.
            if (shown.find_first_of(".eEn") == std::string::npos) {
                // 3.0 is written as "3" and becomes "3.0". "1e+30" is left alone because of its e,
                // and "inf" and "nan" because of their n.
                shown += ".0";
            }
            return shown;
        }
        std::string operator()(const std::string& text) const {
            std::string shown = "\"";
            const std::size_t shownBytes = std::min(text.size(), kDescribeLimit);
            for (std::size_t i = 0; i < shownBytes; ++i) {
                const auto byte = static_cast<unsigned char>(text[i]);
                // Quotes and backslashes are escaped so that the closing quote and the \x escapes
                // below stay unambiguous.
                if (byte == '"' || byte == '\\') {
                    shown += '\\';
                    shown += static_cast<char>(byte);
                } else if (byte >= 0x20 && byte < 0x7F) {
                    shown += static_cast<char>(byte);
                } else {
                    static constexpr char kDigits[] = "0123456789abcdef";
                    shown += "\\x";
                    // High half first: a line feed, 0x0A, gives digit 0 and then digit a, so it
                    // shows as \x0a.
                    shown += kDigits[byte >> 4];
                    shown += kDigits[byte & 0xF];
                }
            }
            // A text of 60 bytes shows its first 48, then the dots and "(60 bytes)". One of
            // exactly 48 bytes is shown whole, with no size behind it.
            if (shownBytes < text.size()) {
                return shown + "...\" (" + std::to_string(text.size()) + " bytes)";
            }
            return shown + "\"";
        }
        std::string operator()(const Symbol& symbol) const { return "#" + symbol.name; }
        std::string operator()(const ObjectRef& object) const {
            return "<object " + std::to_string(object.id) + ">";
        }
    };
    return std::visit(Visitor{}, value);
}

// ---------------------------------------------------------------- state

struct StrictHost::State {
    // A handle's storage. The buffer has at least one byte even when size is 0, so that every
    // block has a real address; size keeps what was asked for. While locks is above zero the
    // buffer must stay where it is.
    struct Block {
        std::unique_ptr<unsigned char[]> data;
        std::uint32_t size = 0;
        std::int32_t locks = 0;
        bool ofValue = false;  // holds a string's or a float's storage
    };
    // A planned failure of one operation: the first skip calls go through, then times calls fail.
    // The default of zero times means that no fault is set.
    struct Fault {
        int skip = 0;
        int times = 0;  // < 0: every call from then on
    };
    // The size is what was allocated, which may be more than was asked for. The count starts at 1
    // for the host's own reference, and FreeInstance expects to find it at 1 again.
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

    // The four objects keep a pointer to this State, so it has to stay at one address for as long
    // as the Xtra holds any of them. StrictHost keeps it on the heap for its whole life.
    ValueApiObject valueObject{{&kValueMethods}, this};
    MemoryApiObject memoryObject{{&kMemoryMethods}, this};
    CallbackObject callbackObject{{&kCallbackMethods}, this};
    AllocatorObject allocatorObject{{&kAllocatorMethods}, this};

    // A map keeps its elements in place when others are added, so a Block pointer from FindBlock
    // stays good while new blocks are made. It ends when its own block is freed.
    std::map<HostBlock, Block> blocks;
    HostBlock nextHandle = kFirstHandle;
    // Each take recorded here is also counted in the block's locks. The separate count lets Call
    // and Release tell a string pointer that was kept from a lock taken through hostLockHandle.
    std::map<HostBlock, int> takenPointers;  // by the string's block
    std::vector<std::string> symbolNames;    // symbol n is symbolNames[n - 1]
    std::map<std::string, std::int32_t> symbolsByLowerName;
    // Pointer to allocated size, which is 1 for a request of zero bytes. Free, Finish and the
    // destructor poison by this size.
    std::map<void*, std::uint32_t> allocations;
    std::map<InstanceHeader*, Instance> instances;

    // References the Xtra holds on each interface, from QueryInterface and AddRef less Release.
    // The host's own use is not counted, so a balanced Xtra brings all four back to zero.
    std::int32_t valueRefs = 0;
    std::int32_t memoryRefs = 0;
    std::int32_t callbackRefs = 0;
    std::int32_t allocatorRefs = 0;

    MoaError instanceQueryAnswer = ErrNoInterface;
    int instanceQueryCalls = 0;
    MoaError lastCallCode = kMoaOk;

    // Both tables are indexed by HostOp. Clearing the faults leaves the call counts as they are.
    std::array<Fault, kOpCount> faults{};
    std::array<int, kOpCount> calls{};
    std::vector<std::string> violations;

    static const HostValueApiMethods kValueMethods;
    static const HostMemoryApiMethods kMemoryMethods;
    static const HostCallbackMethods kCallbackMethods;
    static const HostAllocatorMethods kAllocatorMethods;
    static const InstanceMethods kInstanceMethods;

    // Poisons what is still live before it goes. The buffers of blocks are freed by their
    // unique_ptr, while allocations and instances come from malloc and calloc and need free.
    ~State() {
        for (auto& [block, record] : blocks) {
            Poison(record);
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

    void Violation(std::string message) { violations.push_back(std::move(message)); }

    // Counts the call and tells whether an injected fault makes it fail.
    bool Faulted(HostOp op) {
        const auto index = static_cast<std::size_t>(op);
        // Counted before the fault is looked at, so a call made to fail counts as well.
        ++calls[index];
        Fault& fault = faults[index];
        if (fault.times == 0) {
            return false;
        }
        // With skip 2 and times 1, the first two calls use up the skip and pass, the third fails
        // and brings times to 0, and the fourth passes again.
        if (fault.skip > 0) {
            --fault.skip;
            return false;
        }
        // A negative times is not counted down, so the failure lasts until the fault is replaced
        // or cleared.
        if (fault.times > 0) {
            --fault.times;
        }
        return true;
    }

    // ---- blocks

    static void Poison(Block& block) {
        // The same minimum of one byte as in NewBlock: a block of size 0 still owns one byte, and
        // that is overwritten too.
        std::memset(block.data.get(), kPoisonByte, std::max<std::uint32_t>(block.size, 1));
    }

    // Makes an unlocked block filled with the fresh byte. Handles only count upwards and freeing
    // gives none back, so a stale handle finds nothing instead of somebody else's block.
    HostBlock NewBlock(std::uint32_t size, bool ofValue) {
        Block block;
        block.data = std::make_unique<unsigned char[]>(std::max<std::uint32_t>(size, 1));
        std::memset(block.data.get(), kFreshByte, std::max<std::uint32_t>(size, 1));
        block.size = size;
        block.ofValue = ofValue;
        const HostBlock handle = nextHandle++;
        blocks.emplace(handle, std::move(block));
        return handle;
    }

    Block* FindBlock(HostBlock handle) {
        auto it = blocks.find(handle);
        return it == blocks.end() ? nullptr : &it->second;
    }

    void FreeBlock(HostBlock handle) {
        auto it = blocks.find(handle);
        if (it == blocks.end()) {
            return;
        }
        // Has to come before the erase, which destroys the buffer.
        Poison(it->second);
        blocks.erase(it);
    }

    // A movable block really moves once nothing holds it locked, so a
    // pointer kept past its unlock points into freed, poisoned memory.
    void MoveBlock(Block& block) {
        const std::uint32_t stored = std::max<std::uint32_t>(block.size, 1);
        // Allocated while the old buffer is still live, so the address is sure to change. The
        // handle and the Block record stay the same; only data is replaced.
        auto moved = std::make_unique<unsigned char[]>(stored);
        std::memcpy(moved.get(), block.data.get(), stored);
        Poison(block);
        block.data = std::move(moved);
    }

    void Unlock(Block& block) {
        // Going from two locks to one moves nothing, since another holder still relies on the
        // address. The count must be above zero on entry, or it would pass below zero without the
        // move.
        if (--block.locks == 0) {
            MoveBlock(block);
        }
    }

    // ---- values

    HostValue MakeString(const char* bytes, std::size_t length) {
        // One byte more than the text, for the terminating zero: "abc" gets a block of 4 bytes.
        // The length is given and not measured, so zero bytes inside the text are kept.
        const HostBlock handle = NewBlock(static_cast<std::uint32_t>(length + 1), true);
        Block& block = blocks.at(handle);
        // An empty text may come with a null pointer, which memcpy does not accept even for zero
        // bytes.
        if (length > 0) {
            std::memcpy(block.data.get(), bytes, length);
        }
        block.data[length] = 0;
        return HostValue{kHostTypeString, handle};
    }

    // The number goes into a block of its own and the value's word holds only the handle. So a
    // float has to be released like a string, and one that is forgotten shows up as a leak.
    HostValue MakeFloat(double number) {
        const HostBlock handle = NewBlock(sizeof(double), true);
        std::memcpy(blocks.at(handle).data.get(), &number, sizeof(double));
        return HostValue{kHostTypeFloat, handle};
    }

    // Symbols compare without regard to ASCII case, and the first spelling wins: after "Foo", the
    // text "foo" gets the same number and reads back as "Foo".
    std::int32_t Intern(const std::string& name) {
        const std::string lower = LowerAscii(name);
        auto it = symbolsByLowerName.find(lower);
        if (it != symbolsByLowerName.end()) {
            return it->second;
        }
        symbolNames.push_back(name);
        // Taken after the push, so the first symbol is number 1 and 0 is no symbol. Numbers index
        // symbolNames, so nothing may be removed from it or reordered.
        const auto number = static_cast<std::int32_t>(symbolNames.size());
        symbolsByLowerName.emplace(lower, number);
        return number;
    }

    bool KnownSymbol(std::int32_t number) const {
        return number >= 1 && static_cast<std::size_t>(number) <= symbolNames.size();
    }

    // The storage of a string or float value, or null (with a violation
    // naming `where`) when the value does not hold a live value block.
    Block* ValueBlock(const HostValue& value, const std::string& where) {
        // The tests go from handle to kind to shape, each relying on the one before. They catch
        // values the Xtra built itself or kept after a release, before anything is read from the
        // storage.
        Block* block = FindBlock(value.word);
        if (block == nullptr) {
            Violation(where + ": " + TypeName(value.type) + " value holds unknown block " +
                      Hex(value.word) + " (released already?)");
            return nullptr;
        }
        if (!block->ofValue) {
            Violation(where + ": " + TypeName(value.type) + " value holds block " +
                      Hex(value.word) + ", which is not a value's storage");
            return nullptr;
        }
        // A float needs exactly the bytes of a double; a string needs a last byte of zero. The
        // test for size 0 has to stand first, because size - 1 would wrap around. Any type but
        // float is judged as a string, so callers come here with those two types only.
        const bool malformed = value.type == kHostTypeFloat
                                   ? block->size != sizeof(double)
                                   : block->size == 0 || block->data[block->size - 1] != 0;
        if (malformed) {
            Violation(where + ": " + TypeName(value.type) + " value's block " + Hex(value.word) +
                      " is malformed");
            return nullptr;
        }
        return block;
    }

    // Copies the contents out and changes nothing, so the value still has to be released. Whatever
    // cannot be read becomes Void with a violation, which lets Call go on with its remaining
    // checks.
    Value Read(const HostValue& value, const std::string& where) {
        switch (value.type) {
            case kHostTypeVoid:
                return Void{};
            case kHostTypeInteger:
                // The word carries the integer's bits: 0xFFFFFFFF reads as -1, the reverse of the
                // cast in MakeInteger.
                return static_cast<std::int32_t>(value.word);
            case kHostTypeSymbol: {
                const auto number = static_cast<std::int32_t>(value.word);
                if (!KnownSymbol(number)) {
                    Violation(where + ": unknown symbol number " + std::to_string(number));
                    return Void{};
                }
                return Symbol{symbolNames[static_cast<std::size_t>(number) - 1]};
            }
            case kHostTypeString: {
                const Block* block = ValueBlock(value, where);
                if (block == nullptr) {
                    return Void{};
                }
                // Leaves off the terminating zero by size, not by searching for it, so a text with
                // zero bytes inside comes back whole.
                return std::string(reinterpret_cast<const char*>(block->data.get()),
                                   block->size - 1);
            }
            case kHostTypeFloat: {
                const Block* block = ValueBlock(value, where);
                if (block == nullptr) {
                    return Void{};
                }
                double number = 0;
                std::memcpy(&number, block->data.get(), sizeof(double));
                return number;
            }
            case kHostTypeObject:
                // An object is just an id here. It owns no block, so nothing is looked up, and
                // releasing it frees nothing.
                return ObjectRef{value.word};
            default:
                Violation(where + ": unknown value type " + std::to_string(value.type));
                return Void{};
        }
    }

    // Frees what the value holds and leaves it void; false (with a
    // violation) when the value cannot be released as it stands.
    bool Release(HostValue& value, const std::string& where) {
        if (value.type == kHostTypeString || value.type == kHostTypeFloat) {
            // This test comes first because the at() below would throw for a block that does not
            // exist.
            if (ValueBlock(value, where) == nullptr) {
                return false;
            }
            // Must stand before the lock test: a taken pointer also locks the block, and would
            // otherwise be reported as a plain lock.
            if (takenPointers.count(value.word) != 0) {
                Violation(where + ": string released while its pointer is still taken");
                return false;
            }
            if (blocks.at(value.word).locks != 0) {
                Violation(where + ": value released while its block is locked");
                return false;
            }
            FreeBlock(value.word);
        }
        // Releasing the same variable twice is therefore harmless. A copy made earlier still
        // carries the old handle, and releasing that one is reported as an unknown block.
        value = HostValue{kHostTypeVoid, 0};
        return true;
    }

    // ---- interfaces

    // Hands out one reference to a host interface, or answers ErrNoInterface
    // and writes nothing.
    MoaError Query(const MoaId* interfaceId, void** out, const char* who) {
        // Shared by the value, memory and callback interfaces, so each of them leads to the value
        // and memory interfaces. A null argument is a breach, while asking for an unknown
        // interface is merely answered with no.
        if (interfaceId == nullptr || out == nullptr) {
            Violation(std::string(who) + ": QueryInterface with a null argument");
            return ErrNoInterface;
        }
        if (SameId(interfaceId, moa_ids::kHostValueApi)) {
            if (Faulted(HostOp::kQueryValueApi)) {
                return ErrNoInterface;
            }
            // The caller owns this reference and owes a Release for it, on the interface it
            // received and not on the one it asked.
            ++valueRefs;
            *out = &valueObject.iface;
            return kMoaOk;
        }
        if (SameId(interfaceId, moa_ids::kHostMemoryApi)) {
            if (Faulted(HostOp::kQueryMemoryApi)) {
                return ErrNoInterface;
            }
            ++memoryRefs;
            *out = &memoryObject.iface;
            return kMoaOk;
        }
        return ErrNoInterface;
    }

    std::uint32_t AddRef(std::int32_t& refs) {
        ++refs;
        return static_cast<std::uint32_t>(refs);
    }

    std::uint32_t ReleaseRef(std::int32_t& refs, const char* who) {
        // The count stops at zero, so each surplus release is reported by itself and a later
        // AddRef starts from a true count.
        if (refs <= 0) {
            Violation(std::string(who) + " released more often than it was referenced");
            return 0;
        }
        --refs;
        return static_cast<std::uint32_t>(refs);
    }

    // Works because iface is the first member of each object, so the pointer the Xtra holds is
    // also the object's address. A member placed before iface would break these casts.
    static State* Of(HostValueApi* self) { return reinterpret_cast<ValueApiObject*>(self)->state; }
    static State* Of(HostMemoryApi* self) {
        return reinterpret_cast<MemoryApiObject*>(self)->state;
    }
    static State* Of(HostCallback* self) { return reinterpret_cast<CallbackObject*>(self)->state; }
    static State* Of(HostAllocator* self) {
        return reinterpret_cast<AllocatorObject*>(self)->state;
    }

    // ---- HostValueApi

    static MoaError ValueQuery(HostValueApi* self, const MoaId* id, void** out) {
        return Of(self)->Query(id, out, "HostValueApi");
    }
    static std::uint32_t ValueAddRef(HostValueApi* self) {
        State* s = Of(self);
        return s->AddRef(s->valueRefs);
    }
    static std::uint32_t ValueRelease(HostValueApi* self) {
        State* s = Of(self);
        return s->ReleaseRef(s->valueRefs, "HostValueApi");
    }

    // A null argument from the Xtra is a breach; true when all are present.
    bool Present(const char* op, std::initializer_list<const void*> pointers) {
        // Stops at the first null, so a call with two null arguments gives one violation.
        for (const void* pointer : pointers) {
            if (pointer == nullptr) {
                Violation(std::string(op) + ": null argument");
                return false;
            }
        }
        return true;
    }

    static MoaError ValueType(HostValueApi* self, const HostValue* value, std::int32_t* type) {
        State* s = Of(self);
        // The fault comes before the argument check, so a call with a null argument counts as well
        // and can use up a planned failure.
        if (s->Faulted(HostOp::kValueType)) {
            return ErrHostBadValue;
        }
        if (!s->Present("hostValueType", {value, type})) {
            return ErrHostBadValue;
        }
        *type = value->type;
        return kMoaOk;
    }

    static MoaError GetInteger(HostValueApi* self, const HostValue* value, std::int32_t* out) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kGetInteger)) {
            return ErrHostBadValue;
        }
        if (!s->Present("hostGetInteger", {value, out})) {
            return ErrHostBadValue;
        }
        // A wrong type is an ordinary answer and no breach: the Xtra may try a value to learn what
        // it is. The output stays unwritten.
        if (value->type != kHostTypeInteger) {
            return ErrHostBadValue;
        }
        *out = static_cast<std::int32_t>(value->word);
        return kMoaOk;
    }

    static MoaError GetFloat(HostValueApi* self, const HostValue* value, double* out) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kGetFloat)) {
            return ErrHostBadValue;
        }
        if (!s->Present("hostGetFloat", {value, out})) {
            return ErrHostBadValue;
        }
        if (value->type != kHostTypeFloat) {
            return ErrHostBadValue;
        }
        // Beyond the type, the storage itself must be sound. A float kept after its release fails
        // here, with a violation.
        const Block* block = s->ValueBlock(*value, "hostGetFloat");
        if (block == nullptr) {
            return ErrHostBadValue;
        }
        std::memcpy(out, block->data.get(), sizeof(double));
        return kMoaOk;
    }

    static MoaError GetString(HostValueApi* self, const HostValue* value, char* buffer,
                              std::int32_t bufferSize) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kGetString)) {
            return ErrHostBadValue;
        }
        if (!s->Present("hostGetString", {value, buffer})) {
            return ErrHostBadValue;
        }
        if (value->type != kHostTypeString) {
            return ErrHostBadValue;
        }
        const Block* block = s->ValueBlock(*value, "hostGetString");
        if (block == nullptr) {
            return ErrHostBadValue;
        }
        // A text with a zero byte inside cannot be handed over as a
        // zero-terminated text without silently becoming a shorter one.
        const std::uint32_t length = block->size - 1;
        if (std::memchr(block->data.get(), 0, length) != nullptr) {
            return ErrHostBadValue;
        }
        // The size needed includes the terminating zero: "abc" takes a buffer of 4. Negative sizes
        // are refused first, since the cast would turn -1 into a huge number. When the answer is
        // too small, nothing is written.
        if (bufferSize < 0 || static_cast<std::uint32_t>(bufferSize) < block->size) {
            return ErrHostBufferTooSmall;
        }
        std::memcpy(buffer, block->data.get(), block->size);
        return kMoaOk;
    }

    static MoaError GetStringPtr(HostValueApi* self, const HostValue* value, char** out) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kGetStringPtr)) {
            return ErrOutOfMemory;
        }
        if (!s->Present("hostGetStringPtr", {value, out})) {
            return ErrHostBadValue;
        }
        if (value->type != kHostTypeString) {
            return ErrHostBadValue;
        }
        Block* block = s->ValueBlock(*value, "hostGetStringPtr");
        if (block == nullptr) {
            return ErrHostBadValue;
        }
        // The lock keeps the text from moving while the Xtra reads through the pointer. Both
        // counts go up together, and hostReleaseStringPtr takes both down again.
        ++block->locks;
        ++s->takenPointers[value->word];
        *out = reinterpret_cast<char*>(block->data.get());
        return kMoaOk;
    }

    static MoaError ReleaseStringPtr(HostValueApi* self, const HostValue* value) {
        State* s = Of(self);
        // Operations that give something back have no fault to inject, so an Xtra cleaning up
        // after a failure can finish doing so.
        if (!s->Present("hostReleaseStringPtr", {value})) {
            return ErrHostBadValue;
        }
        auto taken = s->takenPointers.find(value->word);
        // The type is tested too because the lookup goes by the word alone: an integer value 4096
        // would otherwise match the string in block 0x1000.
        if (value->type != kHostTypeString || taken == s->takenPointers.end()) {
            s->Violation("hostReleaseStringPtr: no string pointer was taken for this " +
                         TypeName(value->type) + " value");
            return ErrHostBadValue;
        }
        // A string taken twice must be given back twice. The entry goes with the last one, and
        // Unlock moves the text once no other lock holds it, so a pointer kept longer reads
        // poison.
        if (--taken->second == 0) {
            s->takenPointers.erase(taken);
        }
        if (Block* block = s->FindBlock(value->word)) {
            s->Unlock(*block);
        }
        return kMoaOk;
    }

    static MoaError MakeInteger(HostValueApi* self, std::int32_t number, HostValue* out) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kMakeInteger)) {
            return ErrOutOfMemory;
        }
        if (!s->Present("hostMakeInteger", {out})) {
            return ErrHostBadValue;
        }
        *out = HostValue{kHostTypeInteger, static_cast<std::uint32_t>(number)};
        return kMoaOk;
    }

    static MoaError MakeFloatOp(HostValueApi* self, double number, HostValue* out) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kMakeFloat)) {
            return ErrOutOfMemory;
        }
        if (!s->Present("hostMakeFloat", {out})) {
            return ErrHostBadValue;
        }
        *out = s->MakeFloat(number);
        return kMoaOk;
    }

    static MoaError MakeStringOp(HostValueApi* self, const char* text, HostValue* out) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kMakeString)) {
            return ErrOutOfMemory;
        }
        if (!s->Present("hostMakeString", {text, out})) {
            return ErrHostBadValue;
        }
        *out = s->MakeString(text, std::strlen(text));
        return kMoaOk;
    }

    static MoaError StringToSymbol(HostValueApi* self, const char* text, std::int32_t* symbol) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kStringToSymbol)) {
            return ErrOutOfMemory;
        }
        if (!s->Present("hostStringToSymbol", {text, symbol})) {
            return ErrHostBadValue;
        }
        *symbol = s->Intern(text);
        return kMoaOk;
    }

    static MoaError MakeSymbol(HostValueApi* self, std::int32_t symbol, HostValue* out) {
        State* s = Of(self);
        if (s->Faulted(HostOp::kMakeSymbol)) {
            return ErrOutOfMemory;
        }
        if (!s->Present("hostMakeSymbol", {out})) {
            return ErrHostBadValue;
        }
        // A number has to come from an earlier Intern, through hostStringToSymbol or a symbol the
        // host made. Here it is checked on the way in, so a made-up number is reported at this
        // call and not later when the value is read.
        if (!s->KnownSymbol(symbol)) {
            s->Violation("hostMakeSymbol: unknown symbol number " + std::to_string(symbol));
            return ErrHostBadValue;
        }
        *out = HostValue{kHostTypeSymbol, static_cast<std::uint32_t>(symbol)};
        return kMoaOk;
    }

    static MoaError ReleaseValueOp(HostValueApi* self, HostValue* value) {
        State* s = Of(self);
        if (!s->Present("hostReleaseValue", {value})) {
            return ErrHostBadValue;
        }
        return s->Release(*value, "hostReleaseValue") ? kMoaOk : ErrHostBadValue;
    }

    // ---- HostMemoryApi

    static MoaError MemoryQuery(HostMemoryApi* self, const MoaId* id, void** out) {
        return Of(self)->Query(id, out, "HostMemoryApi");
    }
    static std::uint32_t MemoryAddRef(HostMemoryApi* self) {
        State* s = Of(self);
        return s->AddRef(s->memoryRefs);
    }
    static std::uint32_t MemoryRelease(HostMemoryApi* self) {
        State* s = Of(self);
        return s->ReleaseRef(s->memoryRefs, "HostMemoryApi");
    }

    // The block named by a handle the Xtra passed, or null with a violation.
    Block* KnownBlock(HostBlock handle, const char* op) {
        // Unlike FindBlock, this records a violation, so it is for handles that come from the
        // Xtra. A handle at or above nextHandle has not been given out yet and gets no remark
        // about freeing.
        Block* block = FindBlock(handle);
        if (block == nullptr) {
            Violation(std::string(op) + ": unknown block " + Hex(handle) +
                      (handle != 0 && handle < nextHandle ? " (freed already)" : ""));
        }
        return block;
    }

    static MoaError NewHandle(HostMemoryApi* self, std::uint32_t size, HostBlock* out) {
        State* s = Of(self);
        if (!s->Present("hostNewHandle", {out})) {
            return ErrHostBadValue;
        }
        // The output was checked before this, because a refusal writes 0 into it. Requests of
        // exactly 64 MiB still pass. Running out of memory is no breach by the Xtra, so nothing is
        // recorded.
        if (s->Faulted(HostOp::kNewHandle) || size > kMaxBlockSize) {
            *out = 0;
            return ErrOutOfMemory;
        }
        *out = s->NewBlock(size, false);
        return kMoaOk;
    }

    static MoaError LockHandle(HostMemoryApi* self, HostBlock handle, void** out) {
        State* s = Of(self);
        if (!s->Present("hostLockHandle", {out})) {
            return ErrHostBadValue;
        }
        // The fault is asked before the handle is looked up, so a planned failure hides a bad
        // handle in the same call.
        if (s->Faulted(HostOp::kLockHandle)) {
            *out = nullptr;
            return ErrOutOfMemory;
        }
        Block* block = s->KnownBlock(handle, "hostLockHandle");
        if (block == nullptr) {
            *out = nullptr;
            return ErrHostBadValue;
        }
        // Locks nest, and each one needs its own unlock. All of them get the same address, since
        // the block does not move while the count is above zero.
        ++block->locks;
        *out = block->data.get();
        return kMoaOk;
    }

    static MoaError UnlockHandle(HostMemoryApi* self, HostBlock handle) {
        State* s = Of(self);
        Block* block = s->KnownBlock(handle, "hostUnlockHandle");
        if (block == nullptr) {
            return ErrHostBadValue;
        }
        // Without this test the count would fall to -1, and a later lock would bring it to 0 as if
        // nobody held the block.
        if (block->locks == 0) {
            s->Violation("hostUnlockHandle: block " + Hex(handle) + " is not locked");
            return ErrHostBadValue;
        }
        s->Unlock(*block);
        return kMoaOk;
    }

    static MoaError FreeHandle(HostMemoryApi* self, HostBlock handle) {
        State* s = Of(self);
        Block* block = s->KnownBlock(handle, "hostFreeHandle");
        if (block == nullptr) {
            return ErrHostBadValue;
        }
        // The block stays alive when the free is refused, so the pointer from the lock remains
        // good. The Xtra must unlock and then free again.
        if (block->locks != 0) {
            s->Violation("hostFreeHandle: block " + Hex(handle) + " is locked");
            return ErrHostBadValue;
        }
        // Freeing it here would leave a string or float value pointing at a block that is gone.
        if (block->ofValue) {
            s->Violation("hostFreeHandle: block " + Hex(handle) +
                         " is a value's storage; release the value instead");
            return ErrHostBadValue;
        }
        s->FreeBlock(handle);
        return kMoaOk;
    }

    static MoaError HandleSize(HostMemoryApi* self, HostBlock handle, std::uint32_t* size) {
        State* s = Of(self);
        // The size answered is the one asked for at hostNewHandle, so a block made with 0 answers
        // 0 although one byte is stored.
        if (!s->Present("hostHandleSize", {size})) {
            return ErrHostBadValue;
        }
        const Block* block = s->KnownBlock(handle, "hostHandleSize");
        if (block == nullptr) {
            *size = 0;
            return ErrHostBadValue;
        }
        *size = block->size;
        return kMoaOk;
    }

    // ---- HostCallback

    static MoaError CallbackQuery(HostCallback* self, const MoaId* id, void** out) {
        return Of(self)->Query(id, out, "HostCallback");
    }
    static std::uint32_t CallbackAddRef(HostCallback* self) {
        State* s = Of(self);
        return s->AddRef(s->callbackRefs);
    }
    static std::uint32_t CallbackRelease(HostCallback* self) {
        State* s = Of(self);
        return s->ReleaseRef(s->callbackRefs, "HostCallback");
    }

    // ---- HostAllocator

    static MoaError AllocatorQuery(HostAllocator* self, const MoaId* id, void** out) {
        // The allocator leads to no other interface, so the answer is the same either way; the
        // test just records the null argument.
        if (id == nullptr || out == nullptr) {
            Of(self)->Violation("HostAllocator: QueryInterface with a null argument");
        }
        return ErrNoInterface;
    }
    static std::uint32_t AllocatorAddRef(HostAllocator* self) {
        State* s = Of(self);
        return s->AddRef(s->allocatorRefs);
    }
    static std::uint32_t AllocatorRelease(HostAllocator* self) {
        State* s = Of(self);
        return s->ReleaseRef(s->allocatorRefs, "HostAllocator");
    }

    static void* Alloc(HostAllocator* self, std::uint32_t size) {
        State* s = Of(self);
        // Null is the whole answer on failure, with no violation. A request for zero bytes still
        // gets a one-byte allocation, so null cannot be mistaken for an empty success.
        if (s->Faulted(HostOp::kAlloc) || size > kMaxBlockSize) {
            return nullptr;
        }
        void* pointer = std::malloc(std::max<std::uint32_t>(size, 1));
        if (pointer == nullptr) {
            return nullptr;
        }
        std::memset(pointer, kFreshByte, std::max<std::uint32_t>(size, 1));
        s->allocations.emplace(pointer, std::max<std::uint32_t>(size, 1));
        return pointer;
    }

    static void Free(HostAllocator* self, void* pointer) {
        State* s = Of(self);
        // Looked up before it is touched, so a second free or a foreign pointer does no damage.
        // Null is not in the map either and, unlike with free, is reported.
        auto it = s->allocations.find(pointer);
        if (it == s->allocations.end()) {
            s->Violation("hostFree: " + Hex(reinterpret_cast<std::uintptr_t>(pointer)) +
                         " is not a live allocation");
            return;
        }
        // The entry gives the size to poison, so it is erased last.
        std::memset(pointer, kPoisonByte, it->second);
        std::free(pointer);
        s->allocations.erase(it);
    }

    // ---- the instance's own operations

    // The instance's state, or null when the instance is not one of ours.
    static State* OfInstance(InstanceHeader* self) {
        if (self == nullptr) {
            return nullptr;
        }
        // NewInstance stored the State in this field. The lookup then confirms that this State
        // made the instance. On null the three callers answer a plain refusal or 0 and record
        // nothing.
        auto* s = static_cast<State*>(self->hostReserved1);
        if (s == nullptr || s->instances.count(self) == 0) {
            return nullptr;
        }
        return s;
    }

    static MoaError InstanceQuery(InstanceHeader* self, const MoaId* id, void** out) {
        State* s = OfInstance(self);
        if (s == nullptr) {
            return ErrNoInterface;
        }
        ++s->instanceQueryCalls;
        if (id == nullptr || out == nullptr) {
            s->Violation("instance QueryInterface with a null argument");
        }
        // The answer is whatever SetInstanceQueryAnswer chose, ErrNoInterface unless changed.
        // Nothing is written to the output, even when the chosen code is success.
        return s->instanceQueryAnswer;
    }
    static std::uint32_t InstanceAddRef(InstanceHeader* self) {
        State* s = OfInstance(self);
        if (s == nullptr) {
            return 0;
        }
        return static_cast<std::uint32_t>(++s->instances.at(self).refCount);
    }
    static std::uint32_t InstanceRelease(InstanceHeader* self) {
        State* s = OfInstance(self);
        if (s == nullptr) {
            return 0;
        }
        Instance& instance = s->instances.at(self);
        // The count starts at 1, so a Release without an AddRef reaches 0 and is reported. The
        // memory stays: only the host frees an instance, through FreeInstance, Finish or its own
        // end.
        if (--instance.refCount < 1) {
            s->Violation(
                "instance released more often than referenced (the host's own "
                "reference was given back)");
        }
        return static_cast<std::uint32_t>(std::max(instance.refCount, 0));
    }
};

// The order must match the members of the method struct. Neighbours such as AddRef and Release
// have the same signature, so swapping them would still compile and the Xtra would call the wrong
// one. The same holds for the tables below.
const HostValueApiMethods StrictHost::State::kValueMethods = {
    &ValueQuery,  &ValueAddRef,  &ValueRelease,   &ValueType,        &GetInteger,
    &GetFloat,    &GetString,    &GetStringPtr,   &ReleaseStringPtr, &MakeInteger,
    &MakeFloatOp, &MakeStringOp, &StringToSymbol, &MakeSymbol,       &ReleaseValueOp,
};
const HostMemoryApiMethods StrictHost::State::kMemoryMethods = {
    &MemoryQuery, &MemoryAddRef, &MemoryRelease, &NewHandle,
    &LockHandle,  &UnlockHandle, &FreeHandle,    &HandleSize,
};
const HostCallbackMethods StrictHost::State::kCallbackMethods = {
    &CallbackQuery,
    &CallbackAddRef,
    &CallbackRelease,
};
const HostAllocatorMethods StrictHost::State::kAllocatorMethods = {
    &AllocatorQuery, &AllocatorAddRef, &AllocatorRelease, &Alloc, &Free,
};
const InstanceMethods StrictHost::State::kInstanceMethods = {
    &InstanceQuery,
    &InstanceAddRef,
    &InstanceRelease,
};

// ---------------------------------------------------------------- StrictHost

StrictHost::StrictHost() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the full State, which the header does not
// have.
StrictHost::~StrictHost() = default;

// These four hand out the interface without counting a reference. An Xtra that releases what it
// was lent, with no AddRef of its own, is therefore reported.
HostCallback* StrictHost::callback() {
    return &state_->callbackObject.iface;
}
HostAllocator* StrictHost::allocator() {
    return &state_->allocatorObject.iface;
}
HostMemoryApi* StrictHost::memoryApi() {
    return &state_->memoryObject.iface;
}
HostValueApi* StrictHost::valueApi() {
    return &state_->valueObject.iface;
}

// Strings and floats get a new block that the caller must give back through ReleaseValue; the
// other kinds live in the value itself. A symbol is interned, so its name may come back in an
// earlier spelling.
HostValue StrictHost::MakeValue(const Value& value) {
    struct Visitor {
        State& s;
        HostValue operator()(const Void&) const { return HostValue{kHostTypeVoid, 0}; }
        HostValue operator()(std::int32_t number) const {
            return HostValue{kHostTypeInteger, static_cast<std::uint32_t>(number)};
        }
        HostValue operator()(double number) const { return s.MakeFloat(number); }
        HostValue operator()(const std::string& text) const {
            return s.MakeString(text.data(), text.size());
        }
        HostValue operator()(const Symbol& symbol) const {
            return HostValue{kHostTypeSymbol, static_cast<std::uint32_t>(s.Intern(symbol.name))};
        }
        HostValue operator()(const ObjectRef& object) const {
            return HostValue{kHostTypeObject, object.id};
        }
    };
    return std::visit(Visitor{*state_}, value);
}

Value StrictHost::ReadValue(const HostValue& value) {
    return state_->Read(value, "ReadValue");
}

void StrictHost::ReleaseValue(HostValue& value) {
    // The result is dropped because a failure has already been recorded. In that case the value is
    // left unchanged.
    state_->Release(value, "ReleaseValue");
}

InstanceHeader* StrictHost::NewInstance(std::uint32_t size) {
    // Never less than the header, since its fields are filled in below whatever size was asked
    // for.
    const std::uint32_t stored =
        std::max<std::uint32_t>(size, static_cast<std::uint32_t>(sizeof(InstanceHeader)));
    // Zeroed, unlike the memory from hostAlloc, so the Xtra's own part of the instance starts as
    // zero bytes.
    auto* instance = static_cast<InstanceHeader*>(std::calloc(1, stored));
    if (instance == nullptr) {
        return nullptr;
    }
    instance->objectMethods = &State::kInstanceMethods;
    // OfInstance finds its way back through this field, so an Xtra that overwrites it makes the
    // instance's own operations answer as for a stranger.
    instance->hostReserved1 = state_.get();
    instance->hostCallback = callback();
    instance->allocator = allocator();
    state_->instances.emplace(instance, State::Instance{stored, 1});
    return instance;
}

void StrictHost::FreeInstance(InstanceHeader* instance) {
    // Searched by address alone, so an unknown or already freed instance is not read.
    auto it = state_->instances.find(instance);
    if (it == state_->instances.end()) {
        state_->Violation("FreeInstance: " + Hex(reinterpret_cast<std::uintptr_t>(instance)) +
                          " is not a live instance");
        return;
    }
    // An Xtra that did AddRef without Release leaves 2 here. It is reported, but the instance is
    // freed all the same, so a test does not leak it.
    if (it->second.refCount != 1) {
        state_->Violation("FreeInstance: instance freed with reference count " +
                          std::to_string(it->second.refCount) + " instead of 1");
    }
    std::memset(static_cast<void*>(instance), kPoisonByte, it->second.size);
    std::free(instance);
    state_->instances.erase(it);
}

std::int32_t StrictHost::InstanceRefCount(const InstanceHeader* instance) const {
    auto it = state_->instances.find(const_cast<InstanceHeader*>(instance));
    // An unknown instance gives -1, apart from 0, which a live instance reaches when the Xtra
    // gives back the host's reference.
    return it == state_->instances.end() ? -1 : it->second.refCount;
}

void StrictHost::SetInstanceQueryAnswer(MoaError code) {
    state_->instanceQueryAnswer = code;
}
int StrictHost::InstanceQueryCalls() const {
    return state_->instanceQueryCalls;
}

// Runs one method as the host would, then audits what it left behind. The early exits answer Void
// and leave the last call code as it was, since no call took place.
Value StrictHost::Call(InterfaceObject* drxLingo, std::int32_t methodNumber,
                       const std::vector<Value>& args, std::size_t minArgs) {
    State& s = *state_;
    const std::string where = "method " + std::to_string(methodNumber);
    if (drxLingo == nullptr || drxLingo->methods == nullptr) {
        s.Violation(where + ": no interface object to call");
        return Void{};
    }
    const auto* methods = static_cast<const IMoaDrxLingoMethods*>(drxLingo->methods);
    if (methods->Call == nullptr) {
        s.Violation(where + ": the interface has no Call operation");
        return Void{};
    }

    // Counted before the arguments are made, so after a clean call, with arguments and result
    // released, the number must be the same again.
    const std::size_t blocksBefore = s.blocks.size();
    std::vector<HostValue> argValues;
    argValues.reserve(std::max(args.size(), minArgs));
    for (const Value& arg : args) {
        argValues.push_back(MakeValue(arg));
    }
    // Missing arguments are filled up with void: one argument with minArgs 3 gives the Xtra three
    // slots, so it may read up to minArgs without a check of its own.
    argValues.resize(std::max(args.size(), minArgs), HostValue{kHostTypeVoid, 0});
    // The Xtra can write to argValues, so this copy is what shows an overwritten slot and still
    // knows which storage to release.
    const std::vector<HostValue> original = argValues;
    // Taken after the arguments, whose handles are therefore lower. From this handle on, every
    // block was made during the call.
    const HostBlock firstNew = s.nextHandle;

    // The record points into argValues, so the vector must not grow from here until the call is
    // back.
    CallRecord record{methodNumber, HostValue{kHostTypeVoid, 0},
                      static_cast<std::int32_t>(argValues.size()), argValues.data()};
    s.lastCallCode = methods->Call(drxLingo, &record);

    // Pointers and locks first: the result cannot be read or released
    // honestly while the Xtra still holds its storage.
    for (const auto& [block, count] : s.takenPointers) {
        s.Violation(where + ": string pointer not released" +
                    (count > 1 ? " (" + std::to_string(count) + " times)" : std::string()));
        if (State::Block* stored = s.FindBlock(block)) {
            // Takes off the locks that came from string pointers, so the loop below reports just
            // those from hostLockHandle and one mistake is not told twice.
            stored->locks = std::max(stored->locks - count, 0);
        }
    }
    s.takenPointers.clear();
    for (auto& [handle, block] : s.blocks) {
        if (block.locks != 0) {
            s.Violation(where + ": block " + Hex(handle) + " left locked (" +
                        std::to_string(block.size) + " bytes)");
            // Cleared so that Release below does not refuse the block, which would report the same
            // mistake again.
            block.locks = 0;
        }
    }

    // Read copies the contents, so the storage can be released straight after and the caller gets
    // a plain Value with nothing to give back.
    Value result = s.Read(record.result, where + " result");
    s.Release(record.result, where + " result");
    for (std::size_t i = 0; i < argValues.size(); ++i) {
        const std::string argWhere = where + " argument " + std::to_string(i);
        // Compares type and word, not the text or number in the storage, so a change made inside
        // the argument's block passes unnoticed here.
        if (argValues[i].type != original[i].type || argValues[i].word != original[i].word) {
            s.Violation(argWhere + ": overwritten by the call");
        }
        HostValue arg = original[i];
        // Tested here to name the cause, where Release would speak of an unknown block. An Xtra
        // that releases an argument gives two violations: its slot has become void, and the block
        // is gone. A result that shares an argument's block ends here too, since the result was
        // released first.
        if ((arg.type == kHostTypeString || arg.type == kHostTypeFloat) &&
            s.FindBlock(arg.word) == nullptr) {
            s.Violation(argWhere + ": its storage was freed by the call");
            continue;
        }
        s.Release(arg, argWhere);
    }

    // Whatever the call made and nobody released is a leak; free it so that
    // it is reported once.
    std::vector<HostBlock> leaked;
    std::uint64_t leakedBytes = 0;
    for (const auto& [handle, block] : s.blocks) {
        // Arguments and result are gone by now, so any block this new was left by the call. That
        // includes one the Xtra meant to keep for later: its handle will be unknown in the next
        // call.
        if (handle >= firstNew) {
            leaked.push_back(handle);
            leakedBytes += block.size;
        }
    }
    if (!leaked.empty()) {
        s.Violation(where + ": " + Plural(leaked.size(), "block") + " leaked (" +
                    std::to_string(leakedBytes) + " bytes)");
        // Done in a second pass because FreeBlock erases from the map that the loop above walks.
        for (HostBlock handle : leaked) {
            s.FreeBlock(handle);
        }
    }
    // Leaks are freed by now, so this mostly catches the opposite: with 3 blocks before the call
    // and an older one freed by the Xtra, 2 are left.
    if (s.blocks.size() != blocksBefore) {
        s.Violation(where + ": " + std::to_string(blocksBefore) +
                    " blocks lived before the call, " + std::to_string(s.blocks.size()) +
                    " after it");
    }
    return result;
}

MoaError StrictHost::LastCallCode() const {
    // The code is kept apart from Call's result because Call reads the result whatever the code
    // says.
    return state_->lastCallCode;
}

void StrictHost::Fail(HostOp op, int skip, int times) {
    // Replaces an earlier fault of the same operation. The skip counts from now on, not from the
    // calls made before.
    state_->faults[static_cast<std::size_t>(op)] = State::Fault{skip, times};
}

void StrictHost::ClearFaults() {
    state_->faults.fill(State::Fault{});
}

int StrictHost::CallsOf(HostOp op) const {
    // Counts since the host was made, including calls that were made to fail. Nothing sets it
    // back, so a test looking at one call has to compare before and after.
    return state_->calls[static_cast<std::size_t>(op)];
}

std::vector<std::string> StrictHost::TakeViolations() {
    std::vector<std::string> taken;
    // The swap empties the list, so each violation is handed out once.
    taken.swap(state_->violations);
    return taken;
}

void StrictHost::AddViolation(std::string message) {
    state_->Violation(std::move(message));
}

// Reports and frees all that is still held. Everything is emptied on the way, so a second Finish
// or the destructor neither reports nor frees the same thing again. Pointers the Xtra still keeps
// to blocks, allocations or instances are dead afterwards.
std::vector<std::string> StrictHost::Finish() {
    State& s = *state_;
    auto references = [&s](std::int32_t& refs, const char* who) {
        if (refs > 0) {
            s.Violation(std::string(who) + ": " +
                        Plural(static_cast<std::size_t>(refs), "reference") + " never released");
        }
        refs = 0;
    };
    references(s.valueRefs, "HostValueApi");
    references(s.memoryRefs, "HostMemoryApi");
    references(s.callbackRefs, "HostCallback");
    references(s.allocatorRefs, "HostAllocator");

    if (!s.takenPointers.empty()) {
        // Counts strings, not takes: one string whose pointer was taken twice is one pointer here.
        s.Violation(Plural(s.takenPointers.size(), "string pointer") + " never released");
        s.takenPointers.clear();
    }
    if (!s.blocks.empty()) {
        std::uint64_t bytes = 0;
        for (auto& [handle, block] : s.blocks) {
            bytes += block.size;
            // Poisoned first, as clear then frees the buffers.
            State::Poison(block);
        }
        s.Violation(Plural(s.blocks.size(), "block") + " left (" + std::to_string(bytes) +
                    " bytes)");
        s.blocks.clear();
    }
    // A request for zero bytes counts as 1 byte in the sum, because the allocated size was
    // recorded.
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
            std::memset(static_cast<void*>(instance), kPoisonByte, record.size);
            std::free(instance);
        }
        s.Violation(Plural(s.instances.size(), "instance") + " left");
        s.instances.clear();
    }
    // Includes violations from before Finish that nobody has taken yet, and those come first.
    return TakeViolations();
}

std::size_t StrictHost::LiveBlocks() const {
    // Includes the storage of strings and floats as well as blocks from hostNewHandle, so a value
    // the test itself still holds counts too.
    return state_->blocks.size();
}
std::size_t StrictHost::LiveAllocations() const {
    // Memory from hostAlloc alone; instances are kept in a map of their own and do not count.
    return state_->allocations.size();
}
std::int32_t StrictHost::ValueApiRefs() const {
    return state_->valueRefs;
}
std::int32_t StrictHost::MemoryApiRefs() const {
    return state_->memoryRefs;
}

}  // namespace ferrodex::host
