// The values a script works with: the kinds the host knows, lists and
// property lists held by reference, and the script's own handles on Xtra
// objects and Xtra references.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/host_text.h"

namespace ferrodex::runner {

class XtraObject;
struct List;

// VOID. A variable slot not yet given a value holds an unset Void, which
// reading refuses; every Void a script can see is set.
struct Void {
    bool unset = false;
};

// A spelling shared by the values that hold it, so that a value stays small.
class SharedName {
public:
    explicit SharedName(std::string name)
        : name_(std::make_shared<const std::string>(std::move(name))) {}
    const std::string& Name() const { return *name_; }

private:
    std::shared_ptr<const std::string> name_;
};

// A symbol keeps the spelling it was made with; comparisons ignore ASCII
// case. Spellings are interned: every spelling of one name, whatever its
// case, has one key, so that symbols compare and hash as integers.
class Symbol {
public:
    explicit Symbol(std::string name);
    Symbol(const Symbol& other) noexcept;
    Symbol(Symbol&& other) noexcept;
    Symbol& operator=(const Symbol& other) noexcept;
    Symbol& operator=(Symbol&& other) noexcept;
    ~Symbol();

    const std::string& Name() const;
    // Equal for two symbols exactly when their names are equal ignoring case.
    std::uint64_t Key() const { return key_; }

    struct Entry;  // the table's, opaque

private:
    void Release() noexcept;

    Entry* entry_;
    std::uint64_t key_;
};

// What `xtra "Ferrodex"` gives: the Xtra itself, from which new() makes objects.
struct XtraRef : SharedName {
    using SharedName::SharedName;
};

// A byte string (any byte, zero bytes included), shared between the values
// that hold it: copying a value never copies its bytes.
class Text {
public:
    Text();
    explicit Text(std::string bytes);
    // The one-byte string of `byte`, shared: a loop over a string's chars
    // allocates nothing for them.
    static Text OfByte(unsigned char byte);
    std::string_view View() const { return *bytes_; }
    const std::string& Bytes() const { return *bytes_; }
    std::size_t Size() const { return bytes_->size(); }
    // The bytes for changing in place: the holder's own copy, made only when
    // another value shares them.
    std::string& Own();
    // The shared bytes themselves, for the interpreter to lend to a method
    // call that gives them back before any value is read again.
    std::string& SharedBytes() const { return *bytes_; }
    // Whether the two hold the very same bytes (not merely equal ones).
    bool Shares(const Text& other) const { return bytes_ == other.bytes_; }

private:
    explicit Text(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
    std::shared_ptr<std::string> bytes_;
};

// An Xtra object; the instance is dropped when the last handle goes.
using ObjectHandle = std::shared_ptr<XtraObject>;
// A linear or property list, shared by every value that holds it.
using ListHandle = std::shared_ptr<List>;

using Value =
    std::variant<Void, std::int32_t, double, Text, Symbol, ObjectHandle, XtraRef, ListHandle>;

// Whether the value is a variable's slot not yet given a value.
inline bool IsUnset(const Value& value) {
    const auto* v = std::get_if<Void>(&value);
    return v != nullptr && v->unset;
}

// A linear list holds `values`; a property list also holds `props`, one
// property for each value, in the same order. A property list of more than
// a handful of entries keeps an index of its properties beside them, so
// that FindProp takes the same time at any size; the members below keep it
// in step, and code that changes `props` otherwise calls PropsChanged()
// (a change of size alone is noticed).
struct List {
    explicit List(bool propList);
    // Releasing never allocates, and a chain of nested lists of any length
    // is taken apart in a loop rather than by recursion.
    ~List();
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // The position (from 1) of the first property equal to `prop`; 0 when
    // there is none.
    std::size_t FindProp(const Value& prop) const;
    // Inserts a property and its value before entry `at` (from 0; the
    // size appends).
    void InsertProp(std::size_t at, Value prop, Value value);
    // Removes entry `at` (from 0), with its property on a property list.
    void EraseAt(std::size_t at);
    // The properties were reordered or replaced in place.
    void PropsChanged() const;

    bool isPropList;
    bool sorted = false;  // sort() was called: add() keeps the order
    std::vector<Value> values;
    std::vector<Value> props;

private:
    class PropIndex;
    friend void ReleaseNested(List& list, ListHandle& chain) noexcept;

    mutable std::unique_ptr<PropIndex> index_;
    ListHandle nextReleased_;  // the chain of lists being released
};

inline Value MakeText(std::string bytes) {
    return Text(std::move(bytes));
}

// The Xtra's name for the script ("Ferrodex"), as `put` shows an object.
std::string_view ObjectClassName(const ObjectHandle& object);

// How `put` writes byte strings: as they are (a file or pipe gets exactly
// the bytes), or as Lingo that reads back, for a terminal.
enum class StringStyle { kRaw, kLingo };

// The longest string the language makes or shows: far beyond what one Xtra
// call moves (64000 bytes), and short of exhausting the machine.
inline constexpr std::size_t kMaxStringBytes = std::size_t{64} << 20;
// Entries of one list: far beyond what a binary-file script holds, and
// short of exhausting the machine.
inline constexpr std::size_t kMaxListEntries = std::size_t{1} << 24;
// "string too long: ...", the reason given when a string would pass it.
std::string TooLongReason();

// A walk over values inside one statement (showing, comparing, copying,
// sorting) stopped short: the interrupt came ("interrupted"), or the form
// it built would pass kMaxStringBytes. The interpreter reports it at the
// statement that walked.
class WalkStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// While it lives, walks on this thread look at `interrupt` (null: nothing
// interrupts them) and stop with WalkStopped once it is set.
class WalkInterrupt {
public:
    explicit WalkInterrupt(const volatile std::sig_atomic_t* interrupt);
    ~WalkInterrupt();
    WalkInterrupt(const WalkInterrupt&) = delete;
    WalkInterrupt& operator=(const WalkInterrupt&) = delete;

private:
    const volatile std::sig_atomic_t* saved_;
};

// Throws WalkStopped("interrupted") when the interrupt of the walks is set;
// for a long loop of the caller's own.
void CheckWalkInterrupt();

// `put`'s form: 12, 1.5, "text", #name, <Void>, [1, "a"], [#w: 640], [:],
// <Xtra child "Ferrodex">. A list holding itself shows as [...] there. In
// the Lingo style a symbol that is no plain name shows as symbol("...").
// Throws WalkStopped past kMaxStringBytes.
std::string PutForm(const Value& value, StringStyle style = StringStyle::kRaw);

// A string as Lingo source: "BM" & numToChar(0) & QUOTE.
std::string LingoStringForm(std::string_view bytes);

// string()'s form, also used by & and &&: strings as they are, symbols
// without the hash, void as the empty string, numbers as put shows them.
// Throws WalkStopped past kMaxStringBytes.
std::string StringForm(const Value& value);

// A copy of `value` with its nested lists copied too, as duplicate() makes
// it; a list met again (one holding itself, or shared) is copied once and
// the copy shared. `newList` makes each list.
Value DeepCopy(const Value& value, const std::function<ListHandle(bool propList)>& newList);

// The kind's name as ilk() answers it: "integer", "float", "string",
// "symbol", "void", "object", "xtra", "list" or "propList".
std::string_view KindName(const Value& value);

// "a string (\"abc\")", "an integer (3)", "VOID": a value named in a message.
std::string Describe(const Value& value);

// The put form with control and non-ASCII bytes of strings and symbols
// shown as \xNN, cut short after `limit` bytes: a message or trace line
// stays one readable line, and no byte of a script's reaches a terminal.
// Every message that shows a script's bytes shows them so.
std::string ShownForm(const Value& value, std::size_t limit);

// = and <>: numbers by value, strings and symbols ignoring ASCII case,
// lists item by item, objects by identity; other kinds differ. A pair of
// shared lists is compared once however often it comes back, so lists of
// shared sublists compare in time of their distinct lists, and lists
// holding themselves compare equal when alike.
bool Equal(const Value& a, const Value& b);

bool IsNumber(const Value& value);
double AsDouble(const Value& value);

// Byte strings equal ignoring ASCII case, as Lingo compares strings; the
// host's helpers, shared.
using host::EqualIgnoringCase;
using host::LowerAscii;
// Where `part` first occurs in `text`, ignoring ASCII case (0 for an empty
// part); npos when nowhere. A walk: it stops on the interrupt.
std::size_t FindIgnoringCase(std::string_view text, std::string_view part);
// -1, 0 or 1, comparing ASCII-lowered bytes as unsigned.
int CompareIgnoringCase(std::string_view a, std::string_view b);
inline char LowerChar(char c) {
    return host::LowerAscii(c);
}

}  // namespace ferrodex::runner
