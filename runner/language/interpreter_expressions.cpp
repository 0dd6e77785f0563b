// The expressions: variables, operators, chunks, properties and lists.
#include <algorithm>
#include <cmath>
#include <limits>

#include "runner/language/chunks.h"
#include "runner/language/interpreter_steps.h"
#include "runner/language/suggest.h"

namespace ferrodex::runner {
namespace {

// The answer of an order operator, given how its operands compare.
bool Ordered(BinaryOp op, bool less, bool equal) {
    // The caller hands over one three-way comparison as two flags, and kGt and kGe are worked out
    // by negation. For 5 > 3 both flags are false, so !less && !equal gives true. Operands that
    // cannot be ordered would also leave both flags false and read as greater, so the caller must
    // deal with them first.
    switch (op) {
        case BinaryOp::kLt:
            return less;
        case BinaryOp::kLe:
            return less || equal;
        case BinaryOp::kGt:
            return !less && !equal;
        case BinaryOp::kGe:
            return !less;
        default:
            break;
    }
    return false;
}

}  // namespace

Value Steps::Literal(Interpreter& /*in*/, const BoundExpr& e) {
    return e.literal;
}

// A slot counts from base_, the start of the running handler's frame: with base_ at 10, slot 2 is
// stack_[12]. CallHandler lays the parameters down first, so the lowest slots are the arguments.
// Integers return early, without the test for an unset value.
Value Steps::Local(Interpreter& in, const BoundExpr& e) {
    const Value& value = in.stack_[in.base_ + static_cast<std::size_t>(e.slot)];
    if (const auto* n = std::get_if<std::int32_t>(&value)) {
        return *n;
    }
    if (IsUnset(value)) [[unlikely]] {
        in.Unset(e);
    }
    return value;
}

// Unlike a local, a global can be without a value and still be readable: one marked declaredGlobal
// answers VOID, while any other goes to Unset, which throws.
Value Steps::Global(Interpreter& in, const BoundExpr& e) {
    const Value& value = in.globals_[static_cast<std::size_t>(e.slot)];
    if (const auto* n = std::get_if<std::int32_t>(&value)) {
        return *n;
    }
    if (IsUnset(value)) [[unlikely]] {
        if (e.declaredGlobal) {
            return Void{};
        }
        in.Unset(e);
    }
    return value;
}

Value Steps::Unary(Interpreter& in, const BoundExpr& e) {
    return in.Unary(e);
}

Value Steps::Binary(Interpreter& in, const BoundExpr& e) {
    return in.Binary(e);
}

Value Steps::BinaryHeld(Interpreter& in, const BoundExpr& e) {
    const Value* a = in.Held(e.args[0]);
    const Value* b = in.Held(e.args[1]);
    if (a == nullptr || b == nullptr) [[unlikely]] {
        return in.Binary(e);  // an unset variable: reported there
    }
    // Nothing is evaluated between the two lookups and this call, so neither pointer can go stale.
    return Operate(in, e, *a, *b);
}

Value Steps::Property(Interpreter& in, const BoundExpr& e) {
    return in.PropertyValue(e);
}

Value Steps::List(Interpreter& in, const BoundExpr& e) {
    return in.MakeList(e);
}

Value Steps::Chunk(Interpreter& in, const BoundExpr& e) {
    return in.Chunk(e);
}

Value Steps::Xtra(Interpreter& in, const BoundExpr& e) {
    return in.XtraValue(e);
}

// Only the one loaded Xtra can be named, and case does not matter. The reference returned carries
// the Xtra's own spelling of its name, not the one the script used.
Value Interpreter::XtraValue(const BoundExpr& expr) {
    const Value name = Evaluate(expr.args[0]);
    const auto* text = std::get_if<Text>(&name);
    if (text == nullptr) {
        throw ScriptError(expr.pos,
                          "xtra needs the Xtra's name as a string, got " + Describe(name));
    }
    if (xtra_ == nullptr) {
        // This has to come before the name comparison, which reads through xtra_.
        throw ScriptError(expr.pos, "no Xtra is loaded");
    }
    if (!EqualIgnoringCase(text->View(), xtra_->LingoName())) {
        throw ScriptError(expr.pos, "no Xtra named " + ShownForm(name, kTraceBytes) +
                                        " is loaded (the loaded one is \"" + xtra_->LingoName() +
                                        "\")");
    }
    return XtraRef{xtra_->LingoName()};
}

// Does not return: both paths end in a throw, and the callers rely on that so as not to hand out
// an unset value. A name that is one of the Xtra's methods gets a message on how to call it
// instead of a spelling hint.
void Interpreter::Unset(const BoundExpr& expr) const {
    const std::string& name = expr.Name();
    if (xtra_ != nullptr && xtra_->FindMethod(name) != nullptr) {
        throw ScriptError(expr.pos, "\"" + name + "\" is a handler: call it as " + name + "(...)");
    }
    std::vector<std::string> known;
    // Only globals that hold a value now are offered as hints. Slot i in globals_ and entry i in
    // the binder's names are the same variable, so the two must stay in step. For a local the list
    // stays empty.
    if (expr.slotKind == SlotKind::kGlobal) {
        const std::vector<std::string>& names = binder_.GlobalNames();
        for (std::size_t i = 0; i < globals_.size(); ++i) {
            if (!IsUnset(globals_[i])) {
                known.push_back(names[i]);
            }
        }
    }
    throw ScriptError(expr.pos, "variable \"" + name + "\" has no value (set it first)" +
                                    DidYouMean(name, known));
}

// The reference returned points either at the variable itself or at the caller's scratch. It is
// good only while scratch lives and is not reused, and while nothing runs that could move or
// change the variable.
const Value& Interpreter::Operand(const BoundExpr& expr, Value& scratch) {
    if (const Value* held = Held(expr)) {
        return *held;
    }
    scratch = Evaluate(expr);
    return scratch;
}

Value Interpreter::Unary(const BoundExpr& expr) {
    const Value operand = Evaluate(expr.args[0]);
    if (expr.op == static_cast<int>(UnaryOp::kNegate)) {
        if (const auto* i = std::get_if<std::int32_t>(&operand)) {
            // Widened before the sign is changed: -(-2147483648) is 2147483648, which has no place
            // in 32 bits and would overflow there. Wrap brings the 64-bit result back to an
            // integer value.
            return Wrap(-std::int64_t{*i});
        }
        if (const auto* d = std::get_if<double>(&operand)) {
            return -*d;
        }
        throw ScriptError(expr.pos, "\"-\" needs a number, got " + Describe(operand));
    }
    return std::int32_t{Truth(operand, expr.pos, "not") ? 0 : 1};
}

// "and" and "or" are settled here and not in Combine, because their right side may not be
// evaluated at all. Everything else needs both operands, and the work below is to avoid copying
// them while keeping the order left, then right.
Value Interpreter::Binary(const BoundExpr& expr) {
    const auto op = static_cast<BinaryOp>(expr.op);
    if (op == BinaryOp::kAnd || op == BinaryOp::kOr) {
        const bool left = Truth(Evaluate(expr.args[0]), expr.pos, BinaryOpText(op));
        // The left side alone decides when it is false for "and" or true for "or". The right side
        // is then skipped, along with its side effects and errors: "0 and f()" answers 0 without
        // calling f.
        if (op == BinaryOp::kAnd ? !left : left) {
            return std::int32_t{left ? 1 : 0};
        }
        const bool right = Truth(Evaluate(expr.args[1]), expr.pos, BinaryOpText(op));
        return std::int32_t{right ? 1 : 0};
    }
    // The left operand is read in place only when the right one cannot
    // change it.
    const BoundExpr& left = expr.args[0];
    const BoundExpr& right = expr.args[1];
    if (OnlyReads(right)) {
        const Value* a = Held(left);
        const Value* b = Held(right);
        if (a != nullptr && b != nullptr) {
            return Steps::Operate(*this, expr, *a, *b);
        }
        if (b != nullptr) {
            // The left must be computed but the right is a plain read, so only the left is stored.
            // The right is read after the left has run, and so shows what the left did to it.
            const Value leftValue = Evaluate(left);
            // Evaluating the left may have added globals: the right is
            // looked up again unless the left keeps every variable.
            if (const Value* after = left.keepsVariables ? b : Held(right)) {
                return Steps::Operate(*this, expr, leftValue, *after);
            }
            // The second lookup found nothing to read in place, so the right goes through
            // Evaluate, which also deals with a variable that has no value.
            return Combine(expr, leftValue, Evaluate(right));
        }
    }
    // Each operand made in place, the left first.
    const Value leftValue = Evaluate(left);
    const Value rightValue = Evaluate(right);
    return Steps::Operate(*this, expr, leftValue, rightValue);
}

// Works on two finished values and evaluates nothing itself. The order is integers first, then
// text, equality and order operators, which have their own rules on types, and last the
// arithmetic, which accepts numbers only.
Value Interpreter::Combine(const BoundExpr& expr, const Value& a, const Value& b) {
    const auto op = static_cast<BinaryOp>(expr.op);
    // Integers on both sides: the common case, first.
    const auto* xi = std::get_if<std::int32_t>(&a);
    const auto* yi = std::get_if<std::int32_t>(&b);
    // A false answer from CombineIntegers is not an error: the pair goes on to the general cases
    // below, and out is ignored.
    if (std::int32_t out = 0;
        xi != nullptr && yi != nullptr && CombineIntegers(op, *xi, *yi, out)) {
        return out;
    }
    // Made only for a message: the paths above and most below never need it.
    const auto opName = [op] { return std::string("\"") + BinaryOpText(op) + "\""; };
    switch (op) {
        case BinaryOp::kConcat:
        case BinaryOp::kConcatSpace: {
            std::string leftScratch;
            std::string rightScratch;
            const std::string_view left = TextOf(a, leftScratch);
            const std::string_view right = TextOf(b, rightScratch);
            // The extra byte leaves room for the space of kConcatSpace and is counted for kConcat
            // as well. Checking before the join means that a string over the limit is never built.
            if (left.size() + right.size() + 1 > kMaxStringBytes) {
                TooLong(expr.pos);
            }
            std::string joined;
            joined.reserve(left.size() + right.size() + 1);
            joined.append(left);
            if (op == BinaryOp::kConcatSpace) {
                joined += ' ';
            }
            joined.append(right);
            return MakeText(std::move(joined));
        }
        case BinaryOp::kContains:
        case BinaryOp::kStarts: {
            std::string leftScratch;
            std::string rightScratch;
            const std::string_view text = TextOf(a, leftScratch);
            const std::string_view part = TextOf(b, rightScratch);
            if (op == BinaryOp::kStarts) {
                // The size test must come first: substr would cut at the end of a shorter text, so
                // the lengths are settled before the bytes are compared.
                return std::int32_t{part.size() <= text.size() &&
                                            EqualIgnoringCase(text.substr(0, part.size()), part)
                                        ? 1
                                        : 0};
            }
            return std::int32_t{FindIgnoringCase(text, part) != std::string_view::npos ? 1 : 0};
        }
        case BinaryOp::kEq:
            return std::int32_t{Equal(a, b) ? 1 : 0};
        case BinaryOp::kNe:
            return std::int32_t{Equal(a, b) ? 0 : 1};
        case BinaryOp::kLt:
        case BinaryOp::kLe:
        case BinaryOp::kGt:
        case BinaryOp::kGe: {
            bool less = false;
            bool equal = false;
            if (IsNumber(a) && IsNumber(b)) {
                // A NaN is neither less, equal nor greater: every order test is false.
                const double x = AsDouble(a);
                const double y = AsDouble(b);
                // Without this early answer a NaN would leave less and equal false, and Ordered
                // would then answer true for ">" and ">=".
                if (std::isnan(x) || std::isnan(y)) {
                    return std::int32_t{0};
                }
                less = x < y;
                equal = x == y;
            } else if (std::holds_alternative<Text>(a) && std::holds_alternative<Text>(b)) {
                const int order =
                    CompareIgnoringCase(std::get<Text>(a).View(), std::get<Text>(b).View());
                less = order < 0;
                equal = order == 0;
            } else {
                // A number against a string has no order and is an error here, though "=" and "<>"
                // accept any pair and leave the answer to Equal.
                throw ScriptError(expr.pos, opName() +
                                                " compares two numbers or two strings, got " +
                                                Describe(a) + " and " + Describe(b));
            }
            return std::int32_t{Ordered(op, less, equal) ? 1 : 0};
        }
        default:
            break;
    }
    // Arithmetic.
    if (!IsNumber(a) || !IsNumber(b)) {
        // Names the operand that is at fault: the right one if the left is a number, otherwise the
        // left, even when both are wrong.
        throw ScriptError(expr.pos,
                          opName() + " needs two numbers, got " + Describe(IsNumber(a) ? b : a));
    }
    // Comparing as a double catches both 0 and 0.0. It must stay ahead of the integer branch,
    // where dividing by zero is undefined behaviour.
    if ((op == BinaryOp::kDiv || op == BinaryOp::kMod) && AsDouble(b) == 0.0) {
        throw ScriptError(expr.pos,
                          op == BinaryOp::kDiv ? "division by zero" : "division by zero (mod 0)");
    }
    // Anything but kDiv is taken as mod here, so this relies on CombineIntegers having answered
    // the other integer arithmetic. In 64 bits -2147483648 / -1 is 2147483648 and cannot overflow
    // before Wrap. Division drops the fraction toward zero: -7 / 2 is -3, and -7 mod 2 is -1.
    if (std::holds_alternative<std::int32_t>(a) && std::holds_alternative<std::int32_t>(b)) {
        const std::int64_t x = std::get<std::int32_t>(a);
        const std::int64_t y = std::get<std::int32_t>(b);
        return op == BinaryOp::kDiv ? Wrap(x / y) : Wrap(x % y);
    }
    // At least one side is a double from here on, so the result is one too: 7 / 2.0 is 3.5. fmod
    // keeps the sign of the left operand, as the integer remainder does.
    const double x = AsDouble(a);
    const double y = AsDouble(b);
    switch (op) {
        case BinaryOp::kAdd:
            return x + y;
        case BinaryOp::kSub:
            return x - y;
        case BinaryOp::kMul:
            return x * y;
        case BinaryOp::kDiv:
            return x / y;
        case BinaryOp::kMod:
            return std::fmod(x, y);
        default:
            break;
    }
    return Void{};
}

// Serves three forms, told apart by expr.kind: a chunk by position, the count of chunks, and the
// last chunk. The source string is the last argument in each, and positions are evaluated before
// it.
Value Interpreter::Chunk(const BoundExpr& expr) {
    const auto type = static_cast<ChunkType>(expr.op);
    const auto index = [&](const BoundExpr& e) -> std::int64_t {
        if (const Value* held = Held(e)) {
            if (const auto* i = std::get_if<std::int32_t>(held)) {
                return *i;
            }
        }
        const Value v = Evaluate(e);
        if (const auto* i = std::get_if<std::int32_t>(&v)) {
            return *i;
        }
        throw ScriptError(e.pos, std::string(ChunkTypeName(type)) +
                                     " needs an integer position, got " + Describe(v));
    };
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (expr.kind == ExprKind::kChunk) {
        first = index(expr.args[0]);
        // Without a second position the range is one chunk long: "word 3 of s" asks for 3 to 3.
        last = expr.args[1].Present() ? index(expr.args[1]) : first;
    }
    // A string in a variable is read where it is: nothing runs after this.
    Value evaluated;
    const Value* held = Held(expr.args.back());
    // Binds to the variable or to evaluated without a copy. evaluated is declared outside the
    // expression because source, and later the view in text, point into it until the method
    // returns.
    const Value& source = held != nullptr ? *held : (evaluated = Evaluate(expr.args.back()));
    // Lists and objects are refused, while other values that are not strings, such as numbers, are
    // cut from the text that TextOf makes of them.
    if (std::holds_alternative<ListHandle>(source) ||
        std::holds_alternative<ObjectHandle>(source)) {
        throw ScriptError(
            expr.args.back().pos,
            std::string(ChunkTypeName(type)) + " ... of needs a string, got " + Describe(source));
    }
    const auto* owned = std::get_if<Text>(&source);
    if (owned != nullptr && type == ChunkType::kChar && expr.kind == ExprKind::kChunk &&
        !expr.args[1].Present()) {
        // char i of a string: the byte itself.
        const std::string_view bytes = owned->View();
        // Positions count from 1, so char 2 of "abc" is bytes[1], "b". The test for first >= 1
        // guards the cast, which would turn a negative position into a huge one. Outside the
        // string the answer is an empty string, not an error.
        if (first >= 1 && static_cast<std::size_t>(first) <= bytes.size()) {
            return Text::OfByte(
                static_cast<unsigned char>(bytes[static_cast<std::size_t>(first) - 1]));
        }
        return Text();
    }
    std::string scratch;
    const std::string_view text = TextOf(source, scratch);
    // Null when the text was made from another kind of value, since no Text then owns those bytes.
    const std::string* owner = owned != nullptr ? &owned->Bytes() : nullptr;
    if (expr.kind != ExprKind::kChunk) {
        const std::int64_t count = CountChunks(text, type, itemDelimiter_, owner);
        if (expr.kind == ExprKind::kChunkCount) {
            return static_cast<std::int32_t>(count);
        }
        // The last chunk is looked up by its number: with 4 words this asks for 4 to 4.
        first = last = count;
    }
    ChunkSpan span;
    if (!FindChunks(text, type, itemDelimiter_, first, last, span, owner)) {
        return Text();
    }
    // The span runs from start up to but not including stop, so 4 to 5 is a single byte, which
    // needs no temporary string.
    if (span.stop - span.start == 1) {
        return Text::OfByte(static_cast<unsigned char>(text[span.start]));
    }
    return MakeText(std::string(text.substr(span.start, span.stop - span.start)));
}

Value Interpreter::PropertyValue(const BoundExpr& expr) {
    // For a property, op is a row number in the Properties() table, used without a range check:
    // whoever builds the expression must set a valid one.
    return Properties()[static_cast<std::size_t>(expr.op)].get(*this);
}

// lists_ keeps only weak references, so being recorded there does not keep a list alive. The
// caller's handle does.
ListHandle Interpreter::NewList(bool propList) {
    auto list = std::make_shared<List>(propList);
    // Expired entries are swept only once the record has doubled since the last sweep. With 40
    // left alive the next sweep comes at 2 * 40 + 64 = 144 entries, which spreads its cost thinly
    // over the new lists.
    if (lists_.size() >= 2 * listsLive_ + 64) {
        std::erase_if(lists_, [](const std::weak_ptr<List>& weak) { return weak.expired(); });
        listsLive_ = lists_.size();
    }
    lists_.push_back(list);
    return list;
}

Value Interpreter::MakeList(const BoundExpr& expr) {
    ListHandle list = NewList(expr.kind == ExprKind::kPropList);
    // A literal made of constants was built beforehand. Its entries are copied into a new list
    // each time, so that a script appending to the result does not change what the same expression
    // yields next time.
    if (const auto* constants = std::get_if<ListHandle>(&expr.literal)) {
        list->values = (*constants)->values;
        list->props = (*constants)->props;
        return list;
    }
    // A property list's arguments alternate property, value, so 6 arguments make 3 entries and the
    // count must be even for i + 1 to exist.
    const std::size_t step = list->isPropList ? 2 : 1;
    list->values.reserve(expr.args.size() / step);
    for (std::size_t i = 0; i < expr.args.size(); i += step) {
        if (list->isPropList) {
            // The property is evaluated before its value, and both are pushed in the same round,
            // so props[n] belongs to values[n]. If either evaluation throws, the unfinished list
            // is simply released with its handle.
            list->props.push_back(Evaluate(expr.args[i]));
            list->values.push_back(Evaluate(expr.args[i + 1]));
        } else {
            list->values.push_back(Evaluate(expr.args[i]));
        }
    }
    return list;
}

}  // namespace ferrodex::runner
