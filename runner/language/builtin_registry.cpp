// The registry: the groups' rows joined in one numbering, found by name
// through an index built once, and the arguments' common checks.
#include "runner/language/builtin_registry.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "runner/language/builtins/groups.h"

namespace ferrodex::runner {
namespace {

std::string Plural(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

const std::vector<BuiltinRow>& AllBuiltins() {
    static const std::vector<BuiltinRow> rows = [] {
        std::vector<BuiltinRow> all;
        for (const std::span<const BuiltinRow> group :
             {builtins::StringRows(), builtins::KindRows(), builtins::NumberRows(),
              builtins::ListRows(), builtins::HostRows()}) {
            all.insert(all.end(), group.begin(), group.end());
        }
        return all;
    }();
    return rows;
}

// Lowered name to number; the first row of a name wins.
template <class Row>
std::unordered_map<std::string, int> IndexOf(std::span<const Row> rows) {
    std::unordered_map<std::string, int> index;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        index.emplace(LowerAscii(rows[i].name), static_cast<int>(i));
    }
    return index;
}

int Find(const std::unordered_map<std::string, int>& index, std::string_view name) {
    const auto found = index.find(LowerAscii(name));
    return found == index.end() ? -1 : found->second;
}

}  // namespace

ScriptError BuiltinCall::WrongKind(const char* wanted, const Value& got) const {
    return ScriptError(pos, name + "() needs " + wanted + ", got " + Describe(got));
}

ScriptError BuiltinCall::Failure(const std::string& reason) const {
    return ScriptError(pos, name + "(): " + reason);
}

const Text& BuiltinCall::TextArg(std::size_t i, const char* wanted) const {
    const auto* text = std::get_if<Text>(&args[i]);
    if (text == nullptr) {
        throw WrongKind(wanted, args[i]);
    }
    return *text;
}

std::int32_t BuiltinCall::IntegerArg(std::size_t i, const char* wanted) const {
    const auto* integer = std::get_if<std::int32_t>(&args[i]);
    if (integer == nullptr) {
        throw WrongKind(wanted, args[i]);
    }
    return *integer;
}

std::span<const BuiltinRow> Builtins() {
    return AllBuiltins();
}

int FindBuiltin(std::string_view name) {
    static const auto index = IndexOf(Builtins());
    return Find(index, name);
}

Value CallBuiltinRow(int number, BuiltinCall& call) {
    const BuiltinRow& row = AllBuiltins()[static_cast<std::size_t>(number)];
    const auto count = static_cast<int>(call.args.size());
    if (count < row.minArgs || (row.maxArgs >= 0 && count > row.maxArgs)) {
        const bool few = count < row.minArgs;
        const char* bound = row.minArgs == row.maxArgs ? "" : few ? "at least " : "at most ";
        throw ScriptError(call.pos,
                          call.name + "() takes " + bound +
                              Plural(static_cast<std::size_t>(few ? row.minArgs : row.maxArgs)) +
                              ", got " + std::to_string(count));
    }
    return row.function(call);
}

std::span<const PropertyRow> Properties() {
    return builtins::PropertyRows();
}

int FindProperty(std::string_view words) {
    static const auto index = IndexOf(Properties());
    return Find(index, words);
}

std::span<const WordRow> LanguageWords() {
    return builtins::WordRows();
}

}  // namespace ferrodex::runner
