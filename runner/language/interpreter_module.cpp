// The module's calls: arguments handed to the host (string bytes lent, not
// copied), the answer taken back, breaches of the host contract and the
// trace. The frames between a script's loop and the module's system call
// cost time after every call returns (each return through them
// mispredicts): the method's call and the host's are inline in the steps.
#include <algorithm>

#include "runner/language/interpreter_steps.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {
namespace {

[[noreturn, gnu::noinline, gnu::cold]] void NoObject(const MethodEntry& method, Pos pos,
                                                     const Value* given) {
    throw ScriptError(pos, method.name + " is a method of an Xtra object: give the object first, " +
                               "as in " + method.name + "(obj" +
                               (method.argCount > 0 ? ", ...)" : ")") +
                               (given == nullptr ? "" : "; got " + Describe(*given)));
}

[[noreturn, gnu::noinline, gnu::cold]] void TooManyArguments(const MethodEntry& method, Pos pos,
                                                             std::size_t given) {
    throw ScriptError(pos, method.name + " takes " + Plural(method.argCount) +
                               (method.isGlobal ? "" : " after the object") + ", got " +
                               std::to_string(given));
}

}  // namespace

[[gnu::always_inline]] inline Value Interpreter::CallXtra(const MethodEntry& method,
                                                          const BoundExpr& expr,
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
    std::vector<std::string> violations = xtra_->TakeViolations();
    if (!violations.empty()) {
        if (trace_ != nullptr) {
            Trace(method, args, Void{});
        }
        throw ContractBreach(expr.pos, std::move(violations));
    }
    Value result = FromHost(std::move(answer), expr.pos);
    if (trace_ != nullptr) {
        Trace(method, args, result);
    }
    return result;
}

// The frames between a script's loop and the module's system call cost time
// after every call returns (each return through them mispredicts): the
// method's call and the host's are inline here.
[[gnu::always_inline]] inline Value Interpreter::CallMethod(const BoundExpr& expr) {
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
        return CallXtra(*expr.method, expr, std::span<const Value* const>(held, count));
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
    return CallXtra(*expr.method, expr, argViews_);
}

void Interpreter::AddHostArg(const Value& value, Pos pos) {
    switch (value.index()) {
        case 0:
            hostArgs_.emplace_back(host::Void{});
            return;
        case 1:
            hostArgs_.emplace_back(std::get<std::int32_t>(value));
            return;
        case 2:
            hostArgs_.emplace_back(std::get<double>(value));
            return;
        default:
            break;
    }
    if (const auto* text = std::get_if<Text>(&value)) {
        std::string& bytes = text->SharedBytes();
        for (const Loan& loan : loans_) {
            if (loan.bytes == &bytes) {
                // Lent already, to an earlier argument of this call.
                hostArgs_.emplace_back(std::get<std::string>(hostArgs_[loan.arg]));
                return;
            }
        }
        // Room first: once the bytes are moved, nothing may fail before the
        // loan is on record.
        loans_.reserve(loans_.size() + 1);
        hostArgs_.emplace_back(std::move(bytes));
        loans_.push_back({&bytes, hostArgs_.size() - 1});
        return;
    }
    if (const auto* s = std::get_if<Symbol>(&value)) {
        hostArgs_.emplace_back(host::Symbol{s->Name()});
        return;
    }
    if (const auto* o = std::get_if<ObjectHandle>(&value)) {
        hostArgs_.emplace_back(host::ObjectRef{(*o)->Id()});
        return;
    }
    if (std::holds_alternative<ListHandle>(value)) {
        throw ScriptError(pos, "a list cannot be handed to a method of the Xtra");
    }
    throw ScriptError(pos, "an Xtra itself (" + PutForm(value) +
                               ") cannot be handed to a method: make an object with new()");
}

void Interpreter::ReturnLoans() {
    if (loans_.empty()) {
        hostArgs_.clear();
        return;
    }
    for (const Loan& loan : loans_) {
        *loan.bytes = std::move(std::get<std::string>(hostArgs_[loan.arg]));
    }
    loans_.clear();
    hostArgs_.clear();
}

Value Interpreter::FromHost(host::Value&& value, Pos pos) {
    switch (value.index()) {
        case 0:
            return Void{};
        case 1:
            return *std::get_if<std::int32_t>(&value);
        case 2:
            return *std::get_if<double>(&value);
        default:
            break;
    }
    if (auto* s = std::get_if<std::string>(&value)) {
        if (s->size() > kSharedAnswerBytes) {
            return Text(std::move(*s));
        }
        const std::string_view last = lastAnswer_.View();
        if (last.size() != s->size() || !std::equal(last.begin(), last.end(), s->begin())) {
            lastAnswer_ = Text(std::move(*s));
        }
        return lastAnswer_;  // shared: changing it in place makes a copy first
    }
    if (auto* s = std::get_if<host::Symbol>(&value)) {
        return Symbol{std::move(s->name)};
    }
    const auto id = std::get<host::ObjectRef>(value).id;
    const auto found = objects_.find(id);
    if (found != objects_.end()) {
        if (ObjectHandle object = found->second.lock()) {
            return object;
        }
    }
    throw ScriptError(pos, "the Xtra answered an object (instance " + std::to_string(id) +
                               ") that this script does not hold");
}

void Interpreter::Trace(const MethodEntry& method, std::span<const Value* const> args,
                        const Value& answer) {
    *trace_ << "[trace] " << method.name << " (method " << method.number << "):";
    const char* separator = " ";
    for (const Value* arg : args) {
        *trace_ << separator << TraceForm(*arg);
        separator = ", ";
    }
    *trace_ << " -> " << TraceForm(answer) << '\n';
}

Value Steps::CallMethod(Interpreter& in, const BoundExpr& e) {
    return in.CallMethod(e);
}

Flow Steps::CallMethodAlone(Interpreter& in, const BoundStmt& s) {
    Value answer = in.CallMethod(s.expr);
    in.CheckDroppedAnswer(s.expr, answer);
    runner::Assign(in.result_, std::move(answer));
    return Flow::kNormal;
}

Flow Steps::AssignMethod(Interpreter& in, const BoundStmt& s) {
    Value value = in.CallMethod(s.expr);
    runner::Assign(in.Slot(s.target), std::move(value));
    return Flow::kNormal;
}

}  // namespace ferrodex::runner
