// The values a script works with: the kinds the host knows, plus the
// script's own handles on Xtra objects and Xtra references.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace ferrodex::runner {

class XtraObject;

struct Void {};

// A symbol keeps the spelling it was made with; comparisons ignore ASCII case.
struct Symbol {
    std::string name;
};

// What `xtra "Ferrodex"` gives: the Xtra itself, from which new() makes objects.
struct XtraRef {
    std::string name;
};

// An Xtra object; the instance is dropped when the last handle goes.
using ObjectHandle = std::shared_ptr<XtraObject>;

// Strings are byte strings: any byte, zero bytes included.
using Value = std::variant<Void, std::int32_t, double, std::string, Symbol, ObjectHandle, XtraRef>;

// The Xtra's name for the script ("Ferrodex"), as `put` shows an object.
std::string_view ObjectClassName(const ObjectHandle& object);

// `put`'s form: 12, 1.5, "text", #name, <Void>, <Xtra child "Ferrodex">.
std::string PutForm(const Value& value);

// string()'s form, also used by & and &&: strings as they are, symbols
// without the hash, void as the empty string, numbers as put shows them.
std::string StringForm(const Value& value);

// The kind's name as ilk() answers it: "integer", "float", "string",
// "symbol", "void", "object" or "xtra".
std::string_view KindName(const Value& value);

// Byte strings equal ignoring ASCII case, as Lingo compares strings.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// -1, 0 or 1, comparing ASCII-lowered bytes as unsigned.
int CompareIgnoringCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);

}  // namespace ferrodex::runner
