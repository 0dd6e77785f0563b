// Comparison and copying of script values, the property index, and the
// release of lists (their text forms: value_forms.cpp; symbols:
// value_symbols.cpp).
#include "runner/language/value.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "runner/language/chunks.h"
#include "runner/language/format.h"
#include "runner/language/platform.h"
#include "runner/language/value_walk.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {

namespace walk {
thread_local const volatile std::sig_atomic_t* gInterrupt = nullptr;
}  // namespace walk

namespace {

using walk::Overloaded;
using walk::Tick;

// Property lists up to this size are searched entry by entry.
constexpr std::size_t kIndexedFrom = 9;

// The bytes of a string: a chunk place remembered for them is forgotten
// when they go (see chunks.h), so that new bytes at the same address never
// inherit it.
struct TrackedBytes : std::string {
    explicit TrackedBytes(std::string bytes) : std::string(std::move(bytes)) {}
    TrackedBytes(const TrackedBytes&) = default;
    ~TrackedBytes() { ForgetChunkPlace(this); }
};

const std::shared_ptr<std::string>& EmptyBytes() {
    static const std::shared_ptr<std::string> empty = std::make_shared<TrackedBytes>("");
    return empty;
}

// ---- comparison

// Two values that are not both lists.
bool EqualScalars(const Value& a, const Value& b) {
    if (IsNumber(a) && IsNumber(b)) {
        if (std::holds_alternative<std::int32_t>(a) && std::holds_alternative<std::int32_t>(b)) {
            return std::get<std::int32_t>(a) == std::get<std::int32_t>(b);
        }
        return AsDouble(a) == AsDouble(b);
    }
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* s = std::get_if<Symbol>(&a)) {
        return s->Key() == std::get<Symbol>(b).Key();
    }
    if (const auto* s = std::get_if<Text>(&a)) {
        return EqualIgnoringCase(s->View(), std::get<Text>(b).View());
    }
    if (const auto* o = std::get_if<ObjectHandle>(&a)) {
        return *o == std::get<ObjectHandle>(b);
    }
    if (const auto* x = std::get_if<XtraRef>(&a)) {
        return EqualIgnoringCase(x->Name(), std::get<XtraRef>(b).Name());
    }
    return true;  // both void
}

struct PairHash {
    std::size_t operator()(const std::pair<const List*, const List*>& p) const {
        const auto a = reinterpret_cast<std::uintptr_t>(p.first);
        const auto b = reinterpret_cast<std::uintptr_t>(p.second);
        return static_cast<std::size_t>((std::uint64_t{a} * 0x9e3779b97f4a7c15ULL) ^ b);
    }
};

// Entry by entry, without recursion. A pair of lists one of which is held
// more than once may come back (a list shared, or holding itself); it is
// compared the first time only: had it differed, the comparison would have
// ended then. A pair of lists each held once comes back only with the pair
// of their holders, so every pair is compared at most once.
bool EqualLists(const List& first, const List& second) {
    struct Step {
        const List* a;
        const List* b;
        std::size_t next;  // entries, then properties, of a property list
    };
    const auto alike = [](const List& a, const List& b) {
        return a.isPropList == b.isPropList && a.values.size() == b.values.size() &&
               a.props.size() == b.props.size();
    };
    if (&first == &second) {
        return true;
    }
    if (!alike(first, second)) {
        return false;
    }
    std::vector<Step> steps{{&first, &second, 0}};
    std::unordered_set<std::pair<const List*, const List*>, PairHash> seen;
    while (!steps.empty()) {
        Step& step = steps.back();
        const std::size_t entries = step.a->values.size();
        if (step.next == entries + step.a->props.size()) {
            steps.pop_back();
            continue;
        }
        const std::size_t at = step.next++;
        const Value& x = at < entries ? step.a->values[at] : step.a->props[at - entries];
        const Value& y = at < entries ? step.b->values[at] : step.b->props[at - entries];
        Tick();
        const auto* lx = std::get_if<ListHandle>(&x);
        const auto* ly = std::get_if<ListHandle>(&y);
        if (lx == nullptr || ly == nullptr) {
            if (!EqualScalars(x, y)) {
                return false;
            }
            continue;
        }
        const List& a = **lx;
        const List& b = **ly;
        if (&a == &b) {
            continue;
        }
        if (!alike(a, b)) {
            return false;
        }
        if ((lx->use_count() > 1 || ly->use_count() > 1) && !seen.emplace(&a, &b).second) {
            continue;
        }
        steps.push_back({&a, &b, 0});
    }
    return true;
}

// ---- the property index

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A hash agreeing with Equal, for the kinds worth indexing; false for the
// others (lists, objects, Xtras), which are never equal to those kinds and
// are looked for entry by entry.
bool HashOf(const Value& value, std::uint64_t& out) {
    switch (value.index()) {
        case 0:
            out = Mix(1);
            return true;
        case 1:
        case 2: {
            // 1 and 1.0 are equal, and so are 0.0 and -0.0.
            double number = AsDouble(value);
            if (number == 0.0) {
                number = 0.0;
            }
            out = Mix(std::bit_cast<std::uint64_t>(number) ^ 2);
            return true;
        }
        default:
            break;
    }
    if (const auto* symbol = std::get_if<Symbol>(&value)) {
        out = Mix(symbol->Key() ^ (std::uint64_t{3} << 60));
        return true;
    }
    if (const auto* text = std::get_if<Text>(&value)) {
        std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the lowered bytes
        for (char c : text->View()) {
            h = (h ^ static_cast<unsigned char>(LowerChar(c))) * 0x100000001b3ULL;
        }
        out = Mix(h ^ 4);
        return true;
    }
    return false;
}

}  // namespace

// Open addressing with linear probing over positions of a list's `props`
// (its `keys` here); the properties themselves are compared where they are. Each distinct
// property is held at its first position.
class List::PropIndex {
public:
    // Indexes keys[0, size), or answers false (no memory for it).
    bool Build(const std::vector<Value>& keys) {
        std::size_t capacity = 16;
        while (capacity < keys.size() * 2) {
            capacity *= 2;
        }
        try {
            slots_.assign(capacity, Slot{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        mask_ = capacity - 1;
        used_ = 0;
        indexed_ = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            Add(keys, i);
        }
        return true;
    }

    bool InStep(const std::vector<Value>& keys) const { return indexed_ == keys.size(); }
    std::size_t Indexed() const { return indexed_; }

    std::size_t Find(const std::vector<Value>& keys, const Value& prop) const {
        std::uint64_t hash = 0;
        if (!HashOf(prop, hash)) {
            return Scan(keys, prop);
        }
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = Home(hash);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.position == 0) {
                return 0;
            }
            if (slot.tag == tag && EqualScalars(keys[slot.position - 1], prop)) {
                return slot.position;
            }
        }
    }

    // keys[indexed_] was appended. False when the index would have to grow
    // and there is no memory: the caller drops it.
    bool Appended(const std::vector<Value>& keys) {
        if ((used_ + 1) * 2 > slots_.size()) {
            try {
                std::vector<Slot> old(slots_.size() * 2);
                old.swap(slots_);
            } catch (const std::bad_alloc&) {
                return false;
            }
            mask_ = slots_.size() - 1;
            used_ = 0;
            const std::size_t count = indexed_;
            indexed_ = 0;
            for (std::size_t i = 0; i < count; ++i) {
                Add(keys, i);
            }
        }
        Add(keys, indexed_);
        return true;
    }

    // The last entry is about to go.
    void Popping(const std::vector<Value>& keys) {
        const std::size_t last = keys.size();
        std::uint64_t hash = 0;
        --indexed_;
        if (!HashOf(keys[last - 1], hash)) {
            return;
        }
        std::size_t i = Home(hash);
        while (slots_[i].position != 0 && slots_[i].position != last) {
            i = (i + 1) & mask_;
        }
        if (slots_[i].position == 0) {
            return;  // an earlier equal property is the one held
        }
        // Backward-shift deletion keeps every probe run unbroken.
        for (std::size_t hole = i, j = (i + 1) & mask_;; j = (j + 1) & mask_) {
            if (slots_[j].position == 0) {
                slots_[hole] = Slot{};
                break;
            }
            std::uint64_t h = 0;
            HashOf(keys[slots_[j].position - 1], h);
            const std::size_t home = Home(h);
            // Move j into the hole unless its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
            if (!stays) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        --used_;
    }

    // The slot a hash starts from.
    std::size_t Home(std::uint64_t hash) const { return static_cast<std::size_t>(hash) & mask_; }

    static std::size_t Scan(const std::vector<Value>& keys, const Value& prop) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (Equal(keys[i], prop)) {
                return i + 1;
            }
        }
        return 0;
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position = 0;  // from 1; 0: empty
    };

    void Add(const std::vector<Value>& keys, std::size_t at) {
        ++indexed_;
        std::uint64_t hash = 0;
        if (!HashOf(keys[at], hash)) {
            return;
        }
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        std::size_t i = Home(hash);
        for (; slots_[i].position != 0; i = (i + 1) & mask_) {
            if (slots_[i].tag == tag && EqualScalars(keys[slots_[i].position - 1], keys[at])) {
                return;  // the earlier one is found first
            }
        }
        slots_[i] = {tag, static_cast<std::uint32_t>(at + 1)};
        ++used_;
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;     // slots filled
    std::size_t indexed_ = 0;  // keys[0, indexed_) are indexed
};

// ---- text

Text::Text() : bytes_(EmptyBytes()) {}

Text::Text(std::string bytes) : bytes_(std::make_shared<TrackedBytes>(std::move(bytes))) {}

Text Text::OfByte(unsigned char byte) {
    // Held here for good, so every holder's Own() copies before a change.
    static const std::array<std::shared_ptr<std::string>, 256> bytes = [] {
        std::array<std::shared_ptr<std::string>, 256> made;
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i] = std::make_shared<TrackedBytes>(std::string(1, static_cast<char>(i)));
        }
        return made;
    }();
    return Text(bytes[byte]);
}

std::string& Text::Own() {
    if (bytes_.use_count() != 1) {
        bytes_ = std::make_shared<TrackedBytes>(*bytes_);
    } else {
        ForgetChunkPlace(bytes_.get());
    }
    return *bytes_;
}

// ---- lists

// Moves into `chain` the lists that `list` alone holds, and lets go of the
// others; what stays in `list` releases nothing nested.
void ReleaseNested(List& list, ListHandle& chain) noexcept {
    for (std::vector<Value>* values : {&list.values, &list.props}) {
        for (Value& value : *values) {
            auto* inner = std::get_if<ListHandle>(&value);
            if (inner == nullptr || !*inner) {
                continue;
            }
            if (inner->use_count() == 1) {
                (*inner)->nextReleased_ = std::move(chain);
                chain = std::move(*inner);
            } else {
                inner->reset();
            }
        }
    }
}

namespace {
// The chain of the release running on this thread, if one is.
thread_local ListHandle* gReleasing = nullptr;
}  // namespace

List::List(bool propList) : isPropList(propList) {}

List::~List() {
    if (gReleasing != nullptr) {
        ReleaseNested(*this, *gReleasing);
        return;
    }
    ListHandle chain;
    gReleasing = &chain;
    ReleaseNested(*this, chain);
    while (chain) {
        ListHandle current = std::move(chain);
        chain = std::move(current->nextReleased_);
        current.reset();  // its destructor puts what it alone held on `chain`
    }
    gReleasing = nullptr;
}

std::size_t List::FindProp(const Value& prop) const {
    if (props.size() < kIndexedFrom) {
        for (std::size_t i = 0; i < props.size(); ++i) {
            if (Equal(props[i], prop)) {
                return i + 1;
            }
        }
        return 0;
    }
    if (!index_ || !index_->InStep(props)) {
        auto index = std::make_unique<PropIndex>();
        if (!index->Build(props)) {
            index_.reset();
            return PropIndex::Scan(props, prop);
        }
        index_ = std::move(index);
    }
    return index_->Find(props, prop);
}

void List::InsertProp(std::size_t at, Value prop, Value value) {
    const bool appended = at == props.size();
    props.insert(props.begin() + static_cast<std::ptrdiff_t>(at), std::move(prop));
    try {
        values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
    } catch (...) {
        props.erase(props.begin() + static_cast<std::ptrdiff_t>(at));
        throw;
    }
    if (!index_) {
        return;
    }
    if (!appended || index_->Indexed() + 1 != props.size() || !index_->Appended(props)) {
        index_.reset();  // made again when next needed
    }
}

void List::EraseAt(std::size_t at) {
    if (index_) {
        if (at + 1 == props.size() && index_->InStep(props)) {
            index_->Popping(props);
        } else {
            index_.reset();
        }
    }
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
    if (isPropList) {
        props.erase(props.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void List::PropsChanged() const {
    index_.reset();
}

// ---- the rest

std::string TooLongReason() {
    return "string too long: the message window holds at most " + std::to_string(kMaxStringBytes) +
           " bytes in one string";
}

WalkInterrupt::WalkInterrupt(const volatile std::sig_atomic_t* interrupt)
    : saved_(walk::gInterrupt) {
    walk::gInterrupt = interrupt;
}

WalkInterrupt::~WalkInterrupt() {
    walk::gInterrupt = saved_;
}

void CheckWalkInterrupt() {
    Tick();
}

Value DeepCopy(const Value& value, const std::function<ListHandle(bool propList)>& newList) {
    const auto* root = std::get_if<ListHandle>(&value);
    if (root == nullptr) {
        return value;
    }
    struct Step {
        const List* from;
        List* to;
        std::size_t next;  // entries, then properties
    };
    // Only a list held more than once can be met again (see EqualLists).
    std::unordered_map<const List*, ListHandle> copies;
    std::vector<Step> steps;
    const auto start = [&](const ListHandle& from) {
        ListHandle made = newList(from->isPropList);
        made->sorted = from->sorted;
        made->values.reserve(from->values.size());
        made->props.reserve(from->props.size());
        if (from.use_count() > 1) {
            copies.emplace(from.get(), made);
        }
        steps.push_back({from.get(), made.get(), 0});
        return made;
    };
    Value result = start(*root);
    while (!steps.empty()) {
        Step& step = steps.back();
        const std::size_t entries = step.from->values.size();
        if (step.next == entries + step.from->props.size()) {
            steps.pop_back();
            continue;
        }
        Tick();
        const std::size_t at = step.next++;
        const Value& item = at < entries ? step.from->values[at] : step.from->props[at - entries];
        std::vector<Value>& into = at < entries ? step.to->values : step.to->props;
        const auto* inner = std::get_if<ListHandle>(&item);
        if (inner == nullptr) {
            into.push_back(item);
            continue;
        }
        if (const auto found = copies.find(inner->get()); found != copies.end()) {
            into.push_back(found->second);
            continue;
        }
        List* to = step.to;  // `step` may move as steps grow
        ListHandle made = start(*inner);
        (at < entries ? to->values : to->props).push_back(std::move(made));
    }
    return result;
}

bool Equal(const Value& a, const Value& b) {
    const auto* la = std::get_if<ListHandle>(&a);
    const auto* lb = std::get_if<ListHandle>(&b);
    if (la != nullptr && lb != nullptr) {
        return EqualLists(**la, **lb);
    }
    return EqualScalars(a, b);
}

bool IsNumber(const Value& value) {
    return std::holds_alternative<std::int32_t>(value) || std::holds_alternative<double>(value);
}

double AsDouble(const Value& value) {
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return static_cast<double>(*i);
    }
    return std::get<double>(value);
}

std::size_t FindIgnoringCase(std::string_view text, std::string_view part) {
    if (part.empty()) {
        return 0;
    }
    if (part.size() > text.size()) {
        return std::string_view::npos;
    }
    const char first = LowerChar(part.front());
    const std::string_view rest = part.substr(1);
    const std::size_t last = text.size() - part.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (LowerChar(text[i]) != first) {
            continue;
        }
        // Each candidate may cost the part's length: a long search of a
        // long string can take hours, so it looks at the interrupt.
        Tick();
        if (EqualIgnoringCase(text.substr(i + 1, rest.size()), rest)) {
            return i;
        }
    }
    return std::string_view::npos;
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(LowerChar(a[i]));
        const auto cb = static_cast<unsigned char>(LowerChar(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// A value is a tag and one pointer's worth: lists of millions stay small.
static_assert(sizeof(Value) <= 24);

}  // namespace ferrodex::runner
