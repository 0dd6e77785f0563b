// What the interpreter's files share: its limits, small helpers, and the
// steps the binder puts into the bound nodes (bound.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/language/bound.h"
#include "runner/language/interpreter.h"
#include "runner/language/value.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {

inline constexpr std::size_t kTraceBytes = 64;
// Answers up to this long share one string when they repeat.
inline constexpr std::size_t kSharedAnswerBytes = 64;
// Slots for the locals and arguments of every handler being run.
inline constexpr std::size_t kStackValues = std::size_t{1} << 18;
// Room kept below the deepest handler call for the statements it runs.
inline constexpr std::size_t kStackMargin = std::size_t{1} << 20;
inline constexpr int kMaxCallDepth = 100000;
// A set x = x & y & z chain appends at most this many pieces in place.
inline constexpr int kMaxAppendPieces = 8;
// Method calls with up to this many arguments, each a constant or a
// variable, read them in place.
inline constexpr std::size_t kMaxHeldArgs = 8;

inline std::int32_t Wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// A binary operator on two integers: false where it needs more than this
// (and, or, &, a division by zero), which Combine then answers. Inlined
// always: the operator's steps are each a few instructions around it.
[[gnu::always_inline]] inline bool CombineIntegers(BinaryOp op, std::int32_t x, std::int32_t y,
                                                   std::int32_t& out) {
    switch (op) {
        case BinaryOp::kAdd:
            out = Wrap(std::int64_t{x} + y);
            return true;
        case BinaryOp::kSub:
            out = Wrap(std::int64_t{x} - y);
            return true;
        case BinaryOp::kMul:
            out = Wrap(std::int64_t{x} * y);
            return true;
        case BinaryOp::kDiv:
            out = y != 0 ? Wrap(std::int64_t{x} / y) : 0;
            return y != 0;
        case BinaryOp::kMod:
            out = y != 0 ? Wrap(std::int64_t{x} % y) : 0;
            return y != 0;
        case BinaryOp::kEq:
            out = x == y ? 1 : 0;
            return true;
        case BinaryOp::kNe:
            out = x != y ? 1 : 0;
            return true;
        case BinaryOp::kLt:
            out = x < y ? 1 : 0;
            return true;
        case BinaryOp::kLe:
            out = x <= y ? 1 : 0;
            return true;
        case BinaryOp::kGt:
            out = x > y ? 1 : 0;
            return true;
        case BinaryOp::kGe:
            out = x >= y ? 1 : 0;
            return true;
        default:
            return false;
    }
}

std::string Plural(std::size_t count);

inline std::string TraceForm(const Value& value) {
    return ShownForm(value, kTraceBytes);
}
[[noreturn]] void TooLong(Pos pos);

// The bytes of a value used as a string: a string's own, or its string form.
inline std::string_view TextOf(const Value& value, std::string& scratch) {
    if (const auto* text = std::get_if<Text>(&value)) {
        return text->View();
    }
    scratch = StringForm(value);
    return scratch;
}

// Puts `value` into `slot`. What the slot held goes only after, so that an
// object it held is dropped once the variable holds the new value.
inline void Replace(Value& slot, Value&& value) {
    Value old = std::move(slot);
    slot = std::move(value);
}

[[gnu::always_inline]] inline void Assign(Value& slot, Value&& value) {
    auto* into = std::get_if<std::int32_t>(&slot);
    const auto* number = std::get_if<std::int32_t>(&value);
    if (into != nullptr && number != nullptr) {
        *into = *number;
        return;
    }
    auto* text = std::get_if<Text>(&slot);
    auto* newText = std::get_if<Text>(&value);
    if (text != nullptr && newText != nullptr) {
        // The old bytes go with `value`, once the slot holds the new ones.
        std::swap(*text, *newText);
        return;
    }
    Replace(slot, std::move(value));
}

// Whether evaluating the expression only reads: nothing it does can change
// a variable read before it.
inline bool OnlyReads(const BoundExpr& expr) {
    return expr.kind == ExprKind::kLiteral || expr.kind == ExprKind::kVariable;
}

// A copy of a value, a number without a visit of the variant.
inline Value CopyOf(const Value& value) {
    if (const auto* n = std::get_if<std::int32_t>(&value)) {
        return *n;
    }
    return value;
}

// The value a lending step evaluates into. It mostly ends holding a number,
// whose destruction is nothing: the variant's visit is skipped then.
class Scratch {
public:
    Scratch() : value_(std::int32_t{0}) {}
    ~Scratch() {
        if (value_.index() > kLastPlain) {
            std::destroy_at(&value_);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    Value& operator*() { return value_; }

private:
    static constexpr std::size_t kLastPlain = 2;  // VOID, an integer, a float
    static_assert(std::is_trivially_destructible_v<std::variant_alternative_t<0, Value>> &&
                  std::is_trivially_destructible_v<std::variant_alternative_t<1, Value>> &&
                  std::is_trivially_destructible_v<std::variant_alternative_t<2, Value>>);
    union {
        Value value_;
    };
};

// The pieces of set x = x & a & b, last first; none when it is not that form.
int AppendPieces(const BoundExpr& expr, const BoundExpr& target, const BoundExpr* pieces[],
                 int& spaced);

// The steps of the bound nodes, one for each case the binder tells apart.
struct Steps {
    // Expressions.
    static Value Literal(Interpreter& in, const BoundExpr& e);
    static Value Local(Interpreter& in, const BoundExpr& e);
    static Value Global(Interpreter& in, const BoundExpr& e);
    static Value Unary(Interpreter& in, const BoundExpr& e);
    static Value Binary(Interpreter& in, const BoundExpr& e);
    // Both operands constants or variables: read in place.
    static Value BinaryHeld(Interpreter& in, const BoundExpr& e);
    // The left a constant or a variable read in place, the right lent: what
    // the right evaluates cannot change a variable.
    static Value BinaryRight(Interpreter& in, const BoundExpr& e);
    // The left lent, the right a constant or a variable read after it.
    static Value BinaryLeft(Interpreter& in, const BoundExpr& e);
    // The left lent, the right an integer constant.
    static Value BinaryNumber(Interpreter& in, const BoundExpr& e);
    // The operator on its operands' values: two integers answered inline,
    // everything else by Combine.
    static Value Operate(Interpreter& in, const BoundExpr& e, const Value& a, const Value& b);
    // The same, answered in `into` (which `a` or `b` may be).
    static const Value* OperateInto(Interpreter& in, const BoundExpr& e, const Value& a,
                                    const Value& b, Value& into);
    static Value Property(Interpreter& in, const BoundExpr& e);
    static Value List(Interpreter& in, const BoundExpr& e);
    static Value Chunk(Interpreter& in, const BoundExpr& e);
    static Value Xtra(Interpreter& in, const BoundExpr& e);
    static Value CallHandler(Interpreter& in, const BoundExpr& e);
    static Value CallBuiltin(Interpreter& in, const BoundExpr& e);
    // getProp and getAt of a list in a variable or a constant, and append of
    // one of those to it: the common case done in place, every other one (a
    // missing property, a bad index, a property list to append to) the
    // built-in's way, each operand evaluated once and in order.
    static Value GetPropHeld(Interpreter& in, const BoundExpr& e);
    static Value GetAtHeld(Interpreter& in, const BoundExpr& e);
    static Value AppendHeld(Interpreter& in, const BoundExpr& e);
    // AppendHeld's common case: false, with nothing done, for every other.
    static bool AppendInPlace(Interpreter& in, const BoundExpr& e);
    static Value ListRead(Interpreter& in, const BoundExpr& e, bool byProp);
    // charToNum(char i of s), i and s read in place: the byte, or the
    // built-ins' way for anything else (no string, no integer, no such char).
    static Value CharToNumOfChar(Interpreter& in, const BoundExpr& e);
    static Value CallMethod(Interpreter& in, const BoundExpr& e);
    static Value CallNew(Interpreter& in, const BoundExpr& e);
    static Value CallLate(Interpreter& in, const BoundExpr& e);

    // Lending (bound.h). Every node without a step of its own evaluates into
    // the scratch value.
    static const Value* LendLiteral(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendLocal(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendGlobal(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendEvaluated(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendBinaryHeld(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendBinaryRight(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendBinaryLeft(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendBinaryNumber(Interpreter& in, const BoundExpr& e, Value& scratch);
    // The entry getProp or getAt finds, in its list.
    static const Value* LendGetProp(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendGetAt(Interpreter& in, const BoundExpr& e, Value& scratch);
    static const Value* LendListRead(Interpreter& in, const BoundExpr& e, bool byProp,
                                     Value& scratch);

    // Statements.
    static Flow Assign(Interpreter& in, const BoundStmt& s);
    // The value lent, copied into the variable only there.
    static Flow AssignLent(Interpreter& in, const BoundStmt& s);
    // set x = x + n, set x = x - n: in place while x holds an integer.
    static Flow AddNumber(Interpreter& in, const BoundStmt& s);
    static Flow Append(Interpreter& in, const BoundStmt& s);
    static Flow Put(Interpreter& in, const BoundStmt& s);
    static Flow PutInto(Interpreter& in, const BoundStmt& s);
    static Flow SetProperty(Interpreter& in, const BoundStmt& s);
    static Flow Call(Interpreter& in, const BoundStmt& s);
    // append(l, x) as a statement, AppendHeld's case: no answer made.
    static Flow AppendAlone(Interpreter& in, const BoundStmt& s);
    static Flow Do(Interpreter& in, const BoundStmt& s);
    // A method call as a statement, and assigned: the call inline, so that
    // no frame of the interpreter's own is live at the module's system call
    // but the block's.
    static Flow CallMethodAlone(Interpreter& in, const BoundStmt& s);
    static Flow AssignMethod(Interpreter& in, const BoundStmt& s);
    // Those two steps' bodies, inline where a block runs its statements.
    [[gnu::always_inline]] static Flow MethodAlone(Interpreter& in, const BoundStmt& s);
    [[gnu::always_inline]] static Flow MethodAssigned(Interpreter& in, const BoundStmt& s);
    static Flow RepeatWith(Interpreter& in, const BoundStmt& s);
    static Flow RepeatIn(Interpreter& in, const BoundStmt& s);
    static Flow RepeatWhile(Interpreter& in, const BoundStmt& s);
    static Flow ExitRepeat(Interpreter& in, const BoundStmt& s);
    static Flow NextRepeat(Interpreter& in, const BoundStmt& s);
    static Flow If(Interpreter& in, const BoundStmt& s);
    static Flow Case(Interpreter& in, const BoundStmt& s);
    static Flow Return(Interpreter& in, const BoundStmt& s);
    // return x, x a local: its frame ends here, so the value is moved out.
    static Flow ReturnLocal(Interpreter& in, const BoundStmt& s);
    static Flow Exit(Interpreter& in, const BoundStmt& s);
    static Flow Halt(Interpreter& in, const BoundStmt& s);
    static Flow Nothing(Interpreter& in, const BoundStmt& s);
};

[[gnu::always_inline]] inline Value Steps::Operate(Interpreter& in, const BoundExpr& e,
                                                   const Value& a, const Value& b) {
    const auto* x = std::get_if<std::int32_t>(&a);
    const auto* y = std::get_if<std::int32_t>(&b);
    if (std::int32_t out = 0;
        x != nullptr && y != nullptr && CombineIntegers(static_cast<BinaryOp>(e.op), *x, *y, out)) {
        return out;
    }
    return in.Combine(e, a, b);
}

[[gnu::always_inline]] inline const Value* Steps::OperateInto(Interpreter& in, const BoundExpr& e,
                                                              const Value& a, const Value& b,
                                                              Value& into) {
    const auto* x = std::get_if<std::int32_t>(&a);
    const auto* y = std::get_if<std::int32_t>(&b);
    if (std::int32_t out = 0;
        x != nullptr && y != nullptr && CombineIntegers(static_cast<BinaryOp>(e.op), *x, *y, out)) {
        into = out;
        return &into;
    }
    into = in.Combine(e, a, b);
    return &into;
}

// ---------------------------------------------------------------- method calls
// The frames between a script's loop and the module's system call cost time
// after every call returns (each return through them mispredicts): a block
// runs a method call statement inline, and the method's call and the host's
// are inline in it, so that the module runs one frame below the loop.

[[noreturn, gnu::noinline, gnu::cold]] void NoObject(const MethodEntry& method, Pos pos,
                                                     const Value* given);
[[noreturn, gnu::noinline, gnu::cold]] void TooManyArguments(const MethodEntry& method, Pos pos,
                                                             std::size_t given);

[[gnu::always_inline]] inline Value Interpreter::CallXtra(const MethodEntry& method,
                                                          const BoundExpr& expr, AnswerSink sink,
                                                          std::span<const Value* const> args) {
    std::size_t first = 0;
    std::uint32_t object = 0;
    if (!method.isGlobal) {
        const ObjectHandle* handle =
            args.empty() ? nullptr : std::get_if<ObjectHandle>(args.front());
        if (handle == nullptr) [[unlikely]] {
            NoObject(method, expr.pos, args.empty() ? nullptr : args.front());
        }
        object = (*handle)->Id();
        first = 1;
    }
    const std::size_t given = args.size() - first;
    if (!method.optionalArgs && given > method.argCount) [[unlikely]] {
        TooManyArguments(method, expr.pos, given);
    }
    host::Value answer = [&]() __attribute__((always_inline)) {
        // However the call ends, the lent bytes go back to their strings.
        struct Returned {
            Interpreter& self;
            ~Returned() { self.ReturnLoans(); }
        } returned{*this};
        for (std::size_t i = first; i < args.size(); ++i) {
            AddHostArg(*args[i], expr.pos);
        }
        touched_ = true;
        // The module's own call is made here, in the step's frame.
        host::StrictHost::PreparedCall call;
        const XtraBinding::CallStart start =
            method.isGlobal ? xtra_->BeginGlobal(call, method.number, hostArgs_)
                            : xtra_->BeginMethod(call, object, method.number, hostArgs_);
        if (start == XtraBinding::CallStart::kReady) [[likely]] {
            return xtra_->EndCall(call, call.call(call.target, &call.record));
        }
        if (start == XtraBinding::CallStart::kRefused) {
            return host::Value{};
        }
        return method.isGlobal ? xtra_->CallGlobal(method.number, hostArgs_)
                               : xtra_->CallMethod(object, method.number, hostArgs_);
    }
    ();
    // A breach is reported before the answer is looked at.
    touched_ = false;
    if (xtra_->HasViolations()) [[unlikely]] {
        std::vector<std::string> violations = xtra_->TakeViolations();
        if (!violations.empty()) {
            if (trace_ != nullptr) {
                Trace(method, args, Void{});
            }
            throw ContractBreach(expr.pos, std::move(violations));
        }
    }
    const bool sunk = sink.value != nullptr || sink.variable != nullptr;
    const auto slot = [&]() -> Value& {
        return sink.variable != nullptr ? Slot(*sink.variable) : *sink.value;
    };
    if (sunk && trace_ == nullptr) {
        TakeAnswer(std::move(answer), expr.pos, slot());
        return Void{};
    }
    Value result = FromHost(std::move(answer), expr.pos);
    if (trace_ != nullptr) {
        Trace(method, args, result);
    }
    if (sunk) {
        runner::Assign(slot(), std::move(result));
        return Void{};
    }
    return result;
}

[[gnu::always_inline]] inline Value Interpreter::CallMethod(const BoundExpr& expr,
                                                            AnswerSink sink) {
    CheckArgumentRoom(expr);
    // Constants and variables reach the call without a copy: nothing can
    // change them before it.
    const Value* held[kMaxHeldArgs];
    std::size_t count = 0;
    if (expr.args.size() <= kMaxHeldArgs) {
        while (count < expr.args.size() && (held[count] = Held(expr.args[count])) != nullptr) {
            ++count;
        }
    }
    if (count == expr.args.size()) {
        return CallXtra(*expr.method, expr, sink, std::span<const Value* const>(held, count));
    }
    const StackMark mark(stack_);
    const std::size_t first = stack_.size();
    for (const BoundExpr& arg : expr.args) {
        stack_.Push(Evaluate(arg));
    }
    argViews_.clear();
    for (std::size_t i = first; i < stack_.size(); ++i) {
        argViews_.push_back(&stack_[i]);
    }
    return CallXtra(*expr.method, expr, sink, argViews_);
}

inline Flow Steps::MethodAlone(Interpreter& in, const BoundStmt& s) {
    if (in.dropped_ == DroppedFailure::kStop) [[unlikely]] {
        // A failure stops the script before the result takes it.
        Value answer = in.CallMethod(s.expr);
        in.CheckDroppedAnswer(s.expr, answer);
        runner::Assign(in.result_, std::move(answer));
        return Flow::kNormal;
    }
    in.CallMethod(s.expr, {&in.result_, nullptr});
    in.CheckDroppedAnswer(s.expr, in.result_);
    return Flow::kNormal;
}

inline Flow Steps::MethodAssigned(Interpreter& in, const BoundStmt& s) {
    in.CallMethod(s.expr, {nullptr, &s.target});
    return Flow::kNormal;
}

inline Flow Interpreter::RunStatements(const BoundBlock& body) {
    for (const BoundStmt& stmt : body) {
        CheckInterrupt(stmt.pos);
        lastLine_ = stmt.pos.line;
        Flow flow = Flow::kNormal;
        try {
            if (stmt.run == &Steps::CallMethodAlone) {
                flow = Steps::MethodAlone(*this, stmt);
            } else if (stmt.run == &Steps::AssignMethod) {
                flow = Steps::MethodAssigned(*this, stmt);
            } else {
                flow = stmt.run(*this, stmt);
            }
        } catch (const WalkStopped& stopped) {
            // A long walk inside the statement stopped: the cap or an interrupt.
            throw ScriptError(stmt.pos, stopped.what());
        }
        if (touched_) [[unlikely]] {
            CheckBreaches(stmt.pos);
        }
        if (flow != Flow::kNormal) {
            return flow;
        }
    }
    return Flow::kNormal;
}

}  // namespace ferrodex::runner
