// The strict host's values: strings and floats in value blocks, symbols
// interned ignoring case, and the HostValueApi operations over them.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "host/host_text.h"
#include "host/strict_host_state.h"

namespace ferrodex::host {

namespace {

// Turns typed values into the host's tagged words and back, and offers the same conversions to a
// module through a table of free functions. A string or float lives in a block of the shared state
// and its value carries only the handle; integers, symbols, objects and void fit in the value
// itself. Reading goes through one lookup that checks the handle, the block's purpose and its
// shape, and records a violation when one of them is wrong. A string or float must be released
// once, after its string pointers and locks are given back. Table operations find the state from
// the interface pointer and write their output only on success.
constexpr std::size_t kDescribeLimit = 48;
// Texts up to this length fit inside a string object: copying them costs
// no allocation.
const std::size_t kShortText = std::string().capacity();

using State = StrictHost::State;
using Block = State::Block;

}  // namespace

// An unknown type keeps its number in the text, so a message about a damaged value still shows
// what was found.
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
            return "type " + std::to_string(type);
    }
}

// Renders a value so that its type can be told from the text: the integer 3 gives 3, the float 3
// gives 3.0, the string gives "3" in quotes and a symbol starts with #.
std::string Describe(const Value& value) {
    struct Visitor {
        std::string operator()(const Void&) const { return "<Void>"; }
        std::string operator()(std::int32_t number) const { return std::to_string(number); }
        std::string operator()(double number) const {
            std::array<char, 64> text{};
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double; 64 characters hold any of them, so the error code needs no look.
            auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), number);
            (void)ec;
            std::string shown(text.data(), end);
            // Keep a float that happens to be whole apart from an integer.
            if (shown.find_first_of(".eEn") == std::string::npos) {
                // The search above includes 'n' so that "nan" and "inf" stay as they are, and 'e'
                // so that "1e+20" does. Only a bare "3" or "-7" gains the suffix.
                shown += ".0";
            }
            return shown;
        }
        std::string operator()(const std::string& text) const {
            // The limit counts the text's own bytes before escaping, so the shown form can be
            // longer. A text of 50 bytes shows its first 48, then the dots and "(50 bytes)".
            const std::size_t shownBytes = std::min(text.size(), kDescribeLimit);
            // Built in steps: GCC 12 warns falsely (-Wrestrict) on "..." + string at -O3.
            std::string shown = "\"";
            shown += EscapeBytes(std::string_view(text).substr(0, shownBytes));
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

std::string Site::Text() const {
    // A named operation wins over the method fields. Otherwise method 3 reads "method 3", "method
    // 3 result" or, for part 0, "method 3 argument 0"; argument indexes are shown counting from
    // zero.
    if (op != nullptr) {
        return op;
    }
    std::string text = "method " + std::to_string(method);
    if (part == kResult) {
        text += " result";
    } else if (part >= 0) {
        text += " argument " + std::to_string(part);
    }
    return text;
}

// The length decides where the text ends, so zero bytes inside it are kept. The block is one byte
// longer than the text, for the closing zero that Malformed later looks for.
HostValue State::MakeString(const char* bytes, std::size_t length) {
    return HostValue{kHostTypeString, NewValueBlock(bytes, length, true)};
}

// Tests each block's half-open range, so an address one past a block's last byte does not belong
// to it. The answer points into `blocks` and is good only until a block is added or removed.
const Block* State::BlockHolding(const void* bytes) const {
    const auto* at = static_cast<const unsigned char*>(bytes);
    // Newest first: a module makes its answer from the block it just filled.
    for (std::size_t i = blocks.size(); i-- > 0;) {
        const Block& block = blocks[i];
        if (at >= block.data() && at < block.data() + block.size) {
            return &block;
        }
    }
    return nullptr;
}

// Text from outside the host's blocks is measured with strlen and copied. Text inside a block may
// be that block's start or any later byte, and the copy becomes a new block; the source block is
// left as it was.
HostValue State::MakeCString(const char* text) {
    const Block* block = BlockHolding(text);
    if (block == nullptr) {
        return MakeString(text, std::strlen(text));
    }
    // Inside one of the host's blocks the text cannot run past the block's
    // end, so it is copied in one pass that finds its zero byte as it goes:
    // a piece at a time, searched while it comes into the cache and copied
    // from there.
    constexpr std::size_t kPiece = 4096;
    const auto* end = reinterpret_cast<const char*>(block->data() + block->size);
    // Room is taken for everything up to the block's end, the most the text can need, so the
    // appends below never have to grow the buffer.
    Buffer storage = pool.Take(static_cast<std::size_t>(end - text), !Checking());
    // A reused buffer still has its old bytes; the appends must start from an empty string.
    storage.clear();
    for (const char* piece = text; piece < end; piece += kPiece) {
        const auto room = std::min(kPiece, static_cast<std::size_t>(end - piece));
        const auto* zero = static_cast<const char*>(std::memchr(piece, 0, room));
        if (zero != nullptr) {
            // With text at the start of a 10000-byte block and its zero at offset 5000, the first
            // piece adds 4096 bytes, the second finds the zero 904 bytes in, and the new block
            // holds 5001 bytes.
            storage.append(piece, static_cast<std::size_t>(zero - piece));
            storage.push_back('\0');
            return HostValue{kHostTypeString, NewBlock(std::move(storage), true)};
        }
        storage.append(piece, room);
    }
    // No zero byte before the block's end: the module reads past its block,
    // as strlen would.
    pool.Give(std::move(storage), !Checking());
    return MakeString(text, std::strlen(text));
}

// The string's heap bytes move into the block, so the caller must not use `text` until they come
// back, and the string object must stay at its address meanwhile because the block remembers it.
// Where a string object has room for 15 characters, 15 are copied and 16 are lent.
HostValue State::LendString(std::string& text) {
    if (text.size() <= kShortText) {
        return MakeString(text.data(), text.size());
    }
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    const HostBlock handle = NewBlock(std::move(text), true);
    // New blocks go at the end of the table, so the one just made is the last.
    Block& block = blocks.back();
    // Counts the terminator that std::string keeps behind its last character: a lent text of 20
    // characters has a storage length of 20 and a block size of 21. Readers can then treat it like
    // any other string block.
    block.size = size;
    block.lender = &text;
    ++lentBlocks;
    return HostValue{kHostTypeString, handle};
}

// The lenders must still exist when this runs. Afterwards the blocks are ordinary ones that no
// longer refer to the caller's strings, so they may outlive them.
void State::ReturnLentStrings() {
    if (lentBlocks == 0) {
        return;
    }
    for (Block& block : blocks) {
        if (block.lender != nullptr) {
            *block.lender = block.storage;
            // The storage now needs a zero byte of its own, which brings its length up to the
            // block size set when it was lent.
            block.storage.push_back('\0');
            block.lender = nullptr;
        }
    }
    lentBlocks = 0;
}

// Stores the double's bytes as they are, with no zero after them; Malformed expects exactly that
// size.
HostValue State::MakeFloat(double number) {
    return HostValue{kHostTypeFloat, NewValueBlock(&number, sizeof(double), false)};
}

// The caller owns the result and must release it when it is a string or float; the other kinds
// hold no block.
HostValue State::Make(const Value& value) {
    struct Visitor {
        State& s;
        HostValue operator()(const Void&) const { return HostValue{kHostTypeVoid, 0}; }
        HostValue operator()(std::int32_t number) const {
            // Keeps the bit pattern, so -1 is stored as 0xFFFFFFFF and Read's cast back gives -1
            // again.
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
    return std::visit(Visitor{*this}, value);
}

// The first spelling seen is the one kept. If "Foo" is interned first and gets number 1, "FOO"
// also answers 1 and reads back as "Foo".
std::int32_t State::Intern(const std::string& name) {
    const std::string lower = LowerAscii(name);
    auto it = symbolsByLowerName.find(lower);
    if (it != symbolsByLowerName.end()) {
        return it->second;
    }
    symbolNames.push_back(name);
    // Taken after the push, so numbering starts at 1 and number n sits at index n - 1. Names must
    // never be removed or reordered, or numbers already handed out would change meaning.
    const auto number = static_cast<std::int32_t>(symbolNames.size());
    symbolsByLowerName.emplace(lower, number);
    return number;
}

bool State::KnownSymbol(std::int32_t number) const {
    // Zero has to be refused here: it would pass the upper bound, and the index n - 1 would then
    // wrap round.
    return number >= 1 && static_cast<std::size_t>(number) <= symbolNames.size();
}

namespace {

// A float's block holds its 8 bytes; a string's ends in its zero byte.
bool Malformed(const Block& block, std::int32_t type) {
    // The size is tested for zero before the last byte is read, since size - 1 would wrap on an
    // empty block. For a lent string the last byte is the string's own terminator.
    return type == kHostTypeFloat ? block.size != sizeof(double)
                                  : block.size == 0 || block.data()[block.size - 1] != 0;
}

}  // namespace

// The checks go from handle to purpose to shape, and the first failure is the one reported. The
// pointer returned must not be kept across anything that adds or removes blocks.
Block* State::ValueBlock(const HostValue& value, const Site& where) {
    Block* block = FindBlock(value.word);
    if (block == nullptr) {
        Violation(where.Text() + ": " + TypeName(value.type) + " value holds unknown block " +
                  Hex(value.word) + " (released already?)");
        return nullptr;
    }
    if (!block->ofValue) {
        Violation(where.Text() + ": " + TypeName(value.type) + " value holds block " +
                  Hex(value.word) + ", which is not a value's storage");
        return nullptr;
    }
    if (Malformed(*block, value.type)) {
        Violation(where.Text() + ": " + TypeName(value.type) + " value's block " + Hex(value.word) +
                  " is malformed");
        return nullptr;
    }
    return block;
}

// Leaves the value and its block as they are; the answer is a copy. A value that cannot be read
// answers Void, as a real void does, and only the recorded violation tells the two apart.
Value State::Read(const HostValue& value, const Site& where) {
    switch (value.type) {
        case kHostTypeVoid:
            return Void{};
        case kHostTypeInteger:
            return static_cast<std::int32_t>(value.word);
        case kHostTypeSymbol: {
            const auto number = static_cast<std::int32_t>(value.word);
            if (!KnownSymbol(number)) {
                Violation(where.Text() + ": unknown symbol number " + std::to_string(number));
                return Void{};
            }
            return Symbol{symbolNames[static_cast<std::size_t>(number) - 1]};
        }
        case kHostTypeString: {
            const Block* block = ValueBlock(value, where);
            if (block == nullptr) {
                return Void{};
            }
            // Drops the closing zero: "hello" is held in 6 bytes and read as 5.
            return std::string(reinterpret_cast<const char*>(block->data()), block->size - 1);
        }
        case kHostTypeFloat: {
            const Block* block = ValueBlock(value, where);
            if (block == nullptr) {
                return Void{};
            }
            double number = 0;
            std::memcpy(&number, block->data(), sizeof(double));
            return number;
        }
        case kHostTypeObject:
            return ObjectRef{value.word};
        default:
            Violation(where.Text() + ": unknown value type " + std::to_string(value.type));
            return Void{};
    }
}

// On failure the value is left untouched, so it can still be released once the pointer or lock is
// given back.
bool State::Release(HostValue& value, const Site& where) {
    if (value.type == kHostTypeString || value.type == kHostTypeFloat) {
        const Block* block = ValueBlock(value, where);
        if (block == nullptr) {
            return false;
        }
        // Tested before the locks because a taken string pointer also counts as a lock; the other
        // order would report the less precise cause.
        if (block->pointers != 0) {
            Violation(where.Text() + ": string released while its pointer is still taken");
            return false;
        }
        if (block->locks != 0) {
            Violation(where.Text() + ": value released while its block is locked");
            return false;
        }
        FreeBlock(value.word);
    }
    // Makes a second release of the same variable do nothing. A copy of the value still has the
    // old handle, which is never reused, so releasing that copy is reported as an unknown block.
    value = HostValue{kHostTypeVoid, 0};
    return true;
}

Value State::TakeValue(HostValue& value, const Site& where) {
    if (value.type != kHostTypeString && value.type != kHostTypeFloat) {
        // Nothing held: releasing is forgetting.
        Value answer = Read(value, where);
        value = HostValue{kHostTypeVoid, 0};
        return answer;
    }
    Block* block = FindBlock(value.word);
    // Tests all that Read and Release would refuse, without building messages. For a locked but
    // well-formed string, Read still answers the text while Release records the violation and
    // leaves the value as it is.
    if (block == nullptr || !block->ofValue || Malformed(*block, value.type) ||
        block->pointers != 0 || block->locks != 0) {
        // Read and Release name what is wrong.
        Value answer = Read(value, where);
        Release(value, where);
        return answer;
    }
    // A well-formed value, found once, read and freed.
    const std::int32_t type = value.type;
    // The type was saved above because this wipes it; `block` remains usable, since nothing has
    // been freed yet.
    value = HostValue{kHostTypeVoid, 0};
    if (type == kHostTypeFloat) {
        double number = 0;
        // Copied out before the block is freed, as its bytes may be overwritten or reused from
        // then on.
        std::memcpy(&number, block->data(), sizeof(double));
        FreeBlock(*block);
        return number;
    }
    // Only heap bytes that the block owns can be handed over. A cell's bytes are not in `storage`,
    // a lent string must go back to its lender, and a short text is copied without an allocation
    // anyway.
    if (block->size - 1 > kShortText && block->cell == nullptr && block->lender == nullptr) {
        std::string text = std::move(block->storage);
        block->storage.clear();  // left with nothing to poison or keep
        text.pop_back();         // the zero byte
        FreeBlock(*block);
        return text;
    }
    std::string text(reinterpret_cast<const char*>(block->data()), block->size - 1);
    FreeBlock(*block);
    return text;
}

// ---------------------------------------------------------------- HostValueApi

namespace {

MoaError ValueQuery(HostValueApi* self, const MoaId* id, void** out) {
    return State::Of(self)->Query(id, out, "HostValueApi");
}
std::uint32_t ValueAddRef(HostValueApi* self) {
    return State::AddRef(State::Of(self)->valueRefs);
}
std::uint32_t ValueRelease(HostValueApi* self) {
    State* s = State::Of(self);
    return s->ReleaseRef(s->valueRefs, "HostValueApi");
}

// The value block of a value of the wanted type, or null when the value is of
// another type (a refusal) or holds no live value block (a breach as well).
Block* TypedBlock(State* s, const HostValue* value, std::int32_t type, const char* op) {
    // A mismatch is answered without a violation: asking a value for the wrong type is allowed,
    // while passing a dead or damaged block is not.
    if (value->type != type) {
        return nullptr;
    }
    return s->ValueBlock(*value, op);
}

// Looks at the tag alone, so a value whose block is already gone still answers its type.
MoaError ValueType(HostValueApi* self, const HostValue* value, std::int32_t* type) {
    if (const MoaError refused = State::Of(self)->Enter(HostOp::kValueType, "hostValueType",
                                                        {value, type}, ErrHostBadValue)) {
        return refused;
    }
    *type = value->type;
    return kMoaOk;
}

MoaError GetInteger(HostValueApi* self, const HostValue* value, std::int32_t* out) {
    if (const MoaError refused = State::Of(self)->Enter(HostOp::kGetInteger, "hostGetInteger",
                                                        {value, out}, ErrHostBadValue)) {
        return refused;
    }
    // There is no conversion: a float value is refused even when its number is whole.
    if (value->type != kHostTypeInteger) {
        return ErrHostBadValue;
    }
    *out = static_cast<std::int32_t>(value->word);
    return kMoaOk;
}

MoaError GetFloat(HostValueApi* self, const HostValue* value, double* out) {
    State* s = State::Of(self);
    if (const MoaError refused =
            s->Enter(HostOp::kGetFloat, "hostGetFloat", {value, out}, ErrHostBadValue)) {
        return refused;
    }
    const Block* block = TypedBlock(s, value, kHostTypeFloat, "hostGetFloat");
    if (block == nullptr) {
        return ErrHostBadValue;
    }
    std::memcpy(out, block->data(), sizeof(double));
    return kMoaOk;
}

MoaError GetString(HostValueApi* self, const HostValue* value, char* buffer,
                   std::int32_t bufferSize) {
    State* s = State::Of(self);
    if (const MoaError refused =
            s->Enter(HostOp::kGetString, "hostGetString", {value, buffer}, ErrHostBadValue)) {
        return refused;
    }
    const Block* block = TypedBlock(s, value, kHostTypeString, "hostGetString");
    if (block == nullptr) {
        return ErrHostBadValue;
    }
    // A text with a zero byte inside cannot be handed over as a
    // zero-terminated text without silently becoming a shorter one.
    const std::uint32_t length = block->size - 1;
    // Searches only the bytes before the closing zero. This comes ahead of the size test, so such
    // a text is refused as a bad value whatever the buffer's size.
    if (std::memchr(block->data(), 0, length) != nullptr) {
        return ErrHostBadValue;
    }
    // The buffer must take the closing zero too: "hello" needs 6, and 5 is too small. The sign is
    // tested first because a negative size would turn into a huge unsigned one.
    if (bufferSize < 0 || static_cast<std::uint32_t>(bufferSize) < block->size) {
        return ErrHostBufferTooSmall;
    }
    std::memcpy(buffer, block->data(), block->size);
    return kMoaOk;
}

// Hands out the block's own bytes, not a copy. Each success has to be matched by one
// ReleaseStringPtr, and until then Release refuses the value.
MoaError GetStringPtr(HostValueApi* self, const HostValue* value, char** out) {
    State* s = State::Of(self);
    if (const MoaError refused =
            s->Enter(HostOp::kGetStringPtr, "hostGetStringPtr", {value, out}, ErrOutOfMemory)) {
        return refused;
    }
    Block* block = TypedBlock(s, value, kHostTypeString, "hostGetStringPtr");
    if (block == nullptr) {
        return ErrHostBadValue;
    }
    // The lock holds the bytes in place while the address is in use; the separate count lets
    // ReleaseStringPtr tell a string pointer from a lock taken in another way.
    ++block->locks;
    ++block->pointers;
    *out = reinterpret_cast<char*>(block->data());
    return kMoaOk;
}

MoaError ReleaseStringPtr(HostValueApi* self, const HostValue* value) {
    State* s = State::Of(self);
    // Uses Present and not Enter, so giving a pointer back is neither counted as a call nor
    // subject to an injected fault.
    if (!s->Present("hostReleaseStringPtr", {value})) {
        return ErrHostBadValue;
    }
    Block* block = value->type == kHostTypeString ? s->FindBlock(value->word) : nullptr;
    // A value of another type, an unknown handle and a release too many all end here with one
    // violation, and the count cannot fall below zero.
    if (block == nullptr || block->pointers == 0) {
        s->Violation("hostReleaseStringPtr: no string pointer was taken for this " +
                     TypeName(value->type) + " value");
        return ErrHostBadValue;
    }
    --block->pointers;
    // Gives up the lock taken with the pointer. When checking, the bytes may move once no lock is
    // left, so the address handed out is dead from here on, even though the value lives on.
    s->Unlock(*block);
    return kMoaOk;
}

MoaError MakeInteger(HostValueApi* self, std::int32_t number, HostValue* out) {
    if (const MoaError refused = State::Of(self)->Enter(HostOp::kMakeInteger, "hostMakeInteger",
                                                        {out}, ErrOutOfMemory)) {
        return refused;
    }
    *out = HostValue{kHostTypeInteger, static_cast<std::uint32_t>(number)};
    return kMoaOk;
}

MoaError MakeFloatOp(HostValueApi* self, double number, HostValue* out) {
    State* s = State::Of(self);
    if (const MoaError refused =
            s->Enter(HostOp::kMakeFloat, "hostMakeFloat", {out}, ErrOutOfMemory)) {
        return refused;
    }
    *out = s->MakeFloat(number);
    return kMoaOk;
}

MoaError MakeStringOp(HostValueApi* self, const char* text, HostValue* out) {
    State* s = State::Of(self);
    if (const MoaError refused =
            s->Enter(HostOp::kMakeString, "hostMakeString", {text, out}, ErrOutOfMemory)) {
        return refused;
    }
    *out = s->MakeCString(text);
    return kMoaOk;
}

// Answers the bare number, not a value; MakeSymbol turns that number into one. Nothing has to be
// released for either.
MoaError StringToSymbol(HostValueApi* self, const char* text, std::int32_t* symbol) {
    State* s = State::Of(self);
    if (const MoaError refused = s->Enter(HostOp::kStringToSymbol, "hostStringToSymbol",
                                          {text, symbol}, ErrOutOfMemory)) {
        return refused;
    }
    *symbol = s->Intern(text);
    return kMoaOk;
}

MoaError MakeSymbol(HostValueApi* self, std::int32_t symbol, HostValue* out) {
    State* s = State::Of(self);
    if (const MoaError refused =
            s->Enter(HostOp::kMakeSymbol, "hostMakeSymbol", {out}, ErrOutOfMemory)) {
        return refused;
    }
    // Only numbers that Intern has given out are accepted; inventing one is a violation as well as
    // an error.
    if (!s->KnownSymbol(symbol)) {
        s->Violation("hostMakeSymbol: unknown symbol number " + std::to_string(symbol));
        return ErrHostBadValue;
    }
    *out = HostValue{kHostTypeSymbol, static_cast<std::uint32_t>(symbol)};
    return kMoaOk;
}

// Like ReleaseStringPtr, this cannot be made to fail by an injected fault, so cleanup after a
// failed call can still run.
MoaError ReleaseValueOp(HostValueApi* self, HostValue* value) {
    State* s = State::Of(self);
    if (!s->Present("hostReleaseValue", {value})) {
        return ErrHostBadValue;
    }
    return s->Release(*value, "hostReleaseValue") ? kMoaOk : ErrHostBadValue;
}

}  // namespace

// The entries are matched to the table's members by position. Some share a signature, such as
// ValueAddRef and ValueRelease, so swapping those would compile and call the wrong one.
const HostValueApiMethods State::kValueMethods = {
    &ValueQuery,  &ValueAddRef,  &ValueRelease,   &ValueType,        &GetInteger,
    &GetFloat,    &GetString,    &GetStringPtr,   &ReleaseStringPtr, &MakeInteger,
    &MakeFloatOp, &MakeStringOp, &StringToSymbol, &MakeSymbol,       &ReleaseValueOp,
};

// ---------------------------------------------------------------- StrictHost

HostValue StrictHost::MakeValue(const Value& value) {
    return state_->Make(value);
}

Value StrictHost::ReadValue(const HostValue& value) {
    return state_->Read(value, "ReadValue");
}

// The result is dropped here: a refused release shows only as a recorded violation and a value
// that is not void.
void StrictHost::ReleaseValue(HostValue& value) {
    state_->Release(value, "ReleaseValue");
}

}  // namespace ferrodex::host
