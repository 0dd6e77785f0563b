// The values a script works with: the kinds the host knows, lists and
// property lists held by reference, and the script's own handles on Xtra
// objects and Xtra references.
#pragma once

#include <cstdint>
#include <memory>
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

// A symbol keeps the spelling it was made with; comparisons ignore ASCII case.
struct Symbol : SharedName {
    using SharedName::SharedName;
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
    std::string_view View() const { return *bytes_; }
    const std::string& Bytes() const { return *bytes_; }
    std::size_t Size() const { return bytes_->size(); }
    // The bytes for changing in place: the holder's own copy, made only when
    // another value shares them.
    std::string& Own();
    // The shared bytes themselves, for the interpreter to lend to a method
    // call that gives them back before any value is read again.
    std::string& SharedBytes() const { return *bytes_; }

private:
    std::shared_ptr<std::string> bytes_;
};

// An Xtra object; the instance is dropped when the last handle goes.
using ObjectHandle = std::shared_ptr<XtraObject>;
// A linear or property list, shared by every value that holds it.
using ListHandle = std::shared_ptr<List>;

using Value =
    std::variant<Void, std::int32_t, double, Text, Symbol, ObjectHandle, XtraRef, ListHandle>;

// A linear list holds `values`; a property list also holds `props`, one
// property for each value, in the same order.
struct List {
    explicit List(bool propList) : isPropList(propList) {}
    ~List();
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    bool isPropList;
    bool sorted = false;  // sort() was called: add() keeps the order
    std::vector<Value> values;
    std::vector<Value> props;
};

inline Value MakeText(std::string bytes) {
    return Text(std::move(bytes));
}

// The Xtra's name for the script ("Ferrodex"), as `put` shows an object.
std::string_view ObjectClassName(const ObjectHandle& object);

// How `put` writes byte strings: as they are (a file or pipe gets exactly
// the bytes), or as Lingo that reads back, for a terminal.
enum class StringStyle { kRaw, kLingo };

// `put`'s form: 12, 1.5, "text", #name, <Void>, [1, "a"], [#w: 640], [:],
// <Xtra child "Ferrodex">. A list holding itself shows as [...] there.
std::string PutForm(const Value& value, StringStyle style = StringStyle::kRaw);

// A string as Lingo source: "BM" & numToChar(0) & QUOTE.
std::string LingoStringForm(std::string_view bytes);

// string()'s form, also used by & and &&: strings as they are, symbols
// without the hash, void as the empty string, numbers as put shows them.
std::string StringForm(const Value& value);

// The kind's name as ilk() answers it: "integer", "float", "string",
// "symbol", "void", "object", "xtra", "list" or "propList".
std::string_view KindName(const Value& value);

// "a string (\"abc\")", "an integer (3)", "VOID": a value named in a message.
std::string Describe(const Value& value);

// The put form with control and non-ASCII bytes shown as \xNN, cut short
// after `limit` bytes: a message or trace line stays one readable line.
std::string ShownForm(const Value& value, std::size_t limit);

// = and <>: numbers by value, strings and symbols ignoring ASCII case,
// lists item by item, objects by identity; other kinds differ.
bool Equal(const Value& a, const Value& b);

bool IsNumber(const Value& value);
double AsDouble(const Value& value);

// Byte strings equal ignoring ASCII case, as Lingo compares strings; the
// host's helpers, shared.
using host::EqualIgnoringCase;
using host::LowerAscii;
// -1, 0 or 1, comparing ASCII-lowered bytes as unsigned.
int CompareIgnoringCase(std::string_view a, std::string_view b);
inline char LowerChar(char c) {
    return host::LowerAscii(c);
}

}  // namespace ferrodex::runner
