// The `the` properties: a getter each, and a setter for those a script may
// set.
#include <limits>

#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {
namespace {

std::int32_t Wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

Value MaxInteger(BuiltinContext&) {
    return std::numeric_limits<std::int32_t>::max();
}

Value Milliseconds(BuiltinContext& context) {
    return Wrap(context.Elapsed().count());
}

Value Ticks(BuiltinContext& context) {
    return Wrap(context.Elapsed().count() * 60 / 1000);
}

Value Platform(BuiltinContext&) {
    return MakeText("Windows,16");
}

Value ItemDelimiter(BuiltinContext& context) {
    return MakeText(std::string(1, context.ItemDelimiter()));
}

void SetItemDelimiter(BuiltinContext& context, const Value& value, Pos pos) {
    const auto* text = std::get_if<Text>(&value);
    if (text == nullptr || text->Size() == 0) {
        throw ScriptError(pos,
                          "the itemDelimiter needs a one-character string, got " + Describe(value));
    }
    context.SetItemDelimiter(text->View().front());
}

constexpr PropertyRow kRows[] = {
    {"maxInteger", MaxInteger, nullptr, "the largest integer, 2147483647"},
    {"milliseconds", Milliseconds, nullptr, "milliseconds since the session began"},
    {"ticks", Ticks, nullptr, "ticks (1/60 second) since the session began"},
    {"platform", Platform, nullptr, "the platform the Xtra is built for: \"Windows,16\""},
    {"itemDelimiter", ItemDelimiter, SetItemDelimiter,
     "the character that separates items in chunk expressions (\",\" at the start)"},
};

}  // namespace

std::span<const PropertyRow> PropertyRows() {
    return kRows;
}

}  // namespace ferrodex::runner::builtins
