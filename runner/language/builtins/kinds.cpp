// Kinds: conversions between numbers and text, and the predicates. A string
// that is not a number converts to VOID, as Lingo answers.
#include <cmath>

#include "runner/language/builtins/groups.h"
#include "runner/language/format.h"

namespace ferrodex::runner::builtins {
namespace {

// An integer argument leaves at once, so it reaches the answer without a trip through double.
// Floats and text meet again in number and share the rounding and range test below: 2.5 and "2.5"
// both give 3 for integer().
Value ToNumber(BuiltinCall& call, bool toInteger) {
    const Value& v = call.args[0];
    double number = 0.0;
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return toInteger ? Value(*i) : Value(static_cast<double>(*i));
    }
    if (const auto* d = std::get_if<double>(&v)) {
        number = *d;
    } else if (const auto* s = std::get_if<Text>(&v)) {
        if (!ParseNumberText(s->View(), number)) {
            return Void{};
        }
    } else {
        throw call.WrongKind("a number or a string", v);
    }
    if (!toInteger) {
        return number;
    }
    const double rounded = std::round(number);  // halves away from zero
    // The test asks for a value inside the range and negates it, so NaN, which fails both
    // comparisons, is refused too; casting NaN or an out-of-range double to an integer is
    // undefined. It looks at the rounded value: 2147483647.4 rounds down and passes, 2147483647.5
    // rounds to 2147483648 and is an error.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        throw call.Failure(FormatFloat(number) + " is outside the 32-bit integer range");
    }
    return static_cast<std::int32_t>(rounded);
}

Value Integer(BuiltinCall& call) {
    return ToNumber(call, true);
}

Value Float(BuiltinCall& call) {
    return ToNumber(call, false);
}

// ilk(v, #kind) also answers TRUE for the host's wider kinds: #number for
// integers and floats, #list for property lists, #object for an Xtra and
// its objects (#instance for an object).
bool IsOfKind(const Value& v, std::string_view kind) {
    // The value's own kind name is tried first; the tests after it only widen the answer. For
    // ilk(3, #number) the name does not match, and IsNumber then answers TRUE. An unknown kind
    // falls through to FALSE rather than an error.
    if (EqualIgnoringCase(kind, KindName(v))) {
        return true;
    }
    if (EqualIgnoringCase(kind, "number")) {
        return IsNumber(v);
    }
    if (EqualIgnoringCase(kind, "list")) {
        return std::holds_alternative<ListHandle>(v);
    }
    if (EqualIgnoringCase(kind, "object")) {
        return std::holds_alternative<XtraRef>(v);
    }
    if (EqualIgnoringCase(kind, "instance")) {
        return std::holds_alternative<ObjectHandle>(v);
    }
    return false;
}

// With one argument the answer is the kind itself as a symbol, with two it is a truth value. The
// second argument must be a symbol: ilk(x, "list") is an error, not FALSE.
Value Ilk(BuiltinCall& call) {
    if (call.args.size() == 1) {
        return Symbol{std::string(KindName(call.args[0]))};
    }
    const auto* kind = std::get_if<Symbol>(&call.args[1]);
    if (kind == nullptr) {
        throw call.WrongKind("a kind's symbol second (as in ilk(x, #list))", call.args[1]);
    }
    return Truth(IsOfKind(call.args[0], kind->Name()));
}

// The fold joins one test per listed type with "or", so Holds<ObjectHandle, XtraRef> is TRUE for
// either. Each use with its own types is a separate function that a row can point to.
template <class... Kinds>
Value Holds(BuiltinCall& call) {
    return Truth((std::holds_alternative<Kinds>(call.args[0]) || ...));
}

// The two numbers in a row are the fewest and the most arguments. The functions index call.args on
// the strength of them: Ilk reads args[1] after ruling out a size of 1, so a change to a count
// needs a look at its function.
constexpr BuiltinRow kRows[] = {
    {"integer", 1, 1, Integer, "integer(v)",
     "v rounded to an integer (halves away from zero); VOID for text that is not a number"},
    {"float", 1, 1, Float, "float(v)", "v as a float; VOID for text that is not a number"},
    {"ilk", 1, 2, Ilk, "ilk(v) or ilk(v, #kind)",
     "v's kind (#integer, #float, #string, #list, ...), or TRUE when v is of #kind"},
    {"integerP", 1, 1, Holds<std::int32_t>, "integerP(v)", "TRUE when v is an integer"},
    {"floatP", 1, 1, Holds<double>, "floatP(v)", "TRUE when v is a float"},
    {"stringP", 1, 1, Holds<Text>, "stringP(v)", "TRUE when v is a string"},
    {"symbolP", 1, 1, Holds<Symbol>, "symbolP(v)", "TRUE when v is a symbol"},
    {"listP", 1, 1, Holds<ListHandle>, "listP(v)", "TRUE when v is a list or property list"},
    {"objectP", 1, 1, Holds<ObjectHandle, XtraRef>, "objectP(v)",
     "TRUE when v is an Xtra or one of its objects"},
    {"voidP", 1, 1, Holds<Void>, "voidP(v)", "TRUE when v is VOID"},
};

}  // namespace

std::span<const BuiltinRow> KindRows() {
    return kRows;
}

}  // namespace ferrodex::runner::builtins
