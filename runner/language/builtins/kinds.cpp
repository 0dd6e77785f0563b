// Kinds: conversions between numbers and text, and the predicates. A string
// that is not a number converts to VOID, as Lingo answers.
#include <cmath>

#include "runner/language/builtins/groups.h"
#include "runner/language/format.h"

namespace ferrodex::runner::builtins {
namespace {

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

Value Ilk(BuiltinCall& call) {
    return Symbol{std::string(KindName(call.args[0]))};
}

template <class... Kinds>
Value Holds(BuiltinCall& call) {
    return Truth((std::holds_alternative<Kinds>(call.args[0]) || ...));
}

constexpr BuiltinRow kRows[] = {
    {"integer", 1, 1, Integer, "integer(v)",
     "v rounded to an integer (halves away from zero); VOID for text that is not a number"},
    {"float", 1, 1, Float, "float(v)", "v as a float; VOID for text that is not a number"},
    {"ilk", 1, 1, Ilk, "ilk(v)", "v's kind: #integer, #float, #string, #symbol, #void, #list, ..."},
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
