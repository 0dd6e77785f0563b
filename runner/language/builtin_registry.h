// The built-in handlers and `the` properties as tables of rows, one row
// each: its name, its arity and its function, as Lua's luaL_Reg tables are.
// The binder finds a name here, and Tab completion and `help` list the same
// rows, so that adding a built-in is adding a row to its group.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "runner/language/ast.h"
#include "runner/language/script_error.h"
#include "runner/language/value.h"

namespace ferrodex::runner {

// A local date and time of day, as the system's clock shows it.
struct CivilTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;
    int hour = 0;  // 0 to 23
    int minute = 0;
    int second = 0;
    int weekday = 4;  // 0 Sunday to 6 Saturday
};

// "YYYY-MM-DD HH:MM:SS" (or with a T between): the clock a test sets;
// nothing for text not of that form or not a date.
std::optional<CivilTime> ClockFromText(std::string_view text);

// Where the running script is, as `the moviePath` and its kin show it.
struct MoviePlace {
    std::string folder;  // the script's folder with its separator; empty: the current folder
    std::string name;    // the script file's name; empty for -e, standard input and the window
    std::string applicationFolder;  // the command's own folder, with its separator
};

// What a built-in reaches of the running interpreter.
class BuiltinContext {
public:
    // value(): `text` read as one Lingo expression and evaluated.
    virtual Value EvaluateText(Pos pos, const std::string& text) = 0;
    virtual ListHandle NewList(bool propList) = 0;
    virtual std::mt19937& Random() = 0;
    virtual char ItemDelimiter() const = 0;
    virtual void SetItemDelimiter(char delimiter) = 0;
    // Decimals put, string() and & show floats with; none: the shortest form.
    virtual std::optional<int> FloatPrecision() const = 0;
    virtual void SetFloatPrecision(std::optional<int> precision) = 0;
    // Since the session began, and since startTimer (or the beginning).
    virtual std::chrono::milliseconds Elapsed() const = 0;
    virtual std::chrono::milliseconds SinceTimer() const = 0;
    virtual void StartTimer() = 0;
    virtual CivilTime Now() const = 0;
    virtual const MoviePlace& Movie() const = 0;
    // What the last call used as a statement answered.
    virtual const Value& Result() const = 0;
    // alert: the text on standard error; beep: a bell on a terminal.
    virtual void Alert(std::string_view text) = 0;
    virtual void Beep(int times) = 0;
    // Ends the session: the script stops as at halt, and nothing runs after.
    [[noreturn]] virtual void Quit() = 0;

protected:
    ~BuiltinContext() = default;
};

// One call of a built-in: its arguments, evaluated, and where it was written.
struct BuiltinCall {
    BuiltinContext& context;
    const std::string& name;  // as the script spelt it
    Pos pos;
    std::span<Value> args;

    // "NAME() needs WANTED, got DESCRIPTION".
    ScriptError WrongKind(const char* wanted, const Value& got) const;
    // "NAME(): REASON".
    ScriptError Failure(const std::string& reason) const;
    const Text& TextArg(std::size_t i, const char* wanted) const;
    std::int32_t IntegerArg(std::size_t i, const char* wanted) const;
};

using BuiltinFunction = Value (*)(BuiltinCall& call);

struct BuiltinRow {
    const char* name;
    int minArgs;
    int maxArgs;  // -1: any number
    BuiltinFunction function;
    const char* usage;    // "offset(part, whole)"
    const char* summary;  // one line for help
};

// Every built-in, by the number the binder gives it.
std::span<const BuiltinRow> Builtins();
// The built-in's number, ignoring ASCII case; -1 for none.
int FindBuiltin(std::string_view name);
// Checks the arity and runs the built-in numbered `number`.
Value CallBuiltinRow(int number, BuiltinCall& call);

struct PropertyRow {
    const char* name;  // as written after "the": "itemDelimiter", "long date"
    Value (*get)(BuiltinContext& context);
    // Null for a property a script cannot set.
    void (*set)(BuiltinContext& context, const Value& value, Pos pos);
    const char* summary;
};

std::span<const PropertyRow> Properties();
// The property's number for its words (lower or mixed case, one space
// between words); -1 for none.
int FindProperty(std::string_view words);

// The statements and keywords, for help.
struct WordRow {
    const char* name;
    const char* usage;
    const char* summary;
};
std::span<const WordRow> LanguageWords();

}  // namespace ferrodex::runner
