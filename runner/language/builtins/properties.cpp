// The `the` properties: a getter each, and a setter for those a script may
// set.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "runner/language/builtins/clock.h"
#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {
namespace {

// Keeps the low 32 bits, so the counters run on into negative numbers instead of stopping:
// 2147483648 milliseconds, nearly 25 days, reads as -2147483648. Going through unsigned makes the
// wrap explicit.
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
    // Multiplies before dividing so that parts of a second survive: 50 ms is 3000 / 1000, or 3
    // ticks, where dividing first would give 0. The remainder is dropped, so 16 ms is still 0
    // ticks. The wrap to 32 bits comes last, after the wide arithmetic.
    return Wrap(context.Elapsed().count() * 60 / 1000);
}

// A fixed text; it does not depend on the system the program runs on.
Value Platform(BuiltinContext&) {
    return MakeText("Windows,16");
}

Value ItemDelimiter(BuiltinContext& context) {
    return MakeText(std::string(1, context.ItemDelimiter()));
}

void SetItemDelimiter(BuiltinContext& context, const Value& value, Pos pos) {
    const auto* text = std::get_if<Text>(&value);
    // The empty string must be refused here because front() below has no meaning on it. Of a
    // longer string the first byte is taken.
    if (text == nullptr || text->Size() == 0) {
        throw ScriptError(pos,
                          "the itemDelimiter needs a one-character string, got " + Describe(value));
    }
    context.SetItemDelimiter(text->View().front());
}

// The host shows at most 15 decimals.
constexpr int kMaxDecimals = 15;

// No set precision reads as VOID, and the setter takes VOID back as none, so a script can save the
// value, change it and restore it.
Value FloatPrecision(BuiltinContext& context) {
    const std::optional<int> precision = context.FloatPrecision();
    return precision ? Value(std::int32_t{*precision}) : Value(Void{});
}

void SetFloatPrecision(BuiltinContext& context, const Value& value, Pos pos) {
    if (std::holds_alternative<Void>(value)) {
        context.SetFloatPrecision(std::nullopt);  // back to the shortest form
        return;
    }
    const auto* n = std::get_if<std::int32_t>(&value);
    if (n == nullptr) {
        throw ScriptError(pos, "the floatPrecision needs an integer, got " + Describe(value));
    }
    // An integer out of range is no error but is drawn to the nearest limit: 20 becomes 15 and -20
    // becomes -15. Negative values within the limits are handed on with their sign.
    context.SetFloatPrecision(std::clamp(*n, -kMaxDecimals, kMaxDecimals));
}

// Computed as the ticks are, but from the point startTimer last set, so the two differ once a
// script has called it.
Value Timer(BuiltinContext& context) {
    return Wrap(context.SinceTimer().count() * 60 / 1000);
}

// The form is a template argument because a row holds a plain function without further data; each
// form gives one such function, and rows with different names can share it. Time below works the
// same way.
template <DateForm Form>
Value Date(BuiltinContext& context) {
    return MakeText(DateText(context.Now(), Form));
}

template <TimeForm Form>
Value Time(BuiltinContext& context) {
    return MakeText(TimeText(context.Now(), Form));
}

// A folder as the host names it: with the platform's separator at the end,
// so that a file name appended names a file inside.
std::string WithSeparator(std::string folder) {
    // An empty folder stays empty: a lone separator would name the root instead. The emptiness
    // test also has to precede back(). A folder that already ends in the separator is not given a
    // second one.
    if (!folder.empty() && folder.back() != std::filesystem::path::preferred_separator) {
        folder += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return folder;
}

// The movie's folder is passed on as it stands; the separator is added only to the current folder,
// which the system reports without one.
Value MoviePath(BuiltinContext& context) {
    if (!context.Movie().folder.empty()) {
        return MakeText(context.Movie().folder);
    }
    // With an error code current_path does not throw, as it may when the folder has been removed;
    // the property then reads as EMPTY.
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return MakeText(ec ? std::string() : WithSeparator(here.string()));
}

Value MovieName(BuiltinContext& context) {
    return MakeText(context.Movie().name);
}

// Passes on whatever value the context holds, of any kind, where most getters here build a text or
// an integer.
Value Result(BuiltinContext& context) {
    return context.Result();
}

Value ApplicationPath(BuiltinContext& context) {
    return MakeText(context.Movie().applicationFolder);
}

// A row is the name, the getter, the setter and the help text. nullptr for the setter marks a
// property without one; itemDelimiter and floatPrecision are the two that have one.
constexpr PropertyRow kRows[] = {
    {"maxInteger", MaxInteger, nullptr, "the largest integer, 2147483647"},
    {"milliseconds", Milliseconds, nullptr, "milliseconds since the session began"},
    {"ticks", Ticks, nullptr, "ticks (1/60 second) since the session began"},
    {"platform", Platform, nullptr, "the platform the Xtra is built for: \"Windows,16\""},
    {"itemDelimiter", ItemDelimiter, SetItemDelimiter,
     "the character that separates items in chunk expressions (\",\" at the start)"},
    {"timer", Timer, nullptr, "ticks (1/60 second) since startTimer, or since the session began"},
    {"date", Date<DateForm::kShort>, nullptr, "today's date: \"9/7/91\""},
    {"short date", Date<DateForm::kShort>, nullptr, "today's date: \"9/7/91\""},
    {"abbreviated date", Date<DateForm::kAbbreviated>, nullptr,
     "today's date: \"Sat, Sep 7, 1991\""},
    {"abbrev date", Date<DateForm::kAbbreviated>, nullptr, "the abbreviated date"},
    {"abbr date", Date<DateForm::kAbbreviated>, nullptr, "the abbreviated date"},
    {"long date", Date<DateForm::kLong>, nullptr, "today's date: \"Saturday, September 7, 1991\""},
    {"time", Time<TimeForm::kShort>, nullptr, "the time of day: \"1:05 PM\""},
    {"short time", Time<TimeForm::kShort>, nullptr, "the time of day: \"1:05 PM\""},
    {"abbreviated time", Time<TimeForm::kShort>, nullptr, "the time of day: \"1:05 PM\""},
    {"abbrev time", Time<TimeForm::kShort>, nullptr, "the time of day: \"1:05 PM\""},
    {"abbr time", Time<TimeForm::kShort>, nullptr, "the time of day: \"1:05 PM\""},
    {"long time", Time<TimeForm::kLong>, nullptr, "the time of day: \"1:05:09 PM\""},
    {"moviePath", MoviePath, nullptr,
     "the script's folder, with its separator (the current folder for -e, - and the window)"},
    {"pathName", MoviePath, nullptr, "the moviePath"},
    {"movieName", MovieName, nullptr, "the script file's name (EMPTY for -e, - and the window)"},
    {"applicationPath", ApplicationPath, nullptr,
     "the folder of the ferrodex command, with its separator"},
    {"result", Result, nullptr,
     "what the last handler, built-in or method called as a statement answered"},
    {"floatPrecision", FloatPrecision, SetFloatPrecision,
     "the decimals put, string() and & show floats with; VOID (the start): the shortest form"},
};

}  // namespace

// The span points at the constant table above, which lasts as long as the program, so the caller
// may keep it.
std::span<const PropertyRow> PropertyRows() {
    return kRows;
}

}  // namespace ferrodex::runner::builtins
