// The groups of built-in rows the registry joins, and what several groups
// share.
#pragma once

#include <span>
#include <string_view>

#include "runner/language/builtin_registry.h"

namespace ferrodex::runner::builtins {

std::span<const BuiltinRow> StringRows();
std::span<const BuiltinRow> NumberRows();
std::span<const BuiltinRow> ListRows();
std::span<const BuiltinRow> KindRows();
std::span<const BuiltinRow> HostRows();
std::span<const PropertyRow> PropertyRows();
std::span<const WordRow> WordRows();

// Lingo's order for sort, min and max: numbers by value, strings ignoring
// case, numbers before strings, other kinds after, by kind.
bool Less(const Value& a, const Value& b);

// A number written in a string, as integer() and float() read it; false if
// the text is not a number.
bool ParseNumberText(std::string_view text, double& out);

inline Value Truth(bool yes) {
    return std::int32_t{yes ? 1 : 0};
}

}  // namespace ferrodex::runner::builtins
