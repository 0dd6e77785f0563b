// Strings: bytes counted from 1, zero bytes included; offset ignores ASCII
// case as Lingo compares strings.
#include <algorithm>

#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {
namespace {

Value NumToChar(BuiltinCall& call) {
    const std::int32_t n = call.IntegerArg(0, "an integer from 0 to 255");
    if (n < 0 || n > 255) {
        throw call.Failure(std::to_string(n) + " is outside 0 to 255");
    }
    // Goes through unsigned char so that 128 to 255 map to the same bytes whether or not char is
    // signed. For 0 the string holds one zero byte and is not EMPTY.
    return MakeText(std::string(1, static_cast<char>(static_cast<unsigned char>(n))));
}

Value CharToNum(BuiltinCall& call) {
    const std::string_view s = call.TextArg(0, "a string").View();
    // The cast to unsigned char keeps high bytes positive: byte 200 answers 200, not -56, which
    // makes this the inverse of numToChar. EMPTY and a string that starts with a zero byte both
    // give 0.
    return std::int32_t{s.empty() ? 0 : static_cast<unsigned char>(s.front())};
}

Value Length(BuiltinCall& call) {
    return static_cast<std::int32_t>(call.TextArg(0, "a string").Size());
}

Value Chars(BuiltinCall& call) {
    const std::string_view s = call.TextArg(0, "a string first").View();
    // 1-based and inclusive; positions outside the string are clipped.
    const auto size = static_cast<std::int64_t>(s.size());
    // The positions are widened to 64 bits, so the length computed below cannot overflow.
    // chars("hello", 2, 9) clips to 2 and 5 and takes 4 bytes from index 1: "ello".
    const std::int64_t first = std::max<std::int64_t>(call.IntegerArg(1, "integer positions"), 1);
    const std::int64_t last = std::min<std::int64_t>(call.IntegerArg(2, "integer positions"), size);
    // Catches an empty string, a start past the end, an end below 1 and reversed positions in one
    // test. It must come before substr, which throws for a start beyond the string.
    if (first > last) {
        return Text();
    }
    return MakeText(std::string(
        s.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1))));
}

Value String(BuiltinCall& call) {
    // A string is returned as it is; other kinds are written out by StringForm.
    if (std::holds_alternative<Text>(call.args[0])) {
        return call.args[0];
    }
    return MakeText(StringForm(call.args[0]));
}

Value Offset(BuiltinCall& call) {
    const std::string_view part = call.TextArg(0, "two strings").View();
    const std::string_view whole = call.TextArg(1, "two strings").View();
    // An empty part counts as absent, decided here rather than left to the search.
    if (part.empty()) {
        return std::int32_t{0};
    }
    const std::size_t found = FindIgnoringCase(whole, part);
    // The search counts from 0 and the script from 1: "lo" in "Hello" is found at 3 and answers 4.
    // That leaves 0 free for absent.
    return std::int32_t{found == std::string_view::npos ? 0 : static_cast<std::int32_t>(found) + 1};
}

Value ValueOf(BuiltinCall& call) {
    // A value that is not a string is its own value and returns unevaluated, so value(5) is 5.
    const auto* t = std::get_if<Text>(&call.args[0]);
    if (t == nullptr) {
        return call.args[0];
    }
    const std::string source = t->Bytes();  // the evaluation may move the arguments
    return call.context.EvaluateText(call.pos, source);
}

// A symbol passes through unchanged, and EMPTY gives VOID rather than a symbol without a name. The
// characters of the string are not checked here.
Value SymbolOf(BuiltinCall& call) {
    if (std::holds_alternative<Symbol>(call.args[0])) {
        return call.args[0];
    }
    const std::string_view s = call.TextArg(0, "a string").View();
    if (s.empty()) {
        return Void{};
    }
    return Symbol{std::string(s)};
}

// The counts are exact for each of these functions, which read their arguments by index without
// looking at how many there are.
constexpr BuiltinRow kRows[] = {
    {"numToChar", 1, 1, NumToChar, "numToChar(n)", "the one-byte string of byte n (0 to 255)"},
    {"charToNum", 1, 1, CharToNum, "charToNum(s)", "the first byte of s (0 for EMPTY)"},
    {"length", 1, 1, Length, "length(s)", "the number of bytes of s"},
    {"chars", 3, 3, Chars, "chars(s, first, last)",
     "bytes first to last of s, from 1, clipped to the string"},
    {"string", 1, 1, String, "string(v)", "v as text, as & joins it"},
    {"offset", 2, 2, Offset, "offset(part, whole)",
     "where part first begins in whole, from 1, ignoring case; 0 when absent"},
    {"value", 1, 1, ValueOf, "value(s)",
     "the Lingo literal or expression s holds; VOID when s holds none"},
    {"symbol", 1, 1, SymbolOf, "symbol(s)", "the symbol #s (VOID for EMPTY)"},
};

}  // namespace

std::span<const BuiltinRow> StringRows() {
    return kRows;
}

}  // namespace ferrodex::runner::builtins
