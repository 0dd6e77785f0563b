// Calls: handlers, with their frames of locals; built-ins, through their one
// call site; new(); value(), which reads and binds an expression as it runs.
#include "runner/language/interpreter_steps.h"
#include "runner/language/suggest.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {
namespace {

// Restores the stack of locals, and the frame, however a call ends.
class FrameGuard {
public:
    FrameGuard(ValueStack& stack, std::size_t keep, std::size_t& base, int& depth)
        : stack_(stack), keep_(keep), base_(base), savedBase_(base), depth_(depth) {
        ++depth_;
    }
    ~FrameGuard() {
        base_ = savedBase_;
        --depth_;
        stack_.Trim(keep_);
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    ValueStack& stack_;
    std::size_t keep_;
    std::size_t& base_;
    std::size_t savedBase_;
    int& depth_;
};

}  // namespace

Value Steps::CallHandler(Interpreter& in, const BoundExpr& e) {
    return in.CallHandler(e);
}

Value Steps::CallBuiltin(Interpreter& in, const BoundExpr& e) {
    return in.CallBuiltinNode(e);
}

Value Steps::CharToNumOfChar(Interpreter& in, const BoundExpr& e) {
    const BoundExpr& chunk = e.args[0];
    const Value* index = in.Held(chunk.args[0]);
    const Value* source = in.Held(chunk.args[2]);
    if (index != nullptr && source != nullptr) {
        const auto* i = std::get_if<std::int32_t>(index);
        const auto* text = std::get_if<Text>(source);
        if (i != nullptr && text != nullptr && *i >= 1 &&
            static_cast<std::size_t>(*i) <= text->Size()) {
            return std::int32_t{static_cast<unsigned char>(text->View()[*i - 1])};
        }
    }
    return in.CallBuiltinNode(e);  // both operands only read: nothing runs twice
}

bool Steps::AppendInPlace(Interpreter& in, const BoundExpr& e) {
    const Value* list = in.Held(e.args[0]);
    const Value* value = in.Held(e.args[1]);
    if (list == nullptr || value == nullptr) {
        return false;
    }
    const auto* handle = std::get_if<ListHandle>(list);
    if (handle == nullptr || (*handle)->isPropList || (*handle)->values.size() >= kMaxListEntries) {
        return false;
    }
    runner::List& l = **handle;
    if (const auto* number = std::get_if<std::int32_t>(value)) {
        l.values.emplace_back(std::in_place_type<std::int32_t>, *number);
    } else {
        l.values.push_back(*value);
    }
    l.sorted = false;
    return true;
}

Value Steps::AppendHeld(Interpreter& in, const BoundExpr& e) {
    if (AppendInPlace(in, e)) {
        return Void{};
    }
    return in.CallBuiltinNode(e);
}

Value Steps::CallNew(Interpreter& in, const BoundExpr& e) {
    return in.CallNew(e);
}

Value Steps::CallLate(Interpreter& in, const BoundExpr& e) {
    in.BindLate(e);
    return e.eval(in, e);
}

void Interpreter::BindLate(const BoundExpr& expr) {
    // A handler defined since (in the message window) binds now.
    binder_.BindCall(expr);
    if (expr.callKind != CallKind::kUnbound) {
        return;
    }
    std::string reason = "unknown handler \"" + expr.Name() + "\"";
    const std::string hint = DidYouMean(expr.Name(), KnownNames());
    if (!hint.empty()) {
        reason += hint;
    } else if (xtra_ == nullptr) {
        reason += " (no Xtra is loaded)";
    }
    throw ScriptError(expr.pos, reason);
}

void Interpreter::CheckArgumentRoom(const BoundExpr& expr) const {
    if (stack_.size() + expr.args.size() + 1 > stack_.capacity()) [[unlikely]] {
        throw ScriptError(expr.pos, "too many arguments and locals at once (endless recursion?)");
    }
}

bool Interpreter::StackRoomLeft() const {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return depth_ < kMaxCallDepth && (stackLow_ == nullptr || here >= stackLow_);
}

void Interpreter::TooDeep(Pos pos, const std::string& what) {
    throw ScriptError(pos, what + " nested too deeply (endless recursion?)");
}

Value Interpreter::CallHandler(const BoundExpr& expr) {
    CheckArgumentRoom(expr);
    // Held without a count: a handler is replaced only between runs.
    const BoundHandler& handler = *expr.handler->handler;
    const Handler& source = *handler.source;
    if (expr.args.size() > source.params.size()) [[unlikely]] {
        throw ScriptError(expr.pos, "handler " + source.name + " takes " +
                                        Plural(source.params.size()) + ", got " +
                                        std::to_string(expr.args.size()));
    }
    const std::size_t first = stack_.size();
    if (!StackRoomLeft() ||
        first + static_cast<std::size_t>(handler.localCount) > stack_.capacity()) [[unlikely]] {
        TooDeep(expr.pos, "handler " + source.name);
    }
    const FrameGuard guard(stack_, first, base_, depth_);
    // A constant or a variable goes into the frame straight from where it is.
    for (const BoundExpr& arg : expr.args) {
        if (const Value* held = Held(arg)) {
            stack_.Push(*held);
        } else {
            stack_.Push(Evaluate(arg));
        }
    }
    // Missing arguments are VOID; the other locals start without a value.
    stack_.Grow(first + source.params.size(), false);
    stack_.Grow(first + static_cast<std::size_t>(handler.localCount), true);
    base_ = first;
    struct UnitGuard {
        const SourceUnit*& unit;
        const SourceUnit* saved;
        ~UnitGuard() { unit = saved; }
    } unitGuard{unit_, unit_};
    unit_ = source.unit.get();
    Flow flow = Flow::kNormal;
    try {
        flow = RunBlock(handler.body);
    } catch (ScriptError& error) {
        error.SetUnitIfNone(source.unit);
        throw;
    }
    // What a return left is taken (moved out, so that it holds on to
    // nothing); a handler that ends without one answers VOID.
    if (flow != Flow::kReturn) {
        return Void{};
    }
    if (const auto* n = std::get_if<std::int32_t>(&returned_)) {
        return *n;
    }
    return std::move(returned_);
}

Value Interpreter::CallBuiltinNode(const BoundExpr& expr) {
    // One or two arguments, the most calls: held here, in order, off the
    // value stack.
    const auto take = [this](const BoundExpr& arg) -> Value {
        if (const Value* held = Held(arg)) {
            return *held;
        }
        return Evaluate(arg);
    };
    if (expr.args.size() == 1) {
        Value args[] = {take(expr.args[0])};
        return CallBuiltinOn(expr, args);
    }
    if (expr.args.size() == 2) {
        Value args[] = {take(expr.args[0]), take(expr.args[1])};
        return CallBuiltinOn(expr, args);
    }
    CheckArgumentRoom(expr);
    const StackMark mark(stack_);
    const std::size_t first = stack_.size();
    for (const BoundExpr& arg : expr.args) {
        if (const Value* held = Held(arg)) {
            stack_.Push(*held);
        } else {
            stack_.Push(Evaluate(arg));
        }
    }
    return CallBuiltinOn(expr, std::span<Value>(stack_.data() + first, expr.args.size()));
}

Value Interpreter::CallBuiltinOn(const BoundExpr& expr, std::span<Value> args) {
    if (expr.builtinRow != nullptr) {
        BuiltinCall call{*this, expr.source->name, expr.pos, args};
        return expr.builtinRow->function(call);
    }
    return CallBuiltin(*expr.source, args);  // reports a wrong count of arguments
}

Value Interpreter::CallNew(const BoundExpr& expr) {
    CheckArgumentRoom(expr);
    const StackMark mark(stack_);
    const std::size_t first = stack_.size();
    for (const BoundExpr& arg : expr.args) {
        stack_.Push(Evaluate(arg));
    }
    return NewObject(expr, std::span<Value>(stack_.data() + first, expr.args.size()));
}

namespace {

// value()'s text names a variable without a value: it is no Lingo value,
// and reads as VOID, as the host's value("abc") answers.
void ReadUnsetAsVoid(BoundExpr& expr, const std::vector<Value>& globals) {
    if (expr.kind == ExprKind::kVariable && expr.slotKind == SlotKind::kGlobal) {
        if (IsUnset(globals[static_cast<std::size_t>(expr.slot)])) {
            expr.kind = ExprKind::kLiteral;
            expr.literal = Void{};
            expr.eval = &Steps::Literal;
            expr.lend = &Steps::LendLiteral;
        }
    }
    for (BoundExpr& arg : expr.args) {
        if (arg.Present()) {
            ReadUnsetAsVoid(arg, globals);
        }
    }
}

}  // namespace

Value Interpreter::EvaluateText(Pos pos, const std::string& text) {
    if (!StackRoomLeft()) {
        TooDeep(pos, "value()");
    }
    ExprPtr expr = Parser::ParseExpressionText(text);
    if (!expr) {
        return Void{};  // as Lingo answers for text that is not an expression
    }
    BoundExpr bound = binder_.BindExpression(*expr);
    ReadUnsetAsVoid(bound, globals_);
    try {
        return Evaluate(bound);
    } catch (const ScriptError& error) {
        if (error.Unit()) {
            throw;
        }
        // A place in the text read is no place in a script: report the call.
        throw ScriptError(pos, error.what());
    }
}

Value Interpreter::NewObject(const BoundExpr& expr, std::span<Value> args) {
    if (xtra_ == nullptr) {
        throw ScriptError(expr.pos, "no Xtra is loaded");
    }
    if (args.empty() || !std::holds_alternative<XtraRef>(args[0])) {
        throw ScriptError(expr.pos, expr.Name() + "() needs an Xtra, as in new(xtra \"" +
                                        xtra_->LingoName() + "\")" +
                                        (args.empty() ? "" : ", got " + Describe(args[0])));
    }
    const MethodEntry* method = xtra_->FindMethod("new");
    const std::size_t declared = method != nullptr ? method->argCount : 0;
    if (!(method != nullptr && method->optionalArgs) && args.size() - 1 > declared) {
        throw ScriptError(expr.pos, expr.Name() + "() takes " + Plural(declared) +
                                        " after the Xtra, got " + std::to_string(args.size() - 1));
    }
    std::string error;
    const std::uint32_t id = xtra_->NewObject(error);
    CheckBreaches(expr.pos);
    if (id == 0) {
        throw ScriptError(expr.pos, "new(xtra \"" + xtra_->LingoName() + "\") failed: " + error);
    }
    auto object = std::make_shared<XtraObject>(*xtra_, id, xtra_->LingoName(), trace_, &touched_);
    // Objects dropped are forgotten once the map has doubled since the last
    // look: a new object costs the same however many are alive.
    if (objects_.size() >= 2 * objectsLive_ + 64) {
        for (auto it = objects_.begin(); it != objects_.end();) {
            it = it->second.expired() ? objects_.erase(it) : std::next(it);
        }
        objectsLive_ = objects_.size();
    }
    objects_[id] = object;
    if (trace_ != nullptr) {
        *trace_ << "[trace] new (method " << (method != nullptr ? method->number : 0)
                << "): " << TraceForm(args[0]) << " -> " << TraceForm(Value(object))
                << " (instance " << id << ")\n";
    }
    return object;
}

}  // namespace ferrodex::runner
