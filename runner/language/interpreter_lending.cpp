// Operands read where they are: the lending steps (bound.h), the operators
// that lend an operand, and getProp and getAt on a list in a variable.
#include "runner/language/interpreter_steps.h"

namespace ferrodex::runner {
namespace {

// The entry getProp (by property) or getAt (by position) reads in place;
// null where the built-in must answer.
const Value* ListEntry(const Value& list, const Value& key, bool byProp) {
    const auto* handle = std::get_if<ListHandle>(&list);
    if (handle == nullptr) {
        return nullptr;
    }
    const runner::List& l = **handle;
    if (byProp) {
        const std::size_t at = l.isPropList ? l.FindProp(key) : 0;
        return at > 0 ? &l.values[at - 1] : nullptr;
    }
    const auto* i = std::get_if<std::int32_t>(&key);
    if (i == nullptr || *i < 1 || static_cast<std::size_t>(*i) > l.values.size()) {
        return nullptr;
    }
    return &l.values[static_cast<std::size_t>(*i) - 1];
}

std::int32_t NumberOf(const BoundExpr& constant) {
    return *std::get_if<std::int32_t>(&constant.literal);
}

}  // namespace

const Value* Steps::LendLiteral(Interpreter& /*in*/, const BoundExpr& e, Value& /*scratch*/) {
    return &e.literal;
}

const Value* Steps::LendLocal(Interpreter& in, const BoundExpr& e, Value& /*scratch*/) {
    const Value& value = in.stack_[in.base_ + static_cast<std::size_t>(e.slot)];
    if (IsUnset(value)) [[unlikely]] {
        in.Unset(e);
    }
    return &value;
}

const Value* Steps::LendGlobal(Interpreter& in, const BoundExpr& e, Value& scratch) {
    const Value& value = in.globals_[static_cast<std::size_t>(e.slot)];
    if (IsUnset(value)) [[unlikely]] {
        if (e.declaredGlobal) {
            scratch = Void{};
            return &scratch;
        }
        in.Unset(e);
    }
    return &value;
}

const Value* Steps::LendEvaluated(Interpreter& in, const BoundExpr& e, Value& scratch) {
    scratch = e.eval(in, e);
    return &scratch;
}

const Value* Steps::LendBinaryHeld(Interpreter& in, const BoundExpr& e, Value& scratch) {
    const Value* a = in.Held(e.args[0]);
    const Value* b = in.Held(e.args[1]);
    if (a == nullptr || b == nullptr) [[unlikely]] {
        scratch = in.Binary(e);  // an unset variable: reported there
        return &scratch;
    }
    return OperateInto(in, e, *a, *b, scratch);
}

Value Steps::BinaryRight(Interpreter& in, const BoundExpr& e) {
    const Value* a = in.Held(e.args[0]);
    if (a == nullptr) [[unlikely]] {
        return in.Binary(e);  // an unset variable: reported before the right runs
    }
    Scratch scratch;
    const Value* b = e.args[1].lend(in, e.args[1], *scratch);
    return Operate(in, e, *a, *b);
}

const Value* Steps::LendBinaryRight(Interpreter& in, const BoundExpr& e, Value& scratch) {
    const Value* a = in.Held(e.args[0]);
    if (a == nullptr) [[unlikely]] {
        scratch = in.Binary(e);
        return &scratch;
    }
    const Value* b = e.args[1].lend(in, e.args[1], scratch);
    return OperateInto(in, e, *a, *b, scratch);
}

// The right is looked up only once the left has run: the left may have
// added a global, and so moved every variable.
Value Steps::BinaryLeft(Interpreter& in, const BoundExpr& e) {
    Scratch scratch;
    const Value* a = e.args[0].lend(in, e.args[0], *scratch);
    if (const Value* b = in.Held(e.args[1])) {
        return Operate(in, e, *a, *b);
    }
    return in.Combine(e, *a, in.Evaluate(e.args[1]));  // an unset variable: reported there
}

const Value* Steps::LendBinaryLeft(Interpreter& in, const BoundExpr& e, Value& scratch) {
    const Value* a = e.args[0].lend(in, e.args[0], scratch);
    if (const Value* b = in.Held(e.args[1])) {
        return OperateInto(in, e, *a, *b, scratch);
    }
    scratch = in.Combine(e, *a, in.Evaluate(e.args[1]));
    return &scratch;
}

Value Steps::BinaryNumber(Interpreter& in, const BoundExpr& e) {
    Scratch scratch;
    const Value* a = e.args[0].lend(in, e.args[0], *scratch);
    const auto* x = std::get_if<std::int32_t>(a);
    if (std::int32_t out = 0; x != nullptr && CombineIntegers(static_cast<BinaryOp>(e.op), *x,
                                                              NumberOf(e.args[1]), out)) {
        return out;
    }
    return in.Combine(e, *a, e.args[1].literal);
}

const Value* Steps::LendBinaryNumber(Interpreter& in, const BoundExpr& e, Value& scratch) {
    const Value* a = e.args[0].lend(in, e.args[0], scratch);
    const auto* x = std::get_if<std::int32_t>(a);
    if (std::int32_t out = 0; x != nullptr && CombineIntegers(static_cast<BinaryOp>(e.op), *x,
                                                              NumberOf(e.args[1]), out)) {
        scratch = out;
        return &scratch;
    }
    scratch = in.Combine(e, *a, e.args[1].literal);
    return &scratch;
}

const Value* Steps::LendListRead(Interpreter& in, const BoundExpr& e, bool byProp, Value& scratch) {
    const Value* list = in.Held(e.args[0]);
    const BoundExpr& keyExpr = e.args[1];
    if (list == nullptr) [[unlikely]] {
        scratch = in.CallBuiltinNode(e);  // an unset variable, reported there
        return &scratch;
    }
    if (OnlyReads(keyExpr)) {
        if (const Value* key = in.Held(keyExpr)) {
            if (const Value* found = ListEntry(*list, *key, byProp)) {
                return found;
            }
        }
        scratch = in.CallBuiltinNode(e);  // reading the operands again runs nothing
        return &scratch;
    }
    if (keyExpr.keepsVariables) {
        // Nothing the key runs gives the list's variable another value: the
        // list is read where it is.
        const Value* key = keyExpr.lend(in, keyExpr, scratch);
        if (const Value* found = ListEntry(*list, *key, byProp)) {
            return found;
        }
        Value args[] = {*list, *key};
        scratch = in.CallBuiltinOn(e, args);
        return &scratch;
    }
    // Computing the key may give the list's variable another value (a
    // handler call): the list is taken first, as the call's order is, and
    // what is found copied, for nothing may hold the list after.
    Value args[] = {*list, in.Evaluate(keyExpr)};
    if (const Value* found = ListEntry(args[0], args[1], byProp)) {
        scratch = CopyOf(*found);
        return &scratch;
    }
    scratch = in.CallBuiltinOn(e, args);
    return &scratch;
}

Value Steps::ListRead(Interpreter& in, const BoundExpr& e, bool byProp) {
    Scratch scratch;
    const Value* found = LendListRead(in, e, byProp, *scratch);
    if (found == &*scratch) {
        return std::move(*scratch);
    }
    return CopyOf(*found);
}

Value Steps::GetPropHeld(Interpreter& in, const BoundExpr& e) {
    return ListRead(in, e, true);
}

Value Steps::GetAtHeld(Interpreter& in, const BoundExpr& e) {
    return ListRead(in, e, false);
}

const Value* Steps::LendGetProp(Interpreter& in, const BoundExpr& e, Value& scratch) {
    return LendListRead(in, e, true, scratch);
}

const Value* Steps::LendGetAt(Interpreter& in, const BoundExpr& e, Value& scratch) {
    return LendListRead(in, e, false, scratch);
}

}  // namespace ferrodex::runner
