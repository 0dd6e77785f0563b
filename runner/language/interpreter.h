// Runs bound programs: the binder (binder.h) has found what every name
// stands for, and each node of the bound form (bound.h) carries its step.
// It never touches the terminal: output goes to the streams it is given.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "runner/language/ast.h"
#include "runner/language/binder.h"
#include "runner/language/bound.h"
#include "runner/language/builtin_registry.h"
#include "runner/language/parser.h"
#include "runner/language/script_error.h"
#include "runner/language/value.h"
#include "runner/language/value_stack.h"
#include "runner/language/xtra_binding.h"

namespace ferrodex::runner {

// The host found a breach of its contract during or after a call.
class ContractBreach : public std::runtime_error {
public:
    ContractBreach(Pos pos, std::vector<std::string> violations)
        : std::runtime_error("host contract breach"),
          pos_(pos),
          violations_(std::move(violations)) {}
    int Line() const { return pos_.line; }
    const std::vector<std::string>& Violations() const { return violations_; }

private:
    Pos pos_;
    std::vector<std::string> violations_;
};

// What happens when a method's failure answer (an "Error: ..." string or a
// readBytes symbol) is dropped by a call used as a statement.
enum class DroppedFailure { kWarn, kIgnore, kStop };

class Interpreter : private BuiltinContext {
public:
    // `xtra` may be null (no module: only the language runs). `trace`, when
    // given, receives a line for every Xtra call. `interrupt`, when given and
    // set, stops the script before its next statement.
    Interpreter(std::ostream& out, XtraBinding* xtra, std::ostream* trace = nullptr,
                const volatile std::sig_atomic_t* interrupt = nullptr);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Warnings of dropped failures go to `warnings` (null: none are written).
    void SetDroppedFailure(DroppedFailure mode, std::ostream* warnings);
    void SetStringStyle(StringStyle style) { style_ = style; }
    void SetRandomSeed(std::uint32_t seed) { random_.seed(seed); }
    void SetGlobal(std::string_view name, Value value);
    // The global list `name`, holding `items` as strings.
    void SetGlobalList(std::string_view name, const std::vector<std::string>& items);

    // Binds the program's names and makes its handlers callable, a handler
    // replacing an earlier one of the same name; answers its top-level
    // statements, bound.
    BoundProgram Install(Program& program);

    enum class Ending { kRanToEnd, kExited, kHalted };
    // Runs the program's top-level statements. Throws ScriptError or
    // ContractBreach; the statements before have run.
    Ending RunMain(const BoundProgram& program);

    // The line of the statement run last, for reports after the run.
    int LastLine() const { return lastLine_; }

    // Where the script runs, for `the moviePath` and its kin.
    void SetMoviePlace(MoviePlace place) { movie_ = std::move(place); }
    const MoviePlace& Place() const { return movie_; }
    // alert writes to `alerts` and beep its bell to `bell`; null: nowhere.
    void SetAlertStreams(std::ostream* alerts, std::ostream* bell) {
        alerts_ = alerts;
        bell_ = bell;
    }
    // The time `the date` and `the time` show, standing still; none: the
    // system's clock.
    void SetClock(std::optional<CivilTime> clock) { clock_ = clock; }
    // A script called quit: nothing more is to run.
    bool QuitCalled() const { return quit_; }

    // Names a script can use: globals, handlers, built-ins, methods.
    std::vector<std::string> KnownNames() const;

    // Forgets every variable, dropping the objects and lists they held.
    void DropAll();

private:
    friend struct Steps;
    struct Halt {};
    struct ExitScript {};

    int GlobalSlot(std::string_view name);

    Flow RunBlock(const BoundBlock& body);
    // RunBlock's statements, inline in a loop's turn: each frame live while
    // a statement waits in a system call costs a mispredicted return after.
    [[gnu::always_inline]] Flow RunStatements(const BoundBlock& body);
    void Put(const BoundStmt& stmt);
    void SetProperty(const BoundStmt& stmt);
    Flow RunCase(const BoundStmt& stmt);
    Flow RepeatWith(const BoundStmt& stmt);
    Flow RepeatIn(const BoundStmt& stmt);
    // One turn of a loop's body; false when the loop ends, `flow` then being
    // what the loop answers (a return passes through).
    [[gnu::always_inline]] bool Turn(const BoundStmt& loop, Flow& flow);
    void PutInto(const BoundStmt& stmt);
    void Do(const BoundStmt& stmt);
    bool Append(const BoundStmt& stmt);
    void CheckInterrupt(Pos pos) const {
        if (interrupt_ != nullptr && *interrupt_ != 0) [[unlikely]] {
            Interrupted(pos);
        }
    }
    [[noreturn]] static void Interrupted(Pos pos);
    void CheckBreaches(Pos pos);
    // A failure a method answered to a call whose answer nobody reads.
    void CheckDroppedAnswer(const BoundExpr& call, const Value& answer) {
        if (dropped_ != DroppedFailure::kIgnore && IsFailure(answer)) [[unlikely]] {
            ReportDroppedAnswer(call, answer);
        }
    }
    static bool IsFailure(const Value& answer) {
        const auto* text = std::get_if<Text>(&answer);
        constexpr std::string_view kError = "Error:";
        return text != nullptr ? text->View().substr(0, kError.size()) == kError
                               : std::holds_alternative<Symbol>(answer);
    }
    void ReportDroppedAnswer(const BoundExpr& call, const Value& answer);
    bool Truth(const Value& value, Pos pos, const char* what) const;

    Value Evaluate(const BoundExpr& expr) { return expr.eval(*this, expr); }
    // What a constant or a variable with a value holds, read in place; null
    // where the expression must be evaluated. Inlined always: every step
    // that reads an operand in place starts with it.
    [[gnu::always_inline]] const Value* Held(const BoundExpr& expr) {
        if (expr.kind == ExprKind::kLiteral) {
            return &expr.literal;
        }
        if (expr.kind == ExprKind::kVariable) {
            const Value& value = Slot(expr);
            if (!IsUnset(value)) {
                return &value;
            }
        }
        return nullptr;
    }
    // The expression's value, in place where Held finds it, else evaluated
    // into `scratch`.
    const Value& Operand(const BoundExpr& expr, Value& scratch);
    Value& Slot(const BoundExpr& variable) {
        const auto slot = static_cast<std::size_t>(variable.slot);
        return variable.slotKind == SlotKind::kLocal ? stack_[base_ + slot] : globals_[slot];
    }
    [[noreturn]] void Unset(const BoundExpr& variable) const;
    Value XtraValue(const BoundExpr& expr);  // xtra "name"
    Value Unary(const BoundExpr& expr);
    Value Binary(const BoundExpr& expr);
    // A binary operator other than and/or on its operands' values.
    Value Combine(const BoundExpr& expr, const Value& a, const Value& b);
    Value Chunk(const BoundExpr& expr);
    Value PropertyValue(const BoundExpr& expr);
    Value MakeList(const BoundExpr& expr);
    // Binds a call left unbound, now that every handler is known.
    void BindLate(const BoundExpr& expr);
    void CheckArgumentRoom(const BoundExpr& expr) const;
    Value CallHandler(const BoundExpr& expr);
    Value CallBuiltinNode(const BoundExpr& expr);
    // The built-in on arguments already evaluated.
    Value CallBuiltinOn(const BoundExpr& expr, std::span<Value> args);
    Value CallBuiltin(const Expr& expr, std::span<Value> args);
    // Where a method's answer goes: returned (both null), into a value, or
    // into a variable (its slot found once the call is over).
    struct AnswerSink {
        Value* value;
        const BoundExpr* variable;
    };
    Value CallMethod(const BoundExpr& expr, AnswerSink sink = {});
    Value CallXtra(const MethodEntry& method, const BoundExpr& expr, AnswerSink sink,
                   std::span<const Value* const> args);
    Value CallNew(const BoundExpr& expr);
    Value NewObject(const BoundExpr& expr, std::span<Value> args);
    Value EvaluateText(Pos pos, const std::string& text) override;
    // Whether another handler call fits on the C++ stack and under the
    // call depth limit.
    bool StackRoomLeft() const;
    [[noreturn]] static void TooDeep(Pos pos, const std::string& what);
    ListHandle NewList(bool propList) override;

    // What the built-ins reach (builtin_context.cpp).
    std::mt19937& Random() override { return random_; }
    char ItemDelimiter() const override { return itemDelimiter_; }
    void SetItemDelimiter(char delimiter) override { itemDelimiter_ = delimiter; }
    std::optional<int> FloatPrecision() const override;
    void SetFloatPrecision(std::optional<int> precision) override;
    std::chrono::milliseconds Elapsed() const override;
    std::chrono::milliseconds SinceTimer() const override;
    void StartTimer() override;
    CivilTime Now() const override;
    const MoviePlace& Movie() const override { return movie_; }
    const Value& Result() const override { return result_; }
    void Alert(std::string_view text) override;
    void Beep(int times) override;
    [[noreturn]] void Quit() override;

    // Adds `value` to hostArgs_. A string's bytes are lent, not copied: the
    // call gives them back (ReturnLoans) before any script value is read.
    void AddHostArg(const Value& value, Pos pos);
    void ReturnLoans();
    Value FromHost(host::Value&& value, Pos pos);
    // FromHost into `slot`, as Assign would put it there; an answer the slot
    // holds already (the same shared string, an integer) is not made again.
    void TakeAnswer(host::Value&& value, Pos pos, Value& slot);
    // The shared string of a short answer, made anew only when it changes.
    const Text& SharedAnswer(std::string& bytes);
    void Trace(const MethodEntry& method, std::span<const Value* const> args, const Value& answer);

    std::ostream& out_;
    XtraBinding* xtra_;
    std::ostream* trace_;
    const volatile std::sig_atomic_t* interrupt_;
    std::ostream* warnings_ = nullptr;
    DroppedFailure dropped_ = DroppedFailure::kWarn;
    StringStyle style_ = StringStyle::kRaw;
    bool touched_ = true;  // the binding was reached since the last breach check

    std::vector<Value> globals_;
    Binder binder_;  // the names: global slots, handlers, built-ins, methods

    // Locals and arguments of the calls being run.
    ValueStack stack_;
    std::size_t base_ = 0;
    int lastLine_ = 0;
    int depth_ = 0;
    const char* stackLow_ = nullptr;    // the lowest address the C++ stack may reach
    const SourceUnit* unit_ = nullptr;  // of the statements being run
    Value returned_;
    Value result_;  // the result: what the last call statement answered

    std::vector<host::Value> hostArgs_;  // reused by every method call
    // The strings whose bytes hostArgs_ holds for the call, by argument.
    struct Loan {
        std::string* bytes;
        std::size_t arg;
    };
    std::vector<Loan> loans_;
    std::vector<const Value*> argViews_;  // a call's evaluated arguments
    // The last short string a method answered: an equal answer shares it
    // rather than allocating ("OK" from every write).
    Text lastAnswer_;
    std::map<std::uint32_t, std::weak_ptr<XtraObject>> objects_;  // live objects by id
    std::size_t objectsLive_ = 0;             // objects_'s size after its last clean-up
    std::vector<std::weak_ptr<List>> lists_;  // every list made, to break cycles at the end
    std::size_t listsLive_ = 0;
    char itemDelimiter_ = ',';
    std::mt19937 random_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point timerStart_;
    std::optional<int> floatPrecision_;
    std::optional<CivilTime> clock_;
    MoviePlace movie_;
    std::ostream* alerts_ = nullptr;
    std::ostream* bell_ = nullptr;
    bool quit_ = false;
};

}  // namespace ferrodex::runner
