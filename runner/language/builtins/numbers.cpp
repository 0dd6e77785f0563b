// Numbers: integer arithmetic wraps at 32 bits as the host's does; bit
// operations take integers only.
#include <cmath>

#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {
namespace {

// Returns a reference into call.args, good only while the arguments stay where they are.
const Value& Number(BuiltinCall& call, std::size_t i) {
    if (!IsNumber(call.args[i])) {
        throw call.WrongKind("a number", call.args[i]);
    }
    return call.args[i];
}

// The bit operations work on unsigned values and return through FromBits, which keeps the pattern
// and reads it as signed again: bitNot(0) inverts to 0xFFFFFFFF, which comes back as -1.
std::uint32_t Bits(BuiltinCall& call, std::size_t i) {
    return static_cast<std::uint32_t>(call.IntegerArg(i, "integers"));
}

Value FromBits(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

Value Abs(BuiltinCall& call) {
    const Value& v = Number(call, 0);
    // The negation is done on unsigned values because negating the most negative int32_t
    // overflows, which is undefined for signed types. For -5, 0 minus 4294967291 wraps to 5.
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        // abs of the most negative integer wraps to itself, as 32-bit arithmetic does.
        return static_cast<std::int32_t>(*i < 0 ? 0u - static_cast<std::uint32_t>(*i)
                                                : static_cast<std::uint32_t>(*i));
    }
    return std::fabs(std::get<double>(v));
}

Value BitAnd(BuiltinCall& call) {
    return FromBits(Bits(call, 0) & Bits(call, 1));
}

Value BitOr(BuiltinCall& call) {
    return FromBits(Bits(call, 0) | Bits(call, 1));
}

Value BitXor(BuiltinCall& call) {
    return FromBits(Bits(call, 0) ^ Bits(call, 1));
}

Value BitNot(BuiltinCall& call) {
    return FromBits(~Bits(call, 0));
}

// Both arguments become doubles, so two integers still give a float: power(2, 3) is 8.0.
Value Power(BuiltinCall& call) {
    return std::pow(AsDouble(Number(call, 0)), AsDouble(Number(call, 1)));
}

Value Sqrt(BuiltinCall& call) {
    const Value& v = Number(call, 0);
    // NaN is not below 0, so a NaN argument passes and yields NaN.
    if (AsDouble(v) < 0) {
        throw call.WrongKind("a number not below 0", v);
    }
    const double root = std::sqrt(AsDouble(v));
    // The kind of the argument picks the kind of the answer: sqrt(8) is 2.83 rounded to 3,
    // sqrt(8.0) stays a float. The root of the largest integer is about 46341, so the cast cannot
    // overflow.
    if (std::holds_alternative<std::int32_t>(v)) {
        return static_cast<std::int32_t>(std::round(root));  // integer in, integer out
    }
    return root;
}

// Less decides both min and max, so values of different kinds can be mixed. Only a single argument
// is opened as a list; among several arguments a list is compared as a value in its own right.
Value Extreme(BuiltinCall& call, bool lowest) {
    std::span<const Value> values = call.args;
    if (call.args.size() == 1) {
        const auto* list = std::get_if<ListHandle>(&call.args[0]);
        if (list == nullptr) {
            throw call.WrongKind("a list or several values", call.args[0]);
        }
        // The span looks at the list's own storage without copying it; the handle in call.args
        // keeps that storage alive during the scan.
        values = (*list)->values;
        if (values.empty()) {
            return Void{};
        }
    }
    // Needs at least one value: an empty list has returned above, and the rows ask for one
    // argument or more.
    const Value* best = &values.front();
    for (const Value& v : values) {
        // Both comparisons are strict, so of equal values the first one stays: max("a", "A")
        // answers "a".
        if (lowest ? Less(v, *best) : Less(*best, v)) {
            best = &v;
        }
    }
    return *best;
}

Value Min(BuiltinCall& call) {
    return Extreme(call, true);
}

Value Max(BuiltinCall& call) {
    return Extreme(call, false);
}

Value Random(BuiltinCall& call) {
    const auto* n = std::get_if<std::int32_t>(&call.args[0]);
    // The distribution requires its lower bound not to exceed the upper one, so an n below 1 has
    // to be refused here. Both ends are included, and random(1) is always 1.
    if (n == nullptr || *n < 1) {
        throw call.WrongKind("an integer of 1 or more", call.args[0]);
    }
    std::uniform_int_distribution<std::int32_t> pick(1, *n);
    // The generator belongs to the context, not to this call, so successive calls continue one
    // sequence.
    return pick(call.context.Random());
}

// The C library's functions of binary64, as the host's are: log(0) is
// -inf and log(-1) NaN rather than an error.
template <double (*F)(double)>
Value Float(BuiltinCall& call) {
    return F(AsDouble(Number(call, 0)));
}

// These one-line functions exist because std::sin and the others are overloaded and the library
// does not promise that their addresses can be taken; a plain function of double can serve as the
// template argument of Float.
double Sine(double x) {
    return std::sin(x);
}
double Cosine(double x) {
    return std::cos(x);
}
double Tangent(double x) {
    return std::tan(x);
}
double ArcTangent(double x) {
    return std::atan(x);
}
double Exponential(double x) {
    return std::exp(x);
}
double Logarithm(double x) {
    return std::log(x);
}

Value Pi(BuiltinCall&) {
    return 3.141592653589793;
}

// The rows for min and max set no upper limit with -1, yet their lower one of 1 matters: Extreme
// reads the first value unchecked.
constexpr BuiltinRow kRows[] = {
    {"abs", 1, 1, Abs, "abs(n)", "n without its sign"},
    {"bitAnd", 2, 2, BitAnd, "bitAnd(a, b)", "the bits set in both integers"},
    {"bitOr", 2, 2, BitOr, "bitOr(a, b)", "the bits set in either integer"},
    {"bitXor", 2, 2, BitXor, "bitXor(a, b)", "the bits set in one integer only"},
    {"bitNot", 1, 1, BitNot, "bitNot(a)", "the integer's bits inverted"},
    {"power", 2, 2, Power, "power(base, exponent)", "base to the exponent, a float"},
    {"sqrt", 1, 1, Sqrt, "sqrt(n)", "the square root; an integer gives a rounded integer"},
    {"min", 1, -1, Min, "min(a, b, ...) or min(list)", "the smallest value (VOID for [])"},
    {"max", 1, -1, Max, "max(a, b, ...) or max(list)", "the largest value (VOID for [])"},
    {"random", 1, 1, Random, "random(n)", "an integer from 1 to n (--seed N repeats them)"},
    {"sin", 1, 1, Float<Sine>, "sin(angle)", "the sine of an angle in radians, a float"},
    {"cos", 1, 1, Float<Cosine>, "cos(angle)", "the cosine of an angle in radians, a float"},
    {"tan", 1, 1, Float<Tangent>, "tan(angle)", "the tangent of an angle in radians, a float"},
    {"atan", 1, 1, Float<ArcTangent>, "atan(n)", "the arc tangent in radians, -pi/2 to pi/2"},
    {"exp", 1, 1, Float<Exponential>, "exp(n)", "e to the power n, a float"},
    {"log", 1, 1, Float<Logarithm>, "log(n)", "the natural logarithm of n, a float"},
    {"pi", 0, 0, Pi, "pi()", "3.141592653589793"},
};

}  // namespace

std::span<const BuiltinRow> NumberRows() {
    return kRows;
}

}  // namespace ferrodex::runner::builtins
