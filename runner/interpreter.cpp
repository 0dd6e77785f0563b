// Evaluation follows Lingo: integer arithmetic wraps at 32 bits, a float on
// either side makes a float, strings compare ignoring ASCII case.
#include "runner/interpreter.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "runner/format.h"
#include "runner/xtra_object.h"

namespace ferrodex::runner {
namespace {

// Runs parsed statements against a map of variables, writing what `put` shows to one stream and an
// optional trace to another. Execute takes a top-level statement; Run and RunBlock carry out
// statements and nested bodies, and Evaluate works out the expressions in them. A call goes from
// Call to a built-in, to NewObject or to CallXtra, where ToHost and FromHost translate values at
// the Xtra's border. The interrupt flag is polled before each statement and after each loop round,
// and contract violations are collected after each statement. Failures leave as exceptions that
// carry a script line, so whatever was assigned before them stays.
constexpr std::size_t kTraceBytes = 64;
// Far beyond what one Xtra call moves (64000 bytes), and short of
// exhausting the machine when a script doubles a string in a loop.
constexpr std::size_t kMaxStringBytes = std::size_t{64} << 20;

// Keeps the low 32 bits: 2147483647 + 1 arrives as 2147483648 and leaves as -2147483648. Callers
// compute in 64 bits first, because overflow of a signed 32-bit integer is undefined in C++.
std::int32_t Wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

bool IsNumber(const Value& value) {
    return std::holds_alternative<std::int32_t>(value) || std::holds_alternative<double>(value);
}

// Only for values that pass IsNumber: std::get throws on any other kind. A double holds every
// 32-bit integer exactly.
double AsDouble(const Value& value) {
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return static_cast<double>(*i);
    }
    return std::get<double>(value);
}

// The put form with control and non-ASCII bytes shown as \xNN, cut short
// after `limit` bytes: a message or trace line stays one readable line.
std::string ShownForm(const Value& value, std::size_t limit) {
    // Only strings are escaped and cut; the limit has no effect on other kinds.
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) {
        return PutForm(value);
    }
    std::string out = "\"";
    // The limit counts bytes of the string, not of the output: 24 control bytes become 96
    // characters.
    const std::size_t shown = text->size() < limit ? text->size() : limit;
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>((*text)[i]);
        // The backslash is escaped too, so that a \x in the output always stands for an escaped
        // byte.
        if (byte < 0x20 || byte > 0x7e || byte == '\\') {
            out += "\\x";
            // High half first: a line feed, byte 10, has halves 0 and 10 and is shown as \x0a.
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += "\"";
    // The full size is told only when something was cut: 100 bytes with a limit of 64 show 64 and
    // then "... (100 bytes)".
    if (shown < text->size()) {
        out += "... (" + std::to_string(text->size()) + " bytes)";
    }
    return out;
}

std::string TraceForm(const Value& value) {
    return ShownForm(value, kTraceBytes);
}

// "a string (\"abc\")", "an integer (3)", "VOID": a value named in a message.
std::string Describe(const Value& value) {
    if (std::holds_alternative<Void>(value)) {
        return "VOID";
    }
    const std::string_view kind = KindName(value);
    // Only i and o are looked for; a kind name with another first vowel would get "a". The name
    // must not be empty, since front() needs a character.
    const bool vowel = kind.front() == 'i' || kind.front() == 'o';
    return std::string(vowel ? "an " : "a ") + std::string(kind) + " (" + ShownForm(value, 24) +
           ")";
}

std::string Plural(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// A number written in a string, as integer() and float() read it; false if
// the text is not a number.
bool ParseNumberText(const std::string& text, double& out) {
    // Spaces and tabs around the number are dropped; a blank inside it fails the character test
    // below.
    std::size_t start = 0;
    std::size_t stop = text.size();
    while (start < stop && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    while (stop > start && (text[stop - 1] == ' ' || text[stop - 1] == '\t')) {
        --stop;
    }
    const std::string trimmed = text.substr(start, stop - start);
    // The character test comes before strtod because strtod also takes "inf", "nan" and
    // hexadecimal such as "0x10", which are not numbers here. At least one digit is needed, so "",
    // "+" and "e" are refused.
    bool digit = false;
    for (char c : trimmed) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
            return false;
        }
    }
    if (!digit) {
        return false;
    }
    char* end = nullptr;
    out = std::strtod(trimmed.c_str(), &end);
    // The whole text must have been used: "1-2" and "1e" pass the character test, but strtod stops
    // after the 1. `out` has been written even then, so it counts only when the answer is true.
    return end == trimmed.c_str() + trimmed.size();
}

}  // namespace

// `xtra`, `trace` and `interrupt` may each be null: expressions that need an Xtra then fail with
// an error, nothing is traced, and the interrupt checks do nothing.
Interpreter::Interpreter(std::ostream& out, XtraBinding* xtra, std::ostream* trace,
                         const volatile std::sig_atomic_t* interrupt)
    : out_(out), xtra_(xtra), trace_(trace), interrupt_(interrupt) {}

// Drops the variables while every member still exists; the members' own destruction starts only
// after this body.
Interpreter::~Interpreter() {
    DropAll();
}

void Interpreter::DropAll() {
    // Dropping a value may drop an object; take the map apart first so that
    // each drop runs on a consistent interpreter.
    std::map<std::string, Value> old;
    // After the swap variables_ is empty, so code that runs during a drop finds no half-destroyed
    // entry. objects_ is left alone: it holds weak references, which expire with the last handle.
    old.swap(variables_);
    old.clear();
}

// The flag is read but not cleared, so each later statement fails the same way until its owner
// resets it.
void Interpreter::CheckInterrupt(int line) const {
    if (interrupt_ != nullptr && *interrupt_ != 0) {
        throw ScriptError(line, "interrupted");
    }
}

// NewObject and CallXtra look for violations themselves, right after the call. This check after a
// statement picks up any recorded at another moment, and gives them the statement's line.
void Interpreter::CheckBreaches(int line) {
    if (xtra_ == nullptr) {
        return;
    }
    std::vector<std::string> violations = xtra_->TakeViolations();
    if (!violations.empty()) {
        throw ContractBreach(line, std::move(violations));
    }
}

// Run's answer is dropped, so an `exit repeat` that reaches this level outside a loop has no
// effect.
void Interpreter::Execute(const Stmt& stmt) {
    CheckInterrupt(stmt.line);
    Run(stmt);
    CheckBreaches(stmt.line);
}

// Runs the body in order and stops early only for `exit repeat`. That answer passes up through
// enclosing `if` blocks to the nearest loop, which ends and answers kNormal.
Interpreter::Flow Interpreter::RunBlock(const std::vector<StmtPtr>& body) {
    for (const StmtPtr& stmt : body) {
        CheckInterrupt(stmt->line);
        const Flow flow = Run(*stmt);
        // Comes before the flow is looked at, so leaving the loop cannot skip a violation.
        CheckBreaches(stmt->line);
        if (flow == Flow::kExitRepeat) {
            return flow;
        }
    }
    return Flow::kNormal;
}

// Zero and VOID are false; any other number is true, 0.5 and NaN included. Strings, symbols and
// objects are refused, even "1". `what` names the construct in the message.
bool Interpreter::Truth(const Value& value, int line, const char* what) const {
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return *i != 0;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return *d != 0.0;
    }
    if (std::holds_alternative<Void>(value)) {
        return false;
    }
    throw ScriptError(
        line, std::string(what) + " needs a number (TRUE or FALSE), got " + Describe(value));
}

Interpreter::Flow Interpreter::Run(const Stmt& stmt) {
    switch (stmt.kind) {
        case StmtKind::kAssign: {
            // Evaluated before the slot is looked up, because [] creates a missing entry: a
            // failing expression must not leave a new variable behind.
            Value value = Evaluate(*stmt.expr);
            // Names are lowered for each access to the map, so Foo and foo are one variable.
            Value& slot = variables_[LowerAscii(stmt.name)];
            // The old value is moved out so that it is destroyed only once the slot holds the new
            // one; whatever the drop sets off sees the finished assignment.
            Value old = std::move(slot);
            slot = std::move(value);
            return Flow::kNormal;  // `old` goes here, dropping an object it held
        }
        case StmtKind::kPut: {
            // Evaluated first: a failing value prints nothing.
            const std::string text = PutForm(Evaluate(*stmt.expr));
            out_ << "-- " << text << '\n';
            return Flow::kNormal;
        }
        case StmtKind::kCall:
            // The answer is thrown away: an object made by new() and not stored has no other
            // handle and is destroyed here.
            Evaluate(*stmt.expr);
            return Flow::kNormal;
        case StmtKind::kRepeatWith: {
            // Both bounds are evaluated once, before the first round; changing a variable used in
            // the limit does not change when the loop ends.
            const Value from = Evaluate(*stmt.expr);
            const Value limit = Evaluate(*stmt.limit);
            if (!std::holds_alternative<std::int32_t>(from) ||
                !std::holds_alternative<std::int32_t>(limit)) {
                throw ScriptError(
                    stmt.line,
                    "repeat with needs integers, got " +
                        Describe(std::holds_alternative<std::int32_t>(from) ? limit : from));
            }
            const std::int64_t last = std::get<std::int32_t>(limit);
            const std::string name = LowerAscii(stmt.name);
            // Counted in 64 bits: with a limit of 2147483647 the counter must reach 2147483648 for
            // the loop to end, which 32 bits cannot hold.
            std::int64_t i = std::get<std::int32_t>(from);
            // The test comes first, so `repeat with i = 5 to 1` runs no round and leaves the
            // variable untouched. After 1 to 3 the variable holds 3, because the 4 that ends the
            // loop is never stored.
            while (stmt.down ? i >= last : i <= last) {
                variables_[name] = static_cast<std::int32_t>(i);
                if (RunBlock(stmt.body) == Flow::kExitRepeat) {
                    break;
                }
                // The variable is read back, so the body may move the loop: with 1 to 10, setting
                // it to 8 makes the next round 9. Only an integer can be counted on from.
                const Value& now = variables_[name];
                if (!std::holds_alternative<std::int32_t>(now)) {
                    throw ScriptError(stmt.line, "the loop variable " + stmt.name + " was set to " +
                                                     Describe(now) + " inside the loop");
                }
                i = std::int64_t{std::get<std::int32_t>(now)} + (stmt.down ? -1 : 1);
                // RunBlock polls once per statement, hence not at all for an empty body; without
                // this check such a loop could not be stopped.
                CheckInterrupt(stmt.line);
            }
            return Flow::kNormal;
        }
        case StmtKind::kRepeatWhile:
            // The condition is evaluated afresh before each round, so it may be false at once and
            // the body then never runs.
            while (Truth(Evaluate(*stmt.expr), stmt.line, "repeat while")) {
                if (RunBlock(stmt.body) == Flow::kExitRepeat) {
                    break;
                }
                CheckInterrupt(stmt.line);
            }
            return Flow::kNormal;
        case StmtKind::kExitRepeat:
            return Flow::kExitRepeat;
        case StmtKind::kIf:
            if (Truth(Evaluate(*stmt.expr), stmt.line, "if")) {
                return RunBlock(stmt.body);
            }
            return RunBlock(stmt.elseBody);
    }
    return Flow::kNormal;
}

Value Interpreter::Evaluate(const Expr& expr) {
    switch (expr.kind) {
        case ExprKind::kLiteral:
            return expr.literal;
        case ExprKind::kVariable:
            return Variable(expr);
        case ExprKind::kCall:
            return Call(expr);
        case ExprKind::kUnary:
            return Unary(expr);
        case ExprKind::kBinary:
            return Binary(expr);
        case ExprKind::kMaxInteger:
            return std::numeric_limits<std::int32_t>::max();
        case ExprKind::kXtra: {
            // The checks go in order: a string, an Xtra loaded, the right name. The first that
            // fails gives the message.
            const Value name = Evaluate(*expr.args[0]);
            const auto* text = std::get_if<std::string>(&name);
            if (text == nullptr) {
                throw ScriptError(expr.line,
                                  "xtra needs the Xtra's name as a string, got " + Describe(name));
            }
            if (xtra_ == nullptr) {
                throw ScriptError(expr.line, "no Xtra is loaded");
            }
            if (!EqualIgnoringCase(*text, xtra_->LingoName())) {
                throw ScriptError(expr.line, "no Xtra named \"" + *text +
                                                 "\" is loaded (the loaded one is \"" +
                                                 xtra_->LingoName() + "\")");
            }
            // Answers with the binding's own spelling of the name, not the script's.
            return XtraRef{xtra_->LingoName()};
        }
    }
    return Void{};
}

Value Interpreter::Variable(const Expr& expr) const {
    // find() and not [], so that reading an unknown name does not create it. A variable wins over
    // a method of the same name, which is only looked for to give a better message.
    const auto found = variables_.find(LowerAscii(expr.name));
    if (found != variables_.end()) {
        return found->second;
    }
    if (xtra_ != nullptr && xtra_->FindMethod(expr.name) != nullptr) {
        throw ScriptError(expr.line,
                          "\"" + expr.name + "\" is a handler: call it as " + expr.name + "(...)");
    }
    throw ScriptError(expr.line, "variable \"" + expr.name + "\" has no value (set it first)");
}

Value Interpreter::Unary(const Expr& expr) {
    const Value operand = Evaluate(*expr.args[0]);
    switch (expr.unaryOp) {
        case UnaryOp::kNegate:
            if (const auto* i = std::get_if<std::int32_t>(&operand)) {
                // Widened before the sign changes: the negative of -2147483648 does not fit in 32
                // bits and wraps back to -2147483648.
                return Wrap(-std::int64_t{*i});
            }
            if (const auto* d = std::get_if<double>(&operand)) {
                return -*d;
            }
            throw ScriptError(expr.line, "\"-\" needs a number, got " + Describe(operand));
        case UnaryOp::kNot:
            // Always 0 or 1: `not 2` is 0 and `not` of VOID is 1.
            return std::int32_t{Truth(operand, expr.line, "not") ? 0 : 1};
    }
    return Void{};
}

namespace {

// = and <>: numbers by value, strings and symbols ignoring ASCII case,
// objects by identity; values of different kinds are unequal.
bool Equal(const Value& a, const Value& b) {
    // Numbers come before the test of kinds, or 1 = 1.0 would be false. A NaN equals nothing, not
    // even itself.
    if (IsNumber(a) && IsNumber(b)) {
        if (std::holds_alternative<std::int32_t>(a) && std::holds_alternative<std::int32_t>(b)) {
            return std::get<std::int32_t>(a) == std::get<std::int32_t>(b);
        }
        return AsDouble(a) == AsDouble(b);
    }
    // Different kinds are unequal, not an error: "1" = 1 is false. Below this point both hold the
    // same kind, so std::get on `b` cannot throw.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* s = std::get_if<std::string>(&a)) {
        return EqualIgnoringCase(*s, std::get<std::string>(b));
    }
    if (const auto* s = std::get_if<Symbol>(&a)) {
        return EqualIgnoringCase(s->name, std::get<Symbol>(b).name);
    }
    if (const auto* o = std::get_if<ObjectHandle>(&a)) {
        // Compares the pointers of the handles. This works for objects that come back from the
        // Xtra because FromHost answers the handle already held, not a new object.
        return *o == std::get<ObjectHandle>(b);
    }
    if (const auto* x = std::get_if<XtraRef>(&a)) {
        return EqualIgnoringCase(x->name, std::get<XtraRef>(b).name);
    }
    return true;  // both void
}

// The answer of an order operator, given how its operands compare.
bool Ordered(BinaryOp op, bool less, bool equal) {
    switch (op) {
        case BinaryOp::kLt:
            return less;
        case BinaryOp::kLe:
            return less || equal;
        case BinaryOp::kGt:
            return !less && !equal;
        case BinaryOp::kGe:
            return !less;
        case BinaryOp::kMul:
        case BinaryOp::kDiv:
        case BinaryOp::kMod:
        case BinaryOp::kAdd:
        case BinaryOp::kSub:
        case BinaryOp::kConcat:
        case BinaryOp::kConcatSpace:
        case BinaryOp::kEq:
        case BinaryOp::kNe:
        case BinaryOp::kAnd:
        case BinaryOp::kOr:
            break;
    }
    return false;
}

}  // namespace

Value Interpreter::Binary(const Expr& expr) {
    const BinaryOp op = expr.binaryOp;
    // `and` and `or` are settled before the general evaluation of both operands below, since the
    // right one may have to stay unevaluated.
    if (op == BinaryOp::kAnd || op == BinaryOp::kOr) {
        const bool left = Truth(Evaluate(*expr.args[0]), expr.line, BinaryOpText(op));
        // A false left side settles `and`, a true one settles `or`. The right side is then neither
        // run nor checked, so an error or a call in it does not happen.
        if (op == BinaryOp::kAnd ? !left : left) {
            return std::int32_t{left ? 1 : 0};
        }
        const bool right = Truth(Evaluate(*expr.args[1]), expr.line, BinaryOpText(op));
        // The answer is a truth value, not an operand: 5 and 7 gives 1.
        return std::int32_t{right ? 1 : 0};
    }
    // Two separate statements fix the order: the left operand's calls run before the right's.
    const Value a = Evaluate(*expr.args[0]);
    const Value b = Evaluate(*expr.args[1]);
    const auto opName = std::string("\"") + BinaryOpText(op) + "\"";
    switch (op) {
        case BinaryOp::kConcat:
        case BinaryOp::kConcatSpace: {
            const std::string left = StringForm(a);
            const std::string right = StringForm(b);
            // Checked before the joined string is built. The extra 1 is the space, and is counted
            // for both operators: a join with a space may reach 67108864 bytes, one without it
            // 67108863.
            if (left.size() + right.size() + 1 > kMaxStringBytes) {
                throw ScriptError(expr.line,
                                  "string too long: the message window holds at "
                                  "most " +
                                      std::to_string(kMaxStringBytes) + " bytes in one string");
            }
            return op == BinaryOp::kConcat ? left + right : left + " " + right;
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
                // Two integers are compared as they are; a mixed pair is compared as doubles.
                if (std::holds_alternative<std::int32_t>(a) &&
                    std::holds_alternative<std::int32_t>(b)) {
                    less = std::get<std::int32_t>(a) < std::get<std::int32_t>(b);
                    equal = std::get<std::int32_t>(a) == std::get<std::int32_t>(b);
                } else {
                    // A NaN is neither less, equal nor greater: every order test is false.
                    const double x = AsDouble(a);
                    const double y = AsDouble(b);
                    if (std::isnan(x) || std::isnan(y)) {
                        return std::int32_t{0};
                    }
                    less = x < y;
                    equal = x == y;
                }
            } else if (std::holds_alternative<std::string>(a) &&
                       std::holds_alternative<std::string>(b)) {
                // The sign of the result gives the order, zero means equal but for case. No string
                // is turned into a number, so "10" < 9 is an error.
                const int order =
                    CompareIgnoringCase(std::get<std::string>(a), std::get<std::string>(b));
                less = order < 0;
                equal = order == 0;
            } else {
                throw ScriptError(expr.line, opName + " compares two numbers or two strings, got " +
                                                 Describe(a) + " and " + Describe(b));
            }
            return std::int32_t{Ordered(op, less, equal) ? 1 : 0};
        }
        case BinaryOp::kMul:
        case BinaryOp::kDiv:
        case BinaryOp::kMod:
        case BinaryOp::kAdd:
        case BinaryOp::kSub:
        case BinaryOp::kAnd:
        case BinaryOp::kOr:
            break;
    }
    // Arithmetic.
    if (!IsNumber(a) || !IsNumber(b)) {
        // The left operand is named if it is at fault, even when both are. VOID counts as false in
        // a condition but is no number here.
        throw ScriptError(expr.line,
                          opName + " needs two numbers, got " + Describe(IsNumber(a) ? b : a));
    }
    // Tested through a double, so that 0, 0.0 and -0.0 are all caught. It must come before the
    // integer branch, where dividing by zero would be undefined.
    if ((op == BinaryOp::kDiv || op == BinaryOp::kMod) && AsDouble(b) == 0.0) {
        throw ScriptError(expr.line,
                          op == BinaryOp::kDiv ? "division by zero" : "division by zero (mod 0)");
    }
    if (std::holds_alternative<std::int32_t>(a) && std::holds_alternative<std::int32_t>(b)) {
        // 64 bits hold every result before Wrap cuts it: the largest product, -2147483648 squared,
        // is 2 to the power 62.
        const std::int64_t x = std::get<std::int32_t>(a);
        const std::int64_t y = std::get<std::int32_t>(b);
        switch (op) {
            case BinaryOp::kAdd:
                return Wrap(x + y);
            case BinaryOp::kSub:
                return Wrap(x - y);
            case BinaryOp::kMul:
                // 65536 * 65536 is 4294967296, whose low 32 bits are 0.
                return Wrap(x * y);
            case BinaryOp::kDiv:
                // Rounds toward zero: 7 / 2 is 3 and -7 / 2 is -3. -2147483648 / -1 gives
                // 2147483648, which wraps to -2147483648.
                return Wrap(x / y);
            case BinaryOp::kMod:
                // The remainder takes the sign of the left operand: -7 mod 3 is -1.
                return Wrap(x % y);
            case BinaryOp::kConcat:
            case BinaryOp::kConcatSpace:
            case BinaryOp::kEq:
            case BinaryOp::kNe:
            case BinaryOp::kLt:
            case BinaryOp::kLe:
            case BinaryOp::kGt:
            case BinaryOp::kGe:
            case BinaryOp::kAnd:
            case BinaryOp::kOr:
                break;
        }
    }
    // Reached when at least one side is a float: 7 / 2.0 is 3.5. A result too large becomes
    // infinity, not an error.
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
            // Keeps the left sign as the integer form does: -7.5 mod 2 is -1.5.
            return std::fmod(x, y);
        case BinaryOp::kConcat:
        case BinaryOp::kConcatSpace:
        case BinaryOp::kEq:
        case BinaryOp::kNe:
        case BinaryOp::kLt:
        case BinaryOp::kLe:
        case BinaryOp::kGt:
        case BinaryOp::kGe:
        case BinaryOp::kAnd:
        case BinaryOp::kOr:
            break;
    }
    return Void{};
}

Value Interpreter::Call(const Expr& expr) {
    const std::string lowered = LowerAscii(expr.name);
    const MethodEntry* method = xtra_ != nullptr ? xtra_->FindMethod(expr.name) : nullptr;
    // Names are in lower case because they are compared with the lowered name. Each needs its own
    // branch in Builtin, except "new"; a name listed without one would answer VOID.
    static constexpr const char* kBuiltins[] = {"numtochar", "chartonum", "length", "chars",
                                                "string",    "integer",   "float",  "ilk",
                                                "voidp",     "new"};
    bool builtin = false;
    for (const char* name : kBuiltins) {
        builtin = builtin || lowered == name;
    }
    // An unknown name is refused before any argument is evaluated, so calls inside the arguments
    // do not run.
    if (!builtin && method == nullptr) {
        throw ScriptError(expr.line, "unknown handler \"" + expr.name + "\"" +
                                         (xtra_ == nullptr ? " (no Xtra is loaded)" : ""));
    }
    std::vector<Value> args;
    args.reserve(expr.args.size());
    for (const ExprPtr& arg : expr.args) {
        // Evaluated from left to right. The vector keeps a handle to every object passed, so none
        // is destroyed while the call runs.
        args.push_back(Evaluate(*arg));
    }
    // Must come before the test for built-ins, since "new" is in that list too.
    if (lowered == "new") {
        return NewObject(expr, args);
    }
    // A built-in wins over an Xtra method of the same name. Past this line `method` is not null,
    // because the check above threw otherwise.
    if (builtin) {
        return Builtin(lowered, expr, args);
    }
    return CallXtra(*method, expr, args);
}

// `lowered` picks the branch, while messages use the name as the script spelled it. Each branch
// checks the count before it touches args[0].
Value Interpreter::Builtin(const std::string& lowered, const Expr& expr, std::vector<Value>& args) {
    const std::string& name = expr.name;
    const auto expectCount = [&](std::size_t count) {
        if (args.size() != count) {
            throw ScriptError(expr.line, name + "() takes " + Plural(count) + ", got " +
                                             std::to_string(args.size()));
        }
    };
    // Makes the error but leaves the throw to the caller, so the compiler sees that the branch
    // ends there.
    const auto wrongKind = [&](const char* wanted, const Value& got) {
        return ScriptError(expr.line, name + "() needs " + wanted + ", got " + Describe(got));
    };
    if (lowered == "numtochar") {
        expectCount(1);
        const auto* n = std::get_if<std::int32_t>(&args[0]);
        if (n == nullptr) {
            throw wrongKind("an integer from 0 to 255", args[0]);
        }
        if (*n < 0 || *n > 255) {
            throw ScriptError(expr.line,
                              name + "(): " + std::to_string(*n) + " is outside 0 to 255");
        }
        // Always one byte long: 0 gives a string holding a NUL byte, not an empty one.
        return std::string(1, static_cast<char>(static_cast<unsigned char>(*n)));
    }
    if (lowered == "chartonum") {
        expectCount(1);
        const auto* s = std::get_if<std::string>(&args[0]);
        if (s == nullptr) {
            throw wrongKind("a string", args[0]);
        }
        // Read as unsigned, so byte 0xC8 gives 200 and not -56. An empty string gives 0, the same
        // as a NUL byte.
        return std::int32_t{s->empty() ? 0 : static_cast<unsigned char>(s->front())};
    }
    if (lowered == "length") {
        expectCount(1);
        const auto* s = std::get_if<std::string>(&args[0]);
        if (s == nullptr) {
            throw wrongKind("a string", args[0]);
        }
        // Counts bytes, not characters: a letter stored as two UTF-8 bytes counts as 2.
        return static_cast<std::int32_t>(s->size());
    }
    if (lowered == "chars") {
        expectCount(3);
        const auto* s = std::get_if<std::string>(&args[0]);
        if (s == nullptr) {
            throw wrongKind("a string first", args[0]);
        }
        for (std::size_t i = 1; i < 3; ++i) {
            if (!std::holds_alternative<std::int32_t>(args[i])) {
                throw wrongKind("integer positions", args[i]);
            }
        }
        // 1-based and inclusive; positions outside the string are clipped.
        const std::int64_t size = static_cast<std::int64_t>(s->size());
        std::int64_t first = std::get<std::int32_t>(args[1]);
        std::int64_t last = std::get<std::int32_t>(args[2]);
        // With "hello", positions 2 to 4 give substr(1, 3), "ell", and 0 to 99 clip to 1 to 5, the
        // whole string. For 7 to 9 only the end is clipped, to 5, so first exceeds last and the
        // answer is empty, as it is for 4 to 2.
        first = first < 1 ? 1 : first;
        last = last > size ? size : last;
        if (first > last) {
            return std::string();
        }
        return s->substr(static_cast<std::size_t>(first - 1),
                         static_cast<std::size_t>(last - first + 1));
    }
    if (lowered == "string") {
        expectCount(1);
        return StringForm(args[0]);
    }
    if (lowered == "ilk") {
        expectCount(1);
        // Answers a symbol, so a script can compare it without regard to case.
        return Symbol{std::string(KindName(args[0]))};
    }
    if (lowered == "voidp") {
        expectCount(1);
        return std::int32_t{std::holds_alternative<Void>(args[0]) ? 1 : 0};
    }
    if (lowered == "integer" || lowered == "float") {
        expectCount(1);
        double number = 0.0;
        if (const auto* i = std::get_if<std::int32_t>(&args[0])) {
            if (lowered == "integer") {
                // An integer is returned as it is, without the trip through a double and the range
                // check.
                return *i;
            }
            return static_cast<double>(*i);
        }
        if (const auto* d = std::get_if<double>(&args[0])) {
            number = *d;
        } else if (const auto* s = std::get_if<std::string>(&args[0])) {
            if (!ParseNumberText(*s, number)) {
                return Void{};  // Lingo answers VOID for a string that is not a number
            }
        } else {
            throw wrongKind("a number or a string", args[0]);
        }
        if (lowered == "float") {
            return number;
        }
        // 2.5 becomes 3 and -2.5 becomes -3.
        const double rounded = std::round(number);  // halves away from zero
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too. The test must precede the cast, which is undefined for a value out of range.
        // 2147483647.4 rounds down and passes; 2147483647.5 does not.
        if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
            throw ScriptError(expr.line, name + "(): " + FormatFloat(number) +
                                             " is outside the 32-bit integer range");
        }
        return static_cast<std::int32_t>(rounded);
    }
    return Void{};
}

Value Interpreter::NewObject(const Expr& expr, std::vector<Value>& args) {
    if (xtra_ == nullptr) {
        throw ScriptError(expr.line, "no Xtra is loaded");
    }
    // The first argument must be the value of an `xtra "..."` expression; the name as a plain
    // string is refused.
    if (args.empty() || !std::holds_alternative<XtraRef>(args[0])) {
        throw ScriptError(expr.line, expr.name + "() needs an Xtra, as in new(xtra \"" +
                                         xtra_->LingoName() + "\")" +
                                         (args.empty() ? "" : ", got " + Describe(args[0])));
    }
    const MethodEntry* method = xtra_->FindMethod("new");
    // An Xtra that lists no "new" method is taken to declare no arguments, so anything after the
    // Xtra is refused. The subtraction cannot go below zero: args is not empty here.
    const std::size_t declared = method != nullptr ? method->argCount : 0;
    if (!(method != nullptr && method->optionalArgs) && args.size() - 1 > declared) {
        throw ScriptError(expr.line, expr.name + "() takes " + Plural(declared) +
                                         " after the Xtra, got " + std::to_string(args.size() - 1));
    }
    std::string error;
    const std::uint32_t id = xtra_->NewObject(error);
    // Before the test of `id`, so that a violation is reported ahead of an ordinary failure. An id
    // of 0 means that no object was made.
    CheckBreaches(expr.line);
    if (id == 0) {
        throw ScriptError(expr.line, "new(xtra \"" + xtra_->LingoName() + "\") failed: " + error);
    }
    auto object = std::make_shared<XtraObject>(*xtra_, id, xtra_->LingoName(), trace_);
    // Clears out the entries of objects already destroyed, so the map does not grow with each
    // object a script makes and drops. erase() gives the next position, as the erased one is no
    // longer valid.
    for (auto it = objects_.begin(); it != objects_.end();) {
        it = it->second.expired() ? objects_.erase(it) : std::next(it);
    }
    // The map only lets FromHost find the object by its id; it does not keep it alive. The handle
    // returned below does that.
    objects_[id] = object;
    if (trace_ != nullptr) {
        *trace_ << "[trace] new (method " << (method != nullptr ? method->number : 0)
                << "): " << TraceForm(args[0]) << " -> " << TraceForm(Value(object))
                << " (instance " << id << ")\n";
    }
    return object;
}

// Values cross to the Xtra by kind, and an object crosses as its instance id alone. A reference to
// the Xtra itself has no form there and is the one kind refused.
host::Value Interpreter::ToHost(const Value& value, int line) const {
    if (std::holds_alternative<Void>(value)) {
        return host::Void{};
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return *d;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    if (const auto* s = std::get_if<Symbol>(&value)) {
        return host::Symbol{s->name};
    }
    if (const auto* o = std::get_if<ObjectHandle>(&value)) {
        return host::ObjectRef{(*o)->Id()};
    }
    throw ScriptError(line, "an Xtra itself (" + PutForm(value) +
                                ") cannot be handed to a method: make an object with new()");
}

Value Interpreter::FromHost(const host::Value& value, int line) {
    if (std::holds_alternative<host::Void>(value)) {
        return Void{};
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return *d;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    if (const auto* s = std::get_if<host::Symbol>(&value)) {
        return Symbol{s->name};
    }
    // The object reference is the last kind left; std::get would throw if the host's value gained
    // another.
    const auto id = std::get<host::ObjectRef>(value).id;
    const auto found = objects_.find(id);
    if (found != objects_.end()) {
        // An entry can outlive its object until the next new() clears it out, so finding the id is
        // not enough: lock() answers null once the last handle is gone.
        if (ObjectHandle object = found->second.lock()) {
            return object;
        }
    }
    throw ScriptError(line, "the Xtra answered an object (instance " + std::to_string(id) +
                                ") that this script does not hold");
}

void Interpreter::Trace(const MethodEntry& method, const std::vector<Value>& args,
                        const Value& answer) {
    if (trace_ == nullptr) {
        return;
    }
    *trace_ << "[trace] " << method.name << " (method " << method.number << "):";
    const char* separator = " ";
    for (const Value& arg : args) {
        *trace_ << separator << TraceForm(arg);
        separator = ", ";
    }
    *trace_ << " -> " << TraceForm(answer) << '\n';
}

Value Interpreter::CallXtra(const MethodEntry& method, const Expr& expr, std::vector<Value>& args) {
    std::vector<host::Value> hostArgs;
    std::size_t first = 0;
    std::uint32_t object = 0;
    // A method that is not global needs the object as its first argument. Its id goes to the call
    // by itself, and `first` keeps it out of hostArgs and of the count.
    if (!method.isGlobal) {
        const ObjectHandle* handle =
            args.empty() ? nullptr : std::get_if<ObjectHandle>(&args.front());
        if (handle == nullptr) {
            throw ScriptError(
                expr.line, method.name + " is a method of an Xtra object: give the object first, " +
                               "as in " + method.name + "(obj" +
                               (method.argCount > 0 ? ", ...)" : ")") +
                               (args.empty() ? "" : "; got " + Describe(args.front())));
        }
        object = (*handle)->Id();
        first = 1;
    }
    const std::size_t given = args.size() - first;
    // Only too many arguments are refused here; a call with fewer than declared goes on to the
    // Xtra.
    if (!method.optionalArgs && given > method.argCount) {
        throw ScriptError(expr.line, method.name + " takes " + Plural(method.argCount) +
                                         (method.isGlobal ? "" : " after the object") + ", got " +
                                         std::to_string(given));
    }
    for (std::size_t i = first; i < args.size(); ++i) {
        // All arguments are converted before the call, so one that cannot cross stops the
        // statement before the Xtra runs.
        hostArgs.push_back(ToHost(args[i], expr.line));
    }
    const host::Value answer = method.isGlobal ? xtra_->CallGlobal(method.number, hostArgs)
                                               : xtra_->CallMethod(object, method.number, hostArgs);
    // A breach is reported before the answer is looked at.
    std::vector<std::string> violations = xtra_->TakeViolations();
    if (!violations.empty()) {
        // The violations are taken here and not through CheckBreaches so that the call is traced
        // before the throw. VOID stands in the trace for the answer, which has not been looked at.
        if (trace_ != nullptr) {
            Trace(method, args, Void{});
        }
        throw ContractBreach(expr.line, std::move(violations));
    }
    // Throws if the answer is an object the script no longer holds; no trace line is written for
    // that call.
    Value result = FromHost(answer, expr.line);
    Trace(method, args, result);
    return result;
}

}  // namespace ferrodex::runner
