// The built-in handlers: strings, kinds, numbers and lists, with Lingo's
// answers (positions from 1, VOID where Lingo answers VOID).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "runner/language/format.h"
#include "runner/language/interpreter.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {
namespace {

// The order of kBuiltins.
enum Builtin : int {
    // The numbers index kBuiltins and arrive as expr.builtin, so a new name goes at the same place
    // in both lists. Position also picks the handler: kListOf and above go to ListBuiltin, and a
    // number without its own case in CallBuiltin goes to MathBuiltin.
    kNumToChar,
    kCharToNum,
    kLength,
    kChars,
    kString,
    kOffset,
    kValue,
    kSymbolOf,
    kInteger,
    kFloat,
    kIlk,
    kIntegerP,
    kFloatP,
    kStringP,
    kSymbolP,
    kListP,
    kObjectP,
    kVoidP,
    kAbs,
    kBitAnd,
    kBitOr,
    kBitXor,
    kBitNot,
    kPower,
    kSqrt,
    kMin,
    kMax,
    kRandom,
    // Lists from here on.
    kListOf,
    kCount,
    kGetAt,
    kSetAt,
    kAppend,
    kAdd,
    kAddAt,
    kDeleteAt,
    kGetOne,
    kGetPos,
    kGetLast,
    kGetProp,
    kSetProp,
    kGetAProp,
    kSetAProp,
    kAddProp,
    kDeleteProp,
    kFindPos,
    kGetPropAt,
    kSort,
    kDuplicate,
    kDeleteOne,
};

// Each row is a name, the fewest arguments and the most, where -1 means no upper limit.
// CallBuiltin checks these counts before a handler runs, which is why the handlers index args
// without looking at its size.
constexpr Interpreter::BuiltinInfo kBuiltins[] = {
    {"numToChar", 1, 1},  {"charToNum", 1, 1}, {"length", 1, 1},    {"chars", 3, 3},
    {"string", 1, 1},     {"offset", 2, 2},    {"value", 1, 1},     {"symbol", 1, 1},
    {"integer", 1, 1},    {"float", 1, 1},     {"ilk", 1, 1},       {"integerP", 1, 1},
    {"floatP", 1, 1},     {"stringP", 1, 1},   {"symbolP", 1, 1},   {"listP", 1, 1},
    {"objectP", 1, 1},    {"voidP", 1, 1},     {"abs", 1, 1},       {"bitAnd", 2, 2},
    {"bitOr", 2, 2},      {"bitXor", 2, 2},    {"bitNot", 1, 1},    {"power", 2, 2},
    {"sqrt", 1, 1},       {"min", 1, -1},      {"max", 1, -1},      {"random", 1, 1},
    {"list", 0, -1},      {"count", 1, 1},     {"getAt", 2, 2},     {"setAt", 3, 3},
    {"append", 2, 2},     {"add", 2, 2},       {"addAt", 3, 3},     {"deleteAt", 2, 2},
    {"getOne", 2, 2},     {"getPos", 2, 2},    {"getLast", 1, 1},   {"getProp", 2, 2},
    {"setProp", 3, 3},    {"getaProp", 2, 2},  {"setaProp", 3, 3},  {"addProp", 3, 3},
    {"deleteProp", 2, 2}, {"findPos", 2, 2},   {"getPropAt", 2, 2}, {"sort", 1, 1},
    {"duplicate", 1, 1},  {"deleteOne", 2, 2},
};

// A list grows to at most this many entries: far beyond what a binary-file
// script holds, and short of exhausting the machine.
constexpr std::size_t kMaxListEntries = std::size_t{1} << 24;

// Only 1 takes the singular: 0 gives "0 arguments".
std::string Plural(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// A number written in a string, as integer() and float() read it; false if
// the text is not a number.
bool ParseNumberText(std::string_view text, double& out) {
    // Blanks and tabs are dropped at both ends only; one inside the text, as in "1 2", fails the
    // character check below.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    // strtod alone would also take words such as "inf" and "nan" and hexadecimal, so the
    // characters are checked first. At least one digit is required, which turns away "", "." and
    // "-".
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
            return false;
        }
    }
    if (!digit) {
        return false;
    }
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy. The
    // number must use up the whole text: for "1e" strtod stops after the 1, so the answer is
    // false.
    const std::string trimmed(text);
    char* end = nullptr;
    out = std::strtod(trimmed.c_str(), &end);
    return end == trimmed.c_str() + trimmed.size();
}

// Lingo's order for sort, min and max: numbers by value, strings ignoring
// case, numbers before strings, other kinds after, by kind.
bool Less(const Value& a, const Value& b) {
    // An integer and a float compare as doubles, which hold every 32-bit integer exactly. So 2 and
    // 2.0 are equal here: neither is less than the other.
    if (IsNumber(a) && IsNumber(b)) {
        return AsDouble(a) < AsDouble(b);
    }
    const auto* x = std::get_if<Text>(&a);
    const auto* y = std::get_if<Text>(&b);
    if (x != nullptr && y != nullptr) {
        return CompareIgnoringCase(x->View(), y->View()) < 0;
    }
    const auto* s = std::get_if<Symbol>(&a);
    const auto* t = std::get_if<Symbol>(&b);
    if (s != nullptr && t != nullptr) {
        return CompareIgnoringCase(s->Name(), t->Name()) < 0;
    }
    // VOID sorts first, then numbers, then the other kinds.
    const auto rank = [](const Value& v) {
        // The + 2 keeps the other kinds clear of ranks 0 and 1, and integers and floats share rank
        // 1 although they are different alternatives. Two values of the same other kind, such as
        // two lists, rank equal, so a stable sort leaves them in their order.
        return std::holds_alternative<Void>(v) ? 0 : IsNumber(v) ? 1 : v.index() + 2;
    };
    return rank(a) < rank(b);
}

}  // namespace

std::span<const Interpreter::BuiltinInfo> Interpreter::Builtins() {
    return kBuiltins;
}

// Checks the arity, then answers the string, kind and conversion built-ins itself and hands the
// rest to ListBuiltin or MathBuiltin. expr.builtin must be a valid index into kBuiltins, since it
// is used unchecked. Some handlers move values out of args, so a caller must not count on their
// contents afterwards.
Value Interpreter::CallBuiltin(const Expr& expr, std::span<Value> args) {
    const BuiltinInfo& info = kBuiltins[expr.builtin];
    const std::string& name = expr.name;
    const auto count = static_cast<int>(args.size());
    if (count < info.minArgs || (info.maxArgs >= 0 && count > info.maxArgs)) {
        // The limit that was broken is the one named. With maxArgs at -1 only too few arguments
        // can fail, so "at least" always goes with minArgs: min() gives "min() takes at least 1
        // argument, got 0".
        const int wanted = count < info.minArgs ? info.minArgs : info.maxArgs;
        throw ScriptError(expr.pos, name + "() takes " + (info.maxArgs < 0 ? "at least " : "") +
                                        Plural(static_cast<std::size_t>(wanted)) + ", got " +
                                        std::to_string(count));
    }
    const auto wrongKind = [&](const char* wanted, const Value& got) {
        return ScriptError(expr.pos, name + "() needs " + wanted + ", got " + Describe(got));
    };
    // The return type is spelt out as a reference because plain auto would return a temporary
    // Text, gone before the views taken from it below are used. Those views last only while args
    // is left alone.
    const auto text = [&](const Value& v, const char* wanted) -> const Text& {
        const auto* t = std::get_if<Text>(&v);
        if (t == nullptr) {
            throw wrongKind(wanted, v);
        }
        return *t;
    };
    // Only a true integer passes; a float such as 3.0 is refused, not converted.
    const auto integer = [&](const Value& v, const char* wanted) {
        const auto* i = std::get_if<std::int32_t>(&v);
        if (i == nullptr) {
            throw wrongKind(wanted, v);
        }
        return *i;
    };
    const auto is = [](bool yes) { return Value(std::int32_t{yes ? 1 : 0}); };
    // This must come before the switch, whose default would send a list built-in to MathBuiltin,
    // where it has no case and would answer VOID.
    if (expr.builtin >= kListOf) {
        return ListBuiltin(expr.builtin, expr, args);
    }
    switch (expr.builtin) {
        case kNumToChar: {
            // The range is checked before the cast, which would otherwise fold 256 to 0 without a
            // word. Zero is allowed and gives a string of one zero byte.
            const std::int32_t n = integer(args[0], "an integer from 0 to 255");
            if (n < 0 || n > 255) {
                throw ScriptError(expr.pos,
                                  name + "(): " + std::to_string(n) + " is outside 0 to 255");
            }
            return MakeText(std::string(1, static_cast<char>(static_cast<unsigned char>(n))));
        }
        case kCharToNum: {
            const std::string_view s = text(args[0], "a string").View();
            // The cast through unsigned char keeps bytes above 127 positive: the byte for 200
            // answers 200, not -56. An empty string answers 0, the same as a zero byte.
            return std::int32_t{s.empty() ? 0 : static_cast<unsigned char>(s.front())};
        }
        case kLength:
            return static_cast<std::int32_t>(text(args[0], "a string").Size());
        case kChars: {
            const std::string_view s = text(args[0], "a string first").View();
            // 1-based and inclusive; positions outside the string are clipped.
            const auto size = static_cast<std::int64_t>(s.size());
            // With "abcdef", positions 0 and 3 become 1 and 3 and give "abc"; with "abc", 2 and 9
            // become 2 and 3 and give "bc". The clipping is done in 64 bits, so that the string's
            // size and the script's integers compare without narrowing.
            const std::int64_t first =
                std::max<std::int64_t>(integer(args[1], "integer positions"), 1);
            const std::int64_t last =
                std::min<std::int64_t>(integer(args[2], "integer positions"), size);
            // Covers reversed positions, an empty string and a start past the end: with "abc", 5
            // to 9 becomes 5 to 3. Without this the length computed below could be negative and
            // turn into a huge size_t.
            if (first > last) {
                return Text();
            }
            return MakeText(std::string(s.substr(static_cast<std::size_t>(first - 1),
                                                 static_cast<std::size_t>(last - first + 1))));
        }
        case kString:
            if (std::holds_alternative<Text>(args[0])) {
                return args[0];
            }
            return MakeText(StringForm(args[0]));
        case kOffset: {
            std::string scratch;
            const std::string_view part = text(args[0], "two strings").View();
            const std::string_view whole = text(args[1], "two strings").View();
            // An empty part answers 0, as if not found, and never reaches the search.
            if (part.empty()) {
                return std::int32_t{0};
            }
            const std::size_t found = FindIgnoringCase(whole, part);
            // The search counts from 0 and Lingo from 1: "C" in "abc" is found at 2 and answers 3,
            // which leaves 0 free to mean not found.
            return std::int32_t{
                found == std::string_view::npos ? 0 : static_cast<std::int32_t>(found) + 1};
        }
        case kValue: {
            // Anything but a string is its own value and comes back unchanged; only text is
            // evaluated.
            const auto* t = std::get_if<Text>(&args[0]);
            if (t == nullptr) {
                return args[0];
            }
            const std::string source = t->Bytes();  // the call below may move `args`
            return EvaluateText(expr, source);
        }
        case kSymbolOf: {
            if (std::holds_alternative<Symbol>(args[0])) {
                return args[0];
            }
            const std::string_view s = text(args[0], "a string").View();
            // No symbol is made with an empty name; the answer is VOID instead.
            if (s.empty()) {
                return Void{};
            }
            return Symbol{std::string(s)};
        }
        case kInteger:
        case kFloat: {
            const bool toInteger = expr.builtin == kInteger;
            double number = 0.0;
            // An integer leaves here at once, so integer() of an integer skips the rounding and
            // float() only widens it.
            if (const auto* i = std::get_if<std::int32_t>(&args[0])) {
                return toInteger ? Value(*i) : Value(static_cast<double>(*i));
            }
            if (const auto* d = std::get_if<double>(&args[0])) {
                number = *d;
            } else if (const auto* s = std::get_if<Text>(&args[0])) {
                if (!ParseNumberText(s->View(), number)) {
                    return Void{};  // Lingo answers VOID for a string that is not a number
                }
            } else {
                throw wrongKind("a number or a string", args[0]);
            }
            if (!toInteger) {
                return number;
            }
            const double rounded = std::round(number);  // halves away from zero
            // Written as a negated "inside" test so that NaN, which fails every comparison, is
            // refused too. The test is on the rounded number: 2147483647.4 passes and 2147483647.5
            // does not. It must precede the cast below, since converting an out-of-range double to
            // an integer is undefined.
            if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
                throw ScriptError(expr.pos, name + "(): " + FormatFloat(number) +
                                                " is outside the 32-bit integer range");
            }
            return static_cast<std::int32_t>(rounded);
        }
        case kIlk:
            return Symbol{std::string(KindName(args[0]))};
        case kIntegerP:
            return is(std::holds_alternative<std::int32_t>(args[0]));
        case kFloatP:
            return is(std::holds_alternative<double>(args[0]));
        case kStringP:
            return is(std::holds_alternative<Text>(args[0]));
        case kSymbolP:
            return is(std::holds_alternative<Symbol>(args[0]));
        case kListP:
            return is(std::holds_alternative<ListHandle>(args[0]));
        case kObjectP:
            // Two kinds of value count as objects, the interpreter's object handles and Xtra
            // references; lists do not, and have listP.
            return is(std::holds_alternative<ObjectHandle>(args[0]) ||
                      std::holds_alternative<XtraRef>(args[0]));
        case kVoidP:
            return is(std::holds_alternative<Void>(args[0]));
        default:
            return MathBuiltin(expr.builtin, expr, args);
    }
}

// Called by CallBuiltin once the arity is checked. Its helpers differ from those there: number()
// takes an integer or a float and returns a copy of it, and integer() returns the bits unsigned.
Value Interpreter::MathBuiltin(int id, const Expr& expr, std::span<Value> args) {
    const std::string& name = expr.name;
    const auto number = [&](const Value& v) {
        if (!IsNumber(v)) {
            throw ScriptError(expr.pos, name + "() needs a number, got " + Describe(v));
        }
        return v;
    };
    const auto integer = [&](const Value& v) {
        const auto* i = std::get_if<std::int32_t>(&v);
        if (i == nullptr) {
            throw ScriptError(expr.pos, name + "() needs integers, got " + Describe(v));
        }
        // The bit operations work on unsigned values, and bits() turns the result back into a
        // signed integer with the same pattern: bitNot(0) has all 32 bits set and answers -1.
        return static_cast<std::uint32_t>(*i);
    };
    const auto bits = [](std::uint32_t v) { return Value(static_cast<std::int32_t>(v)); };
    switch (id) {
        case kAbs: {
            const Value v = number(args[0]);
            if (const auto* i = std::get_if<std::int32_t>(&v)) {
                // abs of the most negative integer wraps to itself, as 32-bit arithmetic does.
                return static_cast<std::int32_t>(*i < 0 ? 0u - static_cast<std::uint32_t>(*i)
                                                        : static_cast<std::uint32_t>(*i));
            }
            return std::fabs(std::get<double>(v));
        }
        case kBitAnd:
            return bits(integer(args[0]) & integer(args[1]));
        case kBitOr:
            return bits(integer(args[0]) | integer(args[1]));
        case kBitXor:
            return bits(integer(args[0]) ^ integer(args[1]));
        case kBitNot:
            return bits(~integer(args[0]));
        case kPower:
            // The answer is a float even for two integers: power(2, 3) is 8.0.
            return std::pow(AsDouble(number(args[0])), AsDouble(number(args[1])));
        case kSqrt: {
            const Value v = number(args[0]);
            // Checked first because std::sqrt of a negative number is NaN, which the integer
            // branch below could not convert.
            if (AsDouble(v) < 0) {
                throw ScriptError(expr.pos,
                                  name + "() needs a number not below 0, got " + Describe(v));
            }
            const double root = std::sqrt(AsDouble(v));
            if (std::holds_alternative<std::int32_t>(v)) {
                // The root is rounded, not cut off: sqrt(8) is 2.83 and answers 3, while sqrt(8.0)
                // keeps its fraction.
                return static_cast<std::int32_t>(std::round(root));  // integer in, integer out
            }
            return root;
        }
        case kMin:
        case kMax: {
            // Views either the arguments or the list's own entries, so one loop serves both forms
            // without copying. A single argument has to be a list: max(5) is an error, although
            // the arity allows it.
            std::span<const Value> values = args;
            if (args.size() == 1) {
                const auto* list = std::get_if<ListHandle>(&args[0]);
                if (list == nullptr) {
                    throw ScriptError(expr.pos, name + "() needs a list or several values, got " +
                                                    Describe(args[0]));
                }
                values = (*list)->values;
                // An empty list has no front() to start from, so it answers VOID.
                if (values.empty()) {
                    return Void{};
                }
            }
            const Value* best = &values.front();
            for (const Value& v : values) {
                // Both comparisons are strict, so the first of equal values wins: max(2, 2.0)
                // answers the integer 2. The value is returned as it was given, not converted.
                if (id == kMin ? Less(v, *best) : Less(*best, v)) {
                    best = &v;
                }
            }
            return *best;
        }
        case kRandom: {
            const auto* n = std::get_if<std::int32_t>(&args[0]);
            // The distribution below requires its lower bound, 1, not to exceed n, so 0 and
            // negative numbers are refused before it is built.
            if (n == nullptr || *n < 1) {
                throw ScriptError(
                    expr.pos, name + "() needs an integer of 1 or more, got " + Describe(args[0]));
            }
            // Both ends are included: random(6) answers 1 to 6. The generator is the interpreter's
            // own, so successive calls carry on one sequence.
            std::uniform_int_distribution<std::int32_t> pick(1, *n);
            return pick(random_);
        }
        default:
            break;
    }
    return Void{};
}

// list() makes a new list; the other built-ins here need a list as their first argument and work
// on it in place, so that everything holding the same handle sees the change. Positions are from 1
// in scripts and from 0 in the vectors, and position() converts between them.
Value Interpreter::ListBuiltin(int id, const Expr& expr, std::span<Value> args) {
    const std::string& name = expr.name;
    if (id == kListOf) {
        ListHandle list = NewList(false);
        list->values.assign(std::make_move_iterator(args.begin()),
                            std::make_move_iterator(args.end()));
        return list;
    }
    const auto* handle = std::get_if<ListHandle>(&args[0]);
    if (handle == nullptr) {
        throw ScriptError(expr.pos, name + "() needs a list first, got " + Describe(args[0]));
    }
    const ListHandle list = *handle;  // held: a call may drop the caller's hold
    List& l = *list;
    const auto needLinear = [&] {
        if (l.isPropList) {
            throw ScriptError(expr.pos, name + "() needs a linear list; use addProp");
        }
    };
    const auto needProps = [&] {
        if (!l.isPropList) {
            throw ScriptError(expr.pos, name + "() needs a property list, got a linear list");
        }
    };
    // Turns a script's position into an index from 0, or throws. The limit is the last position
    // allowed, which is not always the list's size: addAt passes one more. Position 0 has to be
    // refused explicitly, as it would pass the limit and wrap to a huge index when 1 is taken off.
    const auto position = [&](const Value& v, std::size_t limit) -> std::size_t {
        const auto* i = std::get_if<std::int32_t>(&v);
        if (i == nullptr) {
            throw ScriptError(expr.pos, name + "() needs an integer position, got " + Describe(v));
        }
        if (*i < 1 || static_cast<std::size_t>(*i) > limit) {
            throw ScriptError(expr.pos, name + "(): index " + std::to_string(*i) +
                                            " is out of range (the list has " +
                                            std::to_string(l.values.size()) + " entries)");
        }
        return static_cast<std::size_t>(*i) - 1;
    };
    // Takes the size the list is about to have and is called before the list changes, so a refused
    // call leaves it as it was.
    const auto grow = [&](std::size_t size) {
        if (size > kMaxListEntries) {
            throw ScriptError(expr.pos, name + "(): a list holds at most " +
                                            std::to_string(kMaxListEntries) + " entries");
        }
    };
    // Answers a position from 1, with 0 for none, as findProp does; callers take 1 off before
    // indexing. The first equal entry is the one found.
    const auto findValue = [&](const Value& v) -> std::size_t {
        for (std::size_t i = 0; i < l.values.size(); ++i) {
            if (Equal(l.values[i], v)) {
                return i + 1;
            }
        }
        return 0;
    };
    const auto findProp = [&](const Value& p) -> std::size_t { return l.FindProp(p); };
    const auto missing = [&](const Value& p) {
        return ScriptError(expr.pos, name + "(): the list has no property " + ShownForm(p, 64));
    };
    // Needs keys to be in Less order already, so it is used only while l.sorted is set. The place
    // is after any equal keys: for 3 in [1, 3, 3, 5] it is index 3, so equal entries stay in the
    // order they were added.
    const auto sortedPlace = [&](const Value& key, const std::vector<Value>& keys) {
        return static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), key, Less) -
                                        keys.begin());
    };
    switch (id) {
        case kCount:
            return static_cast<std::int32_t>(l.values.size());
        case kGetAt:
            return l.values[position(args[1], l.values.size())];
        case kSetAt: {
            const auto* i = std::get_if<std::int32_t>(&args[1]);
            // Only a linear list grows this way. Setting position 5 of a two-entry list resizes it
            // to 5, with VOID at 3 and 4, and the assignment below then fills the fifth. On a
            // property list such a position fails in position() instead.
            if (!l.isPropList && i != nullptr && *i > 0 &&
                static_cast<std::size_t>(*i) > l.values.size()) {
                // Past the end of a linear list: VOIDs fill the gap.
                grow(static_cast<std::size_t>(*i));
                l.values.resize(static_cast<std::size_t>(*i), Value(Void{}));
            }
            l.values[position(args[1], l.values.size())] = std::move(args[2]);
            // The new value may break the order, and a later add must not search an unsorted list
            // by halves.
            l.sorted = false;
            return Void{};
        }
        case kAppend:
            needLinear();
            grow(l.values.size() + 1);
            l.values.push_back(std::move(args[1]));
            // append puts the value last whatever the order, so the list no longer counts as
            // sorted; add, below, keeps the order instead.
            l.sorted = false;
            return Void{};
        case kAdd:
            needLinear();
            grow(l.values.size() + 1);
            // std::move is only a cast here, so sortedPlace still reads the value intact whichever
            // argument is evaluated first; the move itself happens inside insert.
            if (l.sorted) {
                l.values.insert(
                    l.values.begin() + static_cast<std::ptrdiff_t>(sortedPlace(args[1], l.values)),
                    std::move(args[1]));
            } else {
                l.values.push_back(std::move(args[1]));
            }
            return Void{};
        case kAddAt: {
            needLinear();
            // One position past the end is allowed: on a list of three, position 4 becomes index 3
            // and inserts at the end. Unlike setAt, addAt leaves no gap, so position 5 is an
            // error.
            const std::size_t at = position(args[1], l.values.size() + 1);
            grow(l.values.size() + 1);
            l.values.insert(l.values.begin() + static_cast<std::ptrdiff_t>(at), std::move(args[2]));
            l.sorted = false;
            return Void{};
        }
        case kDeleteAt: {
            // The sorted mark stays, since taking an entry out cannot put the others out of order.
            l.EraseAt(position(args[1], l.values.size()));
            return Void{};
        }
        case kGetOne:
        case kGetPos: {
            const std::size_t at = findValue(args[1]);
            // On a property list getOne answers the property and getPos the position: for 20 in
            // [#a: 10, #b: 20] they give #b and 2. When nothing matches, both answer 0.
            if (l.isPropList && id == kGetOne) {
                return at == 0 ? Value(std::int32_t{0}) : l.props[at - 1];
            }
            return static_cast<std::int32_t>(at);
        }
        case kDeleteOne: {
            const std::size_t at = findValue(args[1]);
            // Only the first match goes, and a value that is not there is ignored without an
            // error.
            if (at > 0) {
                l.EraseAt(at - 1);
            }
            return Void{};
        }
        case kGetLast:
            return l.values.empty() ? Value(Void{}) : l.values.back();
        case kGetProp:
        case kGetAProp: {
            if (!l.isPropList) {
                // On a linear list these read by position.
                const auto* i = std::get_if<std::int32_t>(&args[1]);
                // getaProp answers VOID for a bad position, where getProp goes on to position()
                // and throws. A property list's missing property is treated the same way further
                // down.
                if (id == kGetAProp &&
                    (i == nullptr || *i < 1 || static_cast<std::size_t>(*i) > l.values.size())) {
                    return Void{};
                }
                return l.values[position(args[1], l.values.size())];
            }
            const std::size_t at = findProp(args[1]);
            if (at == 0) {
                if (id == kGetAProp) {
                    return Void{};
                }
                throw missing(args[1]);
            }
            return l.values[at - 1];
        }
        case kSetProp:
        case kSetAProp: {
            if (!l.isPropList) {
                // On a linear list both set an existing position, and neither extends the list as
                // setAt can.
                l.values[position(args[1], l.values.size())] = args[2];
                return Void{};
            }
            const std::size_t at = findProp(args[1]);
            if (at > 0) {
                l.values[at - 1] = args[2];
                return Void{};
            }
            // setProp only changes a property that exists. setaProp falls through to addProp with
            // its arguments still unmoved, and on a list already known to have properties.
            if (id == kSetProp) {
                throw missing(args[1]);
            }
            [[fallthrough]];
        }
        case kAddProp: {
            needProps();
            grow(l.values.size() + 1);
            // The end is the default place; a sorted property list is ordered by its properties,
            // not its values, so the search is in l.props. addProp does not look for an existing
            // property first.
            std::size_t at = l.values.size();
            if (l.sorted) {
                at = sortedPlace(args[1], l.props);
            }
            l.InsertProp(at, std::move(args[1]), std::move(args[2]));
            return Void{};
        }
        case kDeleteProp: {
            // On a linear list this deletes by position, and an out-of-range one throws; on a
            // property list a missing property is ignored.
            if (!l.isPropList) {
                const std::size_t at = position(args[1], l.values.size());
                l.values.erase(l.values.begin() + static_cast<std::ptrdiff_t>(at));
                return Void{};
            }
            const std::size_t at = findProp(args[1]);
            if (at > 0) {
                l.EraseAt(at - 1);
            }
            return Void{};
        }
        case kFindPos: {
            needProps();
            const std::size_t at = findProp(args[1]);
            // Not found is VOID here, unlike the 0 that getPos answers.
            return at == 0 ? Value(Void{}) : Value(static_cast<std::int32_t>(at));
        }
        case kGetPropAt:
            needProps();
            return l.props[position(args[1], l.props.size())];
        case kSort: {
            if (l.isPropList) {
                // Indexes are sorted rather than entries, so that each value follows its property:
                // #c, #a, #b gives the order 1, 2, 0. Nothing in the list moves until the sort is
                // done, so an interrupt during it leaves the list whole.
                std::vector<std::size_t> order(l.values.size());
                for (std::size_t i = 0; i < order.size(); ++i) {
                    order[i] = i;
                }
                std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                    CheckWalkInterrupt();
                    return Less(l.props[a], l.props[b]);
                });
                std::vector<Value> props;
                std::vector<Value> values;
                for (std::size_t i : order) {
                    props.push_back(std::move(l.props[i]));
                    values.push_back(std::move(l.values[i]));
                }
                l.props.swap(props);
                l.values.swap(values);
                // Comes after both swaps, when l.props holds the new order.
                l.PropsChanged();
            } else {
                // A copy is sorted: an interrupted sort leaves the list as it was.
                std::vector<Value> values = l.values;
                std::stable_sort(values.begin(), values.end(), [](const Value& a, const Value& b) {
                    CheckWalkInterrupt();
                    return Less(a, b);
                });
                l.values.swap(values);
            }
            // From here add and addProp insert in order, until setAt, append or addAt clears the
            // mark.
            l.sorted = true;
            return Void{};
        }
        // The lists of the copy come from NewList, as the one list() makes does.
        case kDuplicate:
            // Nested lists are copied too, as Lingo's duplicate does.
            return DeepCopy(args[0], [this](bool propList) { return NewList(propList); });
        default:
            break;
    }
    return Void{};
}

}  // namespace ferrodex::runner
