// What several groups of built-ins share: Lingo's order of values and the
// reading of a number from text.
#include <cstdlib>
#include <string>

#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {

// Reads numbers out of text and gives values of any two kinds an order. ParseNumberText trims,
// filters the characters and only then lets strtod read; Less compares like with like and falls
// back to a rank by kind. The two share no state.
bool ParseNumberText(std::string_view text, double& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
            // Letters other than e stop here, so the hex, inf and nan forms that strtod knows are
            // refused.
            return false;
        }
    }
    if (!digit) {
        return false;
    }
    const std::string trimmed(text);
    char* end = nullptr;
    out = std::strtod(trimmed.c_str(), &end);
    // All of the text must be used: 1e and 1-2 pass the filter but fail here, with out already
    // written.
    return end == trimmed.c_str() + trimmed.size();
}

bool Less(const Value& a, const Value& b) {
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
        // Text against a symbol is ordered by place in the variant, from 2 up.
        return std::holds_alternative<Void>(v) ? 0 : IsNumber(v) ? 1 : v.index() + 2;
    };
    return rank(a) < rank(b);
}

}  // namespace ferrodex::runner::builtins
