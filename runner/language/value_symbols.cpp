// The symbol table: every spelling in use, interned, each with a key that
// is the same for names equal ignoring case.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runner/language/platform.h"
#include "runner/language/value.h"

namespace ferrodex::runner {

// Every spelling in use, and a key for each name ignoring case; an entry
// goes with the last symbol of its spelling, a key with its last spelling.
namespace {

struct Folded {
    std::uint64_t key;
    std::size_t spellings;
};

struct SymbolTable {
    std::mutex mutex;
    std::unordered_map<std::string_view, Symbol::Entry*> bySpelling;  // views of Entry::name
    std::unordered_map<std::string, Folded> byName;                   // by the lowered name
    std::uint64_t nextKey = 1;
};

// Never destroyed: symbols in static storage may outlive any order of exit.
SymbolTable& Symbols() {
    static auto* table = new SymbolTable{};
    return *table;
}

}  // namespace

struct Symbol::Entry {
    std::string name;
    std::uint64_t key = 0;
    std::pair<const std::string, Folded>* folded = nullptr;  // stays put in its table
    std::atomic<std::size_t> holders{1};
};

Symbol::Symbol(std::string name) {
    SymbolTable& table = Symbols();
    const std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.bySpelling.find(name);
    if (found != table.bySpelling.end()) {
        entry_ = found->second;
        entry_->holders.fetch_add(1, std::memory_order_relaxed);
        key_ = entry_->key;
        return;
    }
    auto entry = std::make_unique<Entry>();
    entry->name = std::move(name);
    const auto folded = table.byName.try_emplace(LowerAscii(entry->name), Folded{table.nextKey, 0});
    if (folded.second) {
        ++table.nextKey;  // keys are never used again
    }
    try {
        table.bySpelling.emplace(entry->name, entry.get());
    } catch (...) {
        if (folded.first->second.spellings == 0) {
            table.byName.erase(folded.first);
        }
        throw;
    }
    ++folded.first->second.spellings;
    entry->key = folded.first->second.key;
    entry->folded = &*folded.first;
    entry_ = entry.release();
    key_ = entry_->key;
}

namespace {

// One more holder. While the process has one thread (the usual case) the
// count is kept without an atomic instruction; no other thread can start
// between the test and the count but this one.
void HoldEntry(std::atomic<std::size_t>& holders) {
    if (SingleThreaded()) {
        holders.store(holders.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
        holders.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

Symbol::Symbol(const Symbol& other) noexcept : entry_(other.entry_), key_(other.key_) {
    if (entry_ != nullptr) {
        HoldEntry(entry_->holders);
    }
}

// A move takes the other's hold: the moved-from symbol holds nothing and is
// only destroyed or assigned again.
Symbol::Symbol(Symbol&& other) noexcept : entry_(other.entry_), key_(other.key_) {
    other.entry_ = nullptr;
}

Symbol& Symbol::operator=(const Symbol& other) noexcept {
    if (entry_ != other.entry_) {
        if (other.entry_ != nullptr) {
            HoldEntry(other.entry_->holders);
        }
        Release();
        entry_ = other.entry_;
        key_ = other.key_;
    }
    return *this;
}

Symbol& Symbol::operator=(Symbol&& other) noexcept {
    std::swap(entry_, other.entry_);
    std::swap(key_, other.key_);
    return *this;
}

Symbol::~Symbol() {
    Release();
}

void Symbol::Release() noexcept {
    if (entry_ == nullptr) {
        return;  // moved from
    }
    // The last holder's release, like a new holder's look-up, is taken under
    // the lock; other releases only count down. Nothing here allocates.
    std::size_t holders = entry_->holders.load(std::memory_order_relaxed);
    if (SingleThreaded()) {
        if (holders > 1) {
            entry_->holders.store(holders - 1, std::memory_order_relaxed);
            return;
        }
    } else {
        while (holders > 1) {
            if (entry_->holders.compare_exchange_weak(holders, holders - 1,
                                                      std::memory_order_acq_rel)) {
                return;
            }
        }
    }
    SymbolTable& table = Symbols();
    const std::lock_guard<std::mutex> lock(table.mutex);
    if (entry_->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    table.bySpelling.erase(std::string_view(entry_->name));
    if (--entry_->folded->second.spellings == 0) {
        table.byName.erase(table.byName.find(entry_->folded->first));
    }
    delete entry_;
}

const std::string& Symbol::Name() const {
    static const std::string none;
    return entry_ != nullptr ? entry_->name : none;
}

}  // namespace ferrodex::runner
