// Evaluation follows Lingo: integer arithmetic wraps at 32 bits, a float on
// either side makes a float, strings compare ignoring ASCII case, lists are
// shared by reference.
#include "runner/language/interpreter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "runner/language/chunks.h"
#include "runner/language/format.h"
#include "runner/language/suggest.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {
namespace {

constexpr std::size_t kTraceBytes = 64;
// Answers up to this long share one string when they repeat.
constexpr std::size_t kSharedAnswerBytes = 64;
// Slots for the locals and arguments of every handler being run.
constexpr std::size_t kStackValues = std::size_t{1} << 18;
// Room kept below the deepest handler call for the statements it runs.
constexpr std::size_t kStackMargin = std::size_t{1} << 20;
constexpr int kMaxCallDepth = 100000;
// A set x = x & y & z chain appends at most this many pieces in place.
constexpr int kMaxAppendPieces = 8;

std::int32_t Wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::string TraceForm(const Value& value) {
    return ShownForm(value, kTraceBytes);
}

std::string Plural(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

[[noreturn]] void TooLong(Pos pos) {
    throw ScriptError(pos, TooLongReason());
}

// The bytes of a value used as a string: a string's own, or its string form.
std::string_view TextOf(const Value& value, std::string& scratch) {
    if (const auto* text = std::get_if<Text>(&value)) {
        return text->View();
    }
    scratch = StringForm(value);
    return scratch;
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
        default:
            return false;
    }
}

// The ends of the stack the calling thread runs on.
const char* LowestStackAddress() {
#ifdef _WIN32
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    return reinterpret_cast<const char*>(low);
#else
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return nullptr;
    }
    void* low = nullptr;
    std::size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    return ok ? static_cast<const char*>(low) : nullptr;
#endif
}

// Restores the stack of locals, and the frame, however a call ends.
class FrameGuard {
public:
    FrameGuard(std::vector<Value>& stack, std::size_t keep, std::size_t& base, int& depth)
        : stack_(stack), keep_(keep), base_(base), savedBase_(base), depth_(depth) {
        ++depth_;
    }
    ~FrameGuard() {
        base_ = savedBase_;
        --depth_;
        stack_.resize(keep_);
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    std::vector<Value>& stack_;
    std::size_t keep_;
    std::size_t& base_;
    std::size_t savedBase_;
    int& depth_;
};

// Puts `value` into `slot`. What the slot held goes only after, so that an
// object it held is dropped once the variable holds the new value.
void Replace(Value& slot, Value&& value) {
    Value old = std::move(slot);
    slot = std::move(value);
}

inline void Assign(Value& slot, Value&& value) {
    auto* into = std::get_if<std::int32_t>(&slot);
    const auto* number = std::get_if<std::int32_t>(&value);
    if (into != nullptr && number != nullptr) {
        *into = *number;
        return;
    }
    Replace(slot, std::move(value));
}

// Whether evaluating the expression only reads: nothing it does can change
// a variable read before it.
bool OnlyReads(const Expr& expr) {
    return expr.kind == ExprKind::kLiteral || expr.kind == ExprKind::kVariable;
}

[[noreturn, gnu::noinline, gnu::cold]] void NoObject(const MethodEntry& method, Pos pos,
                                                     const Value* given);
[[noreturn, gnu::noinline, gnu::cold]] void TooManyArguments(const MethodEntry& method, Pos pos,
                                                             std::size_t given);

// Method calls with up to this many arguments, each a constant or a
// variable, read them in place.
constexpr std::size_t kMaxHeldArgs = 8;

class StackMark {
public:
    explicit StackMark(std::vector<Value>& stack) : stack_(stack), keep_(stack.size()) {}
    ~StackMark() { stack_.resize(keep_); }
    StackMark(const StackMark&) = delete;
    StackMark& operator=(const StackMark&) = delete;

private:
    std::vector<Value>& stack_;
    std::size_t keep_;
};

}  // namespace

struct Interpreter::Scope {
    Handler* handler = nullptr;  // null at top level
    std::unordered_map<std::string, int> locals;
    std::unordered_set<std::string> globals;
};

Interpreter::Interpreter(std::ostream& out, XtraBinding* xtra, std::ostream* trace,
                         const volatile std::sig_atomic_t* interrupt)
    : out_(out),
      xtra_(xtra),
      trace_(trace),
      interrupt_(interrupt),
      random_(
          static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())),
      start_(std::chrono::steady_clock::now()) {
    stack_.reserve(kStackValues);
    hostArgs_.reserve(8);
    const char* low = LowestStackAddress();
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    // An unlimited stack is reported as reaching far below what may be
    // mapped: count on the usual 8 MiB then.
    constexpr std::size_t kUsualStack = std::size_t{8} << 20;
    if (low != nullptr && static_cast<std::size_t>(here - low) > (std::size_t{1} << 30)) {
        low = here - kUsualStack;
    }
    stackLow_ = low != nullptr ? low + kStackMargin : nullptr;
}

Interpreter::~Interpreter() {
    DropAll();
}

void Interpreter::DropAll() {
    // Dropping a value may drop an object; take the variables apart first so
    // that each drop runs on a consistent interpreter. Lists are emptied so
    // that a list holding itself is released too.
    std::vector<Value> old;
    old.swap(globals_);
    globals_.assign(old.size(), Value(Void{true}));
    returned_ = Void{};
    old.clear();
    std::vector<std::weak_ptr<List>> lists;
    lists.swap(lists_);
    for (const std::weak_ptr<List>& weak : lists) {
        if (ListHandle list = weak.lock()) {
            std::vector<Value> values;
            std::vector<Value> props;
            values.swap(list->values);
            props.swap(list->props);
        }
    }
}

void Interpreter::SetDroppedFailure(DroppedFailure mode, std::ostream* warnings) {
    dropped_ = mode;
    warnings_ = warnings;
}

void Interpreter::SetGlobal(std::string_view name, Value value) {
    const int slot = GlobalSlot(name);
    globals_[static_cast<std::size_t>(slot)] = std::move(value);
}

void Interpreter::SetGlobalList(std::string_view name, const std::vector<std::string>& items) {
    ListHandle list = NewList(false);
    for (const std::string& item : items) {
        list->values.push_back(MakeText(item));
    }
    SetGlobal(name, std::move(list));
}

// ---- binding

int Interpreter::GlobalSlot(std::string_view name) {
    std::string lowered = LowerAscii(name);
    const auto found = globalIndex_.find(lowered);
    if (found != globalIndex_.end()) {
        return found->second;
    }
    const int slot = static_cast<int>(globals_.size());
    globals_.emplace_back(Void{true});
    globalIndex_.emplace(std::move(lowered), slot);
    globalNames_.emplace_back(name);  // as first written, for completion and hints
    return slot;
}

namespace {

void CollectGlobals(const std::vector<StmtPtr>& body, std::unordered_set<std::string>& out) {
    for (const StmtPtr& stmt : body) {
        for (const std::string& name : stmt->Names()) {
            out.insert(LowerAscii(name));
        }
        CollectGlobals(stmt->body, out);
        CollectGlobals(stmt->ElseBody(), out);
        for (const CaseBranch& branch : stmt->Branches()) {
            CollectGlobals(branch.body, out);
        }
    }
}

}  // namespace

void Interpreter::Install(Program& program) {
    for (const std::shared_ptr<Handler>& handler : program.handlers) {
        std::unique_ptr<HandlerSlot>& slot = handlers_[LowerAscii(handler->name)];
        if (!slot) {
            slot = std::make_unique<HandlerSlot>();
        }
        slot->handler = handler;
    }
    for (const std::shared_ptr<Handler>& handler : program.handlers) {
        Scope scope;
        scope.handler = handler.get();
        for (const std::string& param : handler->params) {
            const std::string lowered = LowerAscii(param);
            scope.locals.emplace(lowered, static_cast<int>(scope.locals.size()));
            handler->localNames.push_back(lowered);
        }
        CollectGlobals(handler->body, scope.globals);
        Bind(handler->body, scope);
        handler->localCount = static_cast<int>(scope.locals.size());
    }
    Scope top;
    CollectGlobals(program.main, top.globals);
    Bind(program.main, top);
}

void Interpreter::Bind(std::vector<StmtPtr>& body, Scope& scope) {
    for (StmtPtr& stmt : body) {
        BindStmt(*stmt, scope);
    }
}

namespace {

// The pieces of set x = x & a & b, last first; none when it is not that form.
int AppendPieces(const Expr& expr, const Expr& target, const Expr* pieces[], int& spaced) {
    int count = 0;
    const Expr* at = &expr;
    spaced = 0;
    while (at->kind == ExprKind::kBinary && (at->op == static_cast<int>(BinaryOp::kConcat) ||
                                             at->op == static_cast<int>(BinaryOp::kConcatSpace))) {
        if (count == kMaxAppendPieces) {
            return 0;
        }
        if (at->op == static_cast<int>(BinaryOp::kConcatSpace)) {
            spaced |= 1 << count;
        }
        pieces[count++] = at->args[1].get();
        at = at->args[0].get();
    }
    const bool same = at->kind == ExprKind::kVariable && at->slotKind == target.slotKind &&
                      at->slot == target.slot;
    return same ? count : 0;
}

}  // namespace

void Interpreter::BindStmt(Stmt& stmt, Scope& scope) {
    if (stmt.expr) {
        BindExpr(*stmt.expr, scope);
    }
    if (stmt.limit) {
        BindExpr(*stmt.limit, scope);
    }
    if (stmt.target) {
        BindExpr(*stmt.target, scope);
    }
    Bind(stmt.body, scope);
    if (stmt.more) {
        Bind(stmt.more->elseBody, scope);
        for (CaseBranch& branch : stmt.more->branches) {
            for (ExprPtr& label : branch.labels) {
                BindExpr(*label, scope);
            }
            Bind(branch.body, scope);
        }
    }
    if (stmt.kind == StmtKind::kAssign) {
        const Expr* pieces[kMaxAppendPieces];
        int spaced = 0;
        if (AppendPieces(*stmt.expr, *stmt.target, pieces, spaced) > 0) {
            stmt.kind = StmtKind::kAppend;
        }
    }
}

void Interpreter::BindExpr(Expr& expr, Scope& scope) {
    if (expr.kind == ExprKind::kVariable) {
        BindVariable(expr, scope);
    } else if (expr.kind == ExprKind::kCall) {
        BindCall(expr);
    }
    for (ExprPtr& arg : expr.args) {
        if (arg) {
            BindExpr(*arg, scope);
        }
    }
}

void Interpreter::BindVariable(Expr& expr, Scope& scope) {
    const std::string lowered = LowerAscii(expr.name);
    const bool declared = scope.globals.contains(lowered);
    if (scope.handler != nullptr && !declared) {
        const auto found = scope.locals.find(lowered);
        if (found != scope.locals.end()) {
            expr.slot = found->second;
        } else {
            expr.slot = static_cast<int>(scope.locals.size());
            scope.locals.emplace(lowered, expr.slot);
            scope.handler->localNames.push_back(lowered);
        }
        expr.slotKind = SlotKind::kLocal;
        return;
    }
    expr.slotKind = SlotKind::kGlobal;
    expr.slot = GlobalSlot(expr.name);
    expr.declaredGlobal = declared;
}

void Interpreter::BindCall(Expr& expr) const {
    const std::string lowered = LowerAscii(expr.name);
    const auto handler = handlers_.find(lowered);
    if (handler != handlers_.end()) {
        expr.callKind = CallKind::kHandler;
        expr.handler = handler->second.get();
        return;
    }
    const std::span<const BuiltinInfo> builtins = Builtins();
    for (std::size_t i = 0; i < builtins.size(); ++i) {
        if (EqualIgnoringCase(builtins[i].name, lowered)) {
            expr.callKind = CallKind::kBuiltin;
            expr.builtin = static_cast<int>(i);
            return;
        }
    }
    if (lowered == "new") {
        expr.callKind = CallKind::kNew;
        return;
    }
    if (xtra_ != nullptr) {
        if (const MethodEntry* method = xtra_->FindMethod(lowered)) {
            expr.callKind = CallKind::kMethod;
            expr.method = method;
        }
    }
}

std::vector<std::string> Interpreter::KnownNames() const {
    std::vector<std::string> names = globalNames_;
    for (const auto& [lowered, slot] : handlers_) {
        if (slot->handler) {
            names.push_back(slot->handler->name);
        }
    }
    for (const BuiltinInfo& builtin : Builtins()) {
        names.emplace_back(builtin.name);
    }
    names.emplace_back("new");
    if (xtra_ != nullptr) {
        for (const MethodEntry& method : xtra_->Methods()) {
            names.push_back(method.name);
        }
    }
    return names;
}

// ---- statements

Interpreter::Ending Interpreter::RunMain(const Program& program) {
    unit_ = program.unit;
    touched_ = true;
    const WalkInterrupt walks(interrupt_);
    try {
        RunBlock(program.main);
    } catch (const ExitScript&) {
        return Ending::kExited;
    } catch (const Halt&) {
        return Ending::kHalted;
    } catch (ScriptError& error) {
        error.SetUnitIfNone(program.unit);
        throw;
    }
    return Ending::kRanToEnd;
}

void Interpreter::Interrupted(Pos pos) {
    throw ScriptError(pos, "interrupted");
}

void Interpreter::CheckBreaches(Pos pos) {
    touched_ = false;
    if (xtra_ == nullptr) {
        return;
    }
    std::vector<std::string> violations = xtra_->TakeViolations();
    if (!violations.empty()) {
        throw ContractBreach(pos, std::move(violations));
    }
}

Interpreter::Flow Interpreter::RunBlock(const std::vector<StmtPtr>& body) {
    for (const StmtPtr& stmt : body) {
        CheckInterrupt(stmt->pos);
        lastLine_ = stmt->pos.line;
        Flow flow = Flow::kNormal;
        try {
            flow = Run(*stmt);
        } catch (const WalkStopped& stopped) {
            throw ScriptError(stmt->pos, stopped.what());
        }
        if (touched_) {
            CheckBreaches(stmt->pos);
        }
        if (flow != Flow::kNormal) {
            return flow;
        }
    }
    return Flow::kNormal;
}

bool Interpreter::Truth(const Value& value, Pos pos, const char* what) const {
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
        pos, std::string(what) + " needs a number (TRUE or FALSE), got " + Describe(value));
}

Value& Interpreter::Slot(const Expr& variable) {
    const auto slot = static_cast<std::size_t>(variable.slot);
    return variable.slotKind == SlotKind::kLocal ? stack_[base_ + slot] : globals_[slot];
}

void Interpreter::CheckDroppedAnswer(const Expr& call, const Value& answer) {
    const auto* text = std::get_if<Text>(&answer);
    const bool failed = std::holds_alternative<Symbol>(answer) ||
                        (text != nullptr && text->View().starts_with("Error:"));
    if (!failed || dropped_ == DroppedFailure::kIgnore) {
        return;
    }
    const std::string what = call.method->name + " answered " + ShownForm(answer, kTraceBytes);
    if (dropped_ == DroppedFailure::kStop) {
        throw ScriptError(call.pos, what + ", and the answer was not checked");
    }
    if (warnings_ != nullptr) {
        out_.flush();
        *warnings_ << (unit_ ? unit_->name : std::string("-")) << ':' << call.pos.line
                   << ": warning: " << what << " (the answer was not checked)\n";
        warnings_->flush();
    }
}

// Inline in RunBlock, its one caller: a frame less under every statement.
[[gnu::always_inline]] inline Interpreter::Flow Interpreter::Run(const Stmt& stmt) {
    switch (stmt.kind) {
        case StmtKind::kAssign: {
            Value value =
                stmt.expr->kind == ExprKind::kCall ? Call(*stmt.expr) : Evaluate(*stmt.expr);
            Assign(Slot(*stmt.target), std::move(value));
            return Flow::kNormal;
        }
        case StmtKind::kAppend:
            if (!Append(stmt)) {
                Value value = Evaluate(*stmt.expr);
                Assign(Slot(*stmt.target), std::move(value));
            }
            return Flow::kNormal;
        case StmtKind::kPut:
            Put(stmt);
            return Flow::kNormal;
        case StmtKind::kPutInto:
            PutInto(stmt);
            return Flow::kNormal;
        case StmtKind::kSetProperty:
            SetProperty(stmt);
            return Flow::kNormal;
        case StmtKind::kCall: {
            const Value answer = Call(*stmt.expr);
            if (stmt.expr->callKind == CallKind::kMethod) {
                CheckDroppedAnswer(*stmt.expr, answer);
            }
            return Flow::kNormal;
        }
        case StmtKind::kRepeatWith:
            return RepeatWith(stmt);
        case StmtKind::kRepeatIn:
            return RepeatIn(stmt);
        case StmtKind::kRepeatWhile: {
            Flow flow = Flow::kNormal;
            while (Truth(Evaluate(*stmt.expr), stmt.pos, "repeat while") && Turn(stmt, flow)) {
            }
            return flow;
        }
        case StmtKind::kExitRepeat:
            return Flow::kExitRepeat;
        case StmtKind::kNextRepeat:
            return Flow::kNextRepeat;
        case StmtKind::kIf:
            if (Truth(Evaluate(*stmt.expr), stmt.pos, "if")) {
                return RunBlock(stmt.body);
            }
            return RunBlock(stmt.ElseBody());
        case StmtKind::kCase:
            return RunCase(stmt);
        case StmtKind::kReturn:
            returned_ = stmt.expr ? Evaluate(*stmt.expr) : Value(Void{});
            if (depth_ == 0) {
                throw ExitScript{};
            }
            return Flow::kReturn;
        case StmtKind::kExit:
            if (depth_ == 0) {
                throw ExitScript{};
            }
            returned_ = Void{};
            return Flow::kReturn;
        case StmtKind::kHalt:
            throw Halt{};
        case StmtKind::kGlobal:
            return Flow::kNormal;
    }
    return Flow::kNormal;
}

void Interpreter::Put(const Stmt& stmt) {
    // Evaluated first: a failing value prints nothing.
    const Value value = Evaluate(*stmt.expr);
    if (const auto* text = std::get_if<Text>(&value); text && style_ == StringStyle::kRaw) {
        out_ << "-- \"" << text->View() << "\"\n";
    } else {
        out_ << "-- " << PutForm(value, style_) << '\n';
    }
}

void Interpreter::SetProperty(const Stmt& stmt) {
    const Value value = Evaluate(*stmt.expr);
    const auto* text = std::get_if<Text>(&value);
    if (text == nullptr || text->Size() == 0) {
        throw ScriptError(stmt.pos,
                          "the itemDelimiter needs a one-character string, got " + Describe(value));
    }
    itemDelimiter_ = text->View().front();
}

Interpreter::Flow Interpreter::RunCase(const Stmt& stmt) {
    const Value value = Evaluate(*stmt.expr);
    for (const CaseBranch& branch : stmt.Branches()) {
        bool match = branch.labels.empty();
        for (const ExprPtr& label : branch.labels) {
            if (Equal(value, Evaluate(*label))) {
                match = true;
                break;
            }
        }
        if (match) {
            return RunBlock(branch.body);
        }
    }
    return Flow::kNormal;
}

Interpreter::Flow Interpreter::RepeatWith(const Stmt& stmt) {
    const Value from = Evaluate(*stmt.expr);
    const Value limit = Evaluate(*stmt.limit);
    if (!std::holds_alternative<std::int32_t>(from) ||
        !std::holds_alternative<std::int32_t>(limit)) {
        throw ScriptError(stmt.pos,
                          "repeat with needs integers, got " +
                              Describe(std::holds_alternative<std::int32_t>(from) ? limit : from));
    }
    const std::int64_t last = std::get<std::int32_t>(limit);
    std::int64_t i = std::get<std::int32_t>(from);
    Flow flow = Flow::kNormal;
    while (stmt.down ? i >= last : i <= last) {
        Slot(*stmt.target) = static_cast<std::int32_t>(i);
        if (!Turn(stmt, flow)) {
            break;
        }
        const Value& now = Slot(*stmt.target);
        if (!std::holds_alternative<std::int32_t>(now)) {
            throw ScriptError(stmt.pos, "the loop variable " + stmt.target->name + " was set to " +
                                            Describe(now) + " inside the loop");
        }
        i = std::int64_t{std::get<std::int32_t>(now)} + (stmt.down ? -1 : 1);
    }
    return flow;
}

Interpreter::Flow Interpreter::RepeatIn(const Stmt& stmt) {
    const Value source = Evaluate(*stmt.expr);
    const auto* list = std::get_if<ListHandle>(&source);
    if (list == nullptr) {
        throw ScriptError(stmt.pos, "repeat with ... in needs a list, got " + Describe(source));
    }
    const ListHandle held = *list;  // the loop keeps the list alive
    Flow flow = Flow::kNormal;
    for (std::size_t i = 0; i < held->values.size(); ++i) {
        Value item = held->values[i];
        Slot(*stmt.target) = std::move(item);
        if (!Turn(stmt, flow)) {
            break;
        }
    }
    return flow;
}

bool Interpreter::Turn(const Stmt& loop, Flow& flow) {
    const Flow body = RunBlock(loop.body);
    if (body == Flow::kExitRepeat || body == Flow::kReturn) {
        flow = body == Flow::kReturn ? Flow::kReturn : Flow::kNormal;
        return false;
    }
    CheckInterrupt(loop.pos);
    return true;
}

// set x = x & a [& b ...]: the pieces are evaluated first, then appended to
// x's own bytes, so that building a string piece by piece is linear. False
// when x is not a string: the plain assignment runs instead.
bool Interpreter::Append(const Stmt& stmt) {
    const Expr* pieces[kMaxAppendPieces];
    int spaced = 0;
    const int count = AppendPieces(*stmt.expr, *stmt.target, pieces, spaced);
    if (!std::holds_alternative<Text>(Slot(*stmt.target))) {
        return false;
    }
    Value values[kMaxAppendPieces];
    std::size_t added = 0;
    for (int i = count - 1; i >= 0; --i) {
        values[i] = Evaluate(*pieces[i]);
        std::string scratch;
        added += TextOf(values[i], scratch).size() + 1;
    }
    Value& slot = Slot(*stmt.target);
    auto* text = std::get_if<Text>(&slot);
    if (text == nullptr) {
        return false;  // a piece changed the variable: evaluate it all again
    }
    if (text->Size() + added > kMaxStringBytes) {
        TooLong(stmt.expr->pos);
    }
    std::string& bytes = text->Own();
    for (int i = count - 1; i >= 0; --i) {
        if ((spaced & (1 << i)) != 0) {
            bytes += ' ';
        }
        std::string scratch;
        bytes.append(TextOf(values[i], scratch));
    }
    return true;
}

void Interpreter::PutInto(const Stmt& stmt) {
    Value value = Evaluate(*stmt.expr);
    const Expr* target = stmt.target.get();
    if (target->kind == ExprKind::kVariable) {
        Value& slot = Slot(*target);
        if (stmt.mode == PutMode::kInto) {
            Assign(slot, std::move(value));
            return;
        }
        std::string piece;
        const std::string_view added = TextOf(value, piece);
        std::string scratch;
        const bool unset = std::holds_alternative<Void>(slot);
        if (!std::holds_alternative<Text>(slot)) {
            slot = MakeText(unset ? std::string() : std::string(TextOf(slot, scratch)));
        }
        Text& text = std::get<Text>(slot);
        if (text.Size() + added.size() > kMaxStringBytes) {
            TooLong(stmt.pos);
        }
        std::string& bytes = text.Own();
        if (stmt.mode == PutMode::kAfter) {
            bytes.append(added);
        } else {
            bytes.insert(0, added);
        }
        return;
    }
    // A chunk of a variable: the chunks are found from the innermost out.
    struct Level {
        ChunkType type;
        std::int64_t first;
        std::int64_t last;
    };
    std::vector<Level> levels;
    const Expr* at = target;
    while (at->kind == ExprKind::kChunk) {
        const auto index = [&](const Expr& e) -> std::int64_t {
            const Value v = Evaluate(e);
            if (const auto* i = std::get_if<std::int32_t>(&v)) {
                return *i;
            }
            throw ScriptError(e.pos, std::string(ChunkTypeName(static_cast<ChunkType>(at->op))) +
                                         " needs an integer position, got " + Describe(v));
        };
        const std::int64_t first = index(*at->args[0]);
        const std::int64_t last = at->args[1] ? index(*at->args[1]) : first;
        levels.push_back({static_cast<ChunkType>(at->op), first, last});
        at = at->args[2].get();
    }
    std::string piece;
    const std::string_view added = TextOf(value, piece);
    Value& slot = Slot(*at);
    std::string scratch;
    std::string whole =
        std::holds_alternative<Void>(slot) ? std::string() : std::string(TextOf(slot, scratch));
    std::size_t regionStart = 0;
    std::size_t regionStop = whole.size();
    for (std::size_t k = levels.size() - 1; k > 0; --k) {
        const Level& level = levels[k];
        std::string_view region(whole.data() + regionStart, regionStop - regionStart);
        ChunkSpan span;
        if (!FindChunks(region, level.type, itemDelimiter_, level.first, level.first, span)) {
            // Make the missing chunk, empty, then look again.
            std::string grown = PutIntoChunk(region, level.type, itemDelimiter_, level.first,
                                             level.first, "", PutMode::kInto);
            whole.replace(regionStart, regionStop - regionStart, grown);
            regionStop = regionStart + grown.size();
            region = std::string_view(whole.data() + regionStart, regionStop - regionStart);
            if (!FindChunks(region, level.type, itemDelimiter_, level.first, level.first, span)) {
                span = {region.size(), region.size()};
            }
        }
        regionStop = regionStart + span.stop;
        regionStart += span.start;
    }
    const Level& outer = levels.front();
    const std::string_view region(whole.data() + regionStart, regionStop - regionStart);
    const std::string replaced =
        PutIntoChunk(region, outer.type, itemDelimiter_, outer.first, outer.last, added, stmt.mode);
    if (whole.size() - region.size() + replaced.size() > kMaxStringBytes) {
        TooLong(stmt.pos);
    }
    whole.replace(regionStart, regionStop - regionStart, replaced);
    slot = MakeText(std::move(whole));
}

// ---- expressions

Value Interpreter::Evaluate(const Expr& expr) {
    switch (expr.kind) {
        case ExprKind::kLiteral:
            return expr.literal;
        case ExprKind::kVariable:
            return ReadVariable(expr);
        case ExprKind::kCall:
            return Call(expr);
        case ExprKind::kUnary:
            return Unary(expr);
        case ExprKind::kBinary:
            return Binary(expr);
        case ExprKind::kProperty:
            return PropertyValue(expr);
        case ExprKind::kList:
        case ExprKind::kPropList:
            return MakeList(expr);
        case ExprKind::kChunk:
        case ExprKind::kChunkCount:
        case ExprKind::kLastChunk:
            return Chunk(expr);
        case ExprKind::kXtra:
            return XtraValue(expr);
    }
    return Void{};
}

Value Interpreter::XtraValue(const Expr& expr) {
    const Value name = Evaluate(*expr.args[0]);
    const auto* text = std::get_if<Text>(&name);
    if (text == nullptr) {
        throw ScriptError(expr.pos,
                          "xtra needs the Xtra's name as a string, got " + Describe(name));
    }
    if (xtra_ == nullptr) {
        throw ScriptError(expr.pos, "no Xtra is loaded");
    }
    if (!EqualIgnoringCase(text->View(), xtra_->LingoName())) {
        throw ScriptError(expr.pos, "no Xtra named " + ShownForm(name, kTraceBytes) +
                                        " is loaded (the loaded one is \"" + xtra_->LingoName() +
                                        "\")");
    }
    return XtraRef{xtra_->LingoName()};
}

Value Interpreter::ReadVariable(const Expr& expr) {
    const Value& value = Slot(expr);
    if (const auto* v = std::get_if<Void>(&value); v != nullptr && v->unset) {
        if (expr.declaredGlobal) {
            return Void{};
        }
        if (xtra_ != nullptr && xtra_->FindMethod(expr.name) != nullptr) {
            throw ScriptError(
                expr.pos, "\"" + expr.name + "\" is a handler: call it as " + expr.name + "(...)");
        }
        std::vector<std::string> known;
        if (expr.slotKind == SlotKind::kGlobal) {
            for (std::size_t i = 0; i < globals_.size(); ++i) {
                const auto* unset = std::get_if<Void>(&globals_[i]);
                if (unset == nullptr || !unset->unset) {
                    known.push_back(globalNames_[i]);
                }
            }
        }
        throw ScriptError(expr.pos, "variable \"" + expr.name + "\" has no value (set it first)" +
                                        DidYouMean(expr.name, known));
    }
    return value;
}

const Value* Interpreter::Held(const Expr& expr) {
    if (expr.kind == ExprKind::kLiteral) {
        return &expr.literal;
    }
    if (expr.kind == ExprKind::kVariable) {
        const Value& value = Slot(expr);
        const auto* unset = std::get_if<Void>(&value);
        if (unset == nullptr || !unset->unset) {
            return &value;
        }
    }
    return nullptr;
}

const Value& Interpreter::Operand(const Expr& expr, Value& scratch) {
    if (const Value* held = Held(expr)) {
        return *held;
    }
    scratch = Evaluate(expr);
    return scratch;
}

Value Interpreter::Unary(const Expr& expr) {
    const Value operand = Evaluate(*expr.args[0]);
    if (expr.op == static_cast<int>(UnaryOp::kNegate)) {
        if (const auto* i = std::get_if<std::int32_t>(&operand)) {
            return Wrap(-std::int64_t{*i});
        }
        if (const auto* d = std::get_if<double>(&operand)) {
            return -*d;
        }
        throw ScriptError(expr.pos, "\"-\" needs a number, got " + Describe(operand));
    }
    return std::int32_t{Truth(operand, expr.pos, "not") ? 0 : 1};
}

Value Interpreter::Binary(const Expr& expr) {
    const auto op = static_cast<BinaryOp>(expr.op);
    if (op == BinaryOp::kAnd || op == BinaryOp::kOr) {
        const bool left = Truth(Evaluate(*expr.args[0]), expr.pos, BinaryOpText(op));
        if (op == BinaryOp::kAnd ? !left : left) {
            return std::int32_t{left ? 1 : 0};
        }
        const bool right = Truth(Evaluate(*expr.args[1]), expr.pos, BinaryOpText(op));
        return std::int32_t{right ? 1 : 0};
    }
    // The left operand is read in place only when the right one cannot
    // change it.
    const Expr& left = *expr.args[0];
    const Expr& right = *expr.args[1];
    if (OnlyReads(right)) {
        const Value* a = Held(left);
        const Value* b = Held(right);
        if (a != nullptr && b != nullptr) {
            return Combine(expr, *a, *b);
        }
    }
    Value leftValue;
    Value rightValue;
    const Value& a = OnlyReads(right) ? Operand(left, leftValue) : (leftValue = Evaluate(left));
    return Combine(expr, a, Operand(right, rightValue));
}

Value Interpreter::Combine(const Expr& expr, const Value& a, const Value& b) {
    const auto op = static_cast<BinaryOp>(expr.op);
    // Integers on both sides: the common case, first.
    if (const auto* x = std::get_if<std::int32_t>(&a)) {
        if (const auto* y = std::get_if<std::int32_t>(&b)) {
            switch (op) {
                case BinaryOp::kAdd:
                    return Wrap(std::int64_t{*x} + *y);
                case BinaryOp::kSub:
                    return Wrap(std::int64_t{*x} - *y);
                case BinaryOp::kMul:
                    return Wrap(std::int64_t{*x} * *y);
                case BinaryOp::kEq:
                    return std::int32_t{*x == *y ? 1 : 0};
                case BinaryOp::kNe:
                    return std::int32_t{*x != *y ? 1 : 0};
                case BinaryOp::kLt:
                    return std::int32_t{*x < *y ? 1 : 0};
                case BinaryOp::kLe:
                    return std::int32_t{*x <= *y ? 1 : 0};
                case BinaryOp::kGt:
                    return std::int32_t{*x > *y ? 1 : 0};
                case BinaryOp::kGe:
                    return std::int32_t{*x >= *y ? 1 : 0};
                default:
                    break;
            }
        }
    }
    const auto opName = std::string("\"") + BinaryOpText(op) + "\"";
    switch (op) {
        case BinaryOp::kConcat:
        case BinaryOp::kConcatSpace: {
            std::string leftScratch;
            std::string rightScratch;
            const std::string_view left = TextOf(a, leftScratch);
            const std::string_view right = TextOf(b, rightScratch);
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
                throw ScriptError(expr.pos, opName + " compares two numbers or two strings, got " +
                                                Describe(a) + " and " + Describe(b));
            }
            return std::int32_t{Ordered(op, less, equal) ? 1 : 0};
        }
        default:
            break;
    }
    // Arithmetic.
    if (!IsNumber(a) || !IsNumber(b)) {
        throw ScriptError(expr.pos,
                          opName + " needs two numbers, got " + Describe(IsNumber(a) ? b : a));
    }
    if ((op == BinaryOp::kDiv || op == BinaryOp::kMod) && AsDouble(b) == 0.0) {
        throw ScriptError(expr.pos,
                          op == BinaryOp::kDiv ? "division by zero" : "division by zero (mod 0)");
    }
    if (std::holds_alternative<std::int32_t>(a) && std::holds_alternative<std::int32_t>(b)) {
        const std::int64_t x = std::get<std::int32_t>(a);
        const std::int64_t y = std::get<std::int32_t>(b);
        return op == BinaryOp::kDiv ? Wrap(x / y) : Wrap(x % y);
    }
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

Value Interpreter::Chunk(const Expr& expr) {
    const auto type = static_cast<ChunkType>(expr.op);
    const auto index = [&](const Expr& e) -> std::int64_t {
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
        first = index(*expr.args[0]);
        last = expr.args[1] ? index(*expr.args[1]) : first;
    }
    const Value source = Evaluate(*expr.args.back());
    if (std::holds_alternative<ListHandle>(source) ||
        std::holds_alternative<ObjectHandle>(source)) {
        throw ScriptError(
            expr.args.back()->pos,
            std::string(ChunkTypeName(type)) + " ... of needs a string, got " + Describe(source));
    }
    std::string scratch;
    const std::string_view text = TextOf(source, scratch);
    const auto* owned = std::get_if<Text>(&source);
    const std::string* owner = owned != nullptr ? &owned->Bytes() : nullptr;
    if (expr.kind != ExprKind::kChunk) {
        const std::int64_t count = CountChunks(text, type, itemDelimiter_, owner);
        if (expr.kind == ExprKind::kChunkCount) {
            return static_cast<std::int32_t>(count);
        }
        first = last = count;
    }
    ChunkSpan span;
    if (!FindChunks(text, type, itemDelimiter_, first, last, span, owner)) {
        return Text();
    }
    return MakeText(std::string(text.substr(span.start, span.stop - span.start)));
}

Value Interpreter::PropertyValue(const Expr& expr) const {
    switch (static_cast<Property>(expr.op)) {
        case Property::kMaxInteger:
            return std::numeric_limits<std::int32_t>::max();
        case Property::kMilliseconds:
        case Property::kTicks: {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start_)
                                     .count();
            const std::int64_t shown =
                expr.op == static_cast<int>(Property::kTicks) ? elapsed * 60 / 1000 : elapsed;
            return Wrap(shown);
        }
        case Property::kPlatform:
            return MakeText("Windows,16");
        case Property::kItemDelimiter:
            return MakeText(std::string(1, itemDelimiter_));
    }
    return Void{};
}

ListHandle Interpreter::NewList(bool propList) {
    auto list = std::make_shared<List>(propList);
    if (lists_.size() >= 2 * listsLive_ + 64) {
        std::erase_if(lists_, [](const std::weak_ptr<List>& weak) { return weak.expired(); });
        listsLive_ = lists_.size();
    }
    lists_.push_back(list);
    return list;
}

Value Interpreter::MakeList(const Expr& expr) {
    ListHandle list = NewList(expr.kind == ExprKind::kPropList);
    if (const auto* constants = std::get_if<ListHandle>(&expr.literal)) {
        list->values = (*constants)->values;
        list->props = (*constants)->props;
        return list;
    }
    const std::size_t step = list->isPropList ? 2 : 1;
    list->values.reserve(expr.args.size() / step);
    for (std::size_t i = 0; i < expr.args.size(); i += step) {
        if (list->isPropList) {
            list->props.push_back(Evaluate(*expr.args[i]));
            list->values.push_back(Evaluate(*expr.args[i + 1]));
        } else {
            list->values.push_back(Evaluate(*expr.args[i]));
        }
    }
    return list;
}

bool Interpreter::StackRoomLeft() const {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return depth_ < kMaxCallDepth && (stackLow_ == nullptr || here >= stackLow_);
}

void Interpreter::TooDeep(Pos pos, const std::string& what) {
    throw ScriptError(pos, what + " nested too deeply (endless recursion?)");
}

[[gnu::always_inline]] inline Value Interpreter::CallXtra(const MethodEntry& method,
                                                          const Expr& expr,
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
[[gnu::always_inline]] inline Value Interpreter::CallMethod(const Expr& expr) {
    // Constants and variables reach the call without a copy: nothing can
    // change them before it.
    const Value* held[kMaxHeldArgs];
    std::size_t count = 0;
    if (expr.args.size() <= kMaxHeldArgs) {
        while (count < expr.args.size() && (held[count] = Held(*expr.args[count])) != nullptr) {
            ++count;
        }
    }
    if (count == expr.args.size()) {
        return CallXtra(*expr.method, expr, std::span<const Value* const>(held, count));
    }
    const StackMark mark(stack_);
    const std::size_t first = stack_.size();
    for (const ExprPtr& arg : expr.args) {
        Value value = Evaluate(*arg);
        stack_.push_back(std::move(value));
    }
    argViews_.clear();
    for (std::size_t i = first; i < stack_.size(); ++i) {
        argViews_.push_back(&stack_[i]);
    }
    return CallXtra(*expr.method, expr, argViews_);
}

Value Interpreter::Call(const Expr& expr) {
    if (expr.callKind == CallKind::kUnbound) {
        // A handler defined since (in the message window) binds now.
        BindCall(const_cast<Expr&>(expr));
        if (expr.callKind == CallKind::kUnbound) {
            std::string reason = "unknown handler \"" + expr.name + "\"";
            const std::string hint = DidYouMean(expr.name, KnownNames());
            if (!hint.empty()) {
                reason += hint;
            } else if (xtra_ == nullptr) {
                reason += " (no Xtra is loaded)";
            }
            throw ScriptError(expr.pos, reason);
        }
    }
    if (stack_.size() + expr.args.size() + 1 > stack_.capacity()) {
        throw ScriptError(expr.pos, "too many arguments and locals at once (endless recursion?)");
    }
    if (expr.callKind == CallKind::kHandler) {
        const std::shared_ptr<Handler> handler = expr.handler->handler;
        return CallHandler(expr, *handler);
    }
    if (expr.callKind == CallKind::kMethod) {
        return CallMethod(expr);
    }
    const StackMark mark(stack_);
    const std::size_t first = stack_.size();
    for (const ExprPtr& arg : expr.args) {
        Value value = Evaluate(*arg);
        stack_.push_back(std::move(value));
    }
    const std::span<Value> args(stack_.data() + first, expr.args.size());
    switch (expr.callKind) {
        case CallKind::kBuiltin:
            return CallBuiltin(expr, args);
        case CallKind::kNew:
            return NewObject(expr, args);
        case CallKind::kHandler:
        case CallKind::kMethod:
        case CallKind::kUnbound:
            break;
    }
    return Void{};
}

Value Interpreter::CallHandler(const Expr& expr, const Handler& handler) {
    if (expr.args.size() > handler.params.size()) {
        throw ScriptError(expr.pos, "handler " + handler.name + " takes " +
                                        Plural(handler.params.size()) + ", got " +
                                        std::to_string(expr.args.size()));
    }
    const std::size_t first = stack_.size();
    if (!StackRoomLeft() ||
        first + static_cast<std::size_t>(handler.localCount) > stack_.capacity()) {
        TooDeep(expr.pos, "handler " + handler.name);
    }
    const FrameGuard guard(stack_, first, base_, depth_);
    for (const ExprPtr& arg : expr.args) {
        Value value = Evaluate(*arg);
        stack_.push_back(std::move(value));
    }
    // Missing arguments are VOID; the other locals start without a value.
    stack_.resize(first + handler.params.size());
    stack_.resize(first + static_cast<std::size_t>(handler.localCount), Value(Void{true}));
    base_ = first;
    const std::shared_ptr<const SourceUnit> callerUnit = unit_;
    unit_ = handler.unit;
    try {
        RunBlock(handler.body);
    } catch (ScriptError& error) {
        error.SetUnitIfNone(handler.unit);
        unit_ = callerUnit;
        throw;
    } catch (...) {
        unit_ = callerUnit;
        throw;
    }
    unit_ = callerUnit;
    Value result = std::move(returned_);
    returned_ = Void{};
    return result;
}

Value Interpreter::EvaluateText(const Expr& at, const std::string& text) {
    if (!StackRoomLeft()) {
        TooDeep(at.pos, "value()");
    }
    ExprPtr expr = Parser::ParseExpressionText(text);
    if (!expr) {
        return Void{};  // as Lingo answers for text that is not an expression
    }
    Scope top;
    BindExpr(*expr, top);
    try {
        return Evaluate(*expr);
    } catch (const ScriptError& error) {
        if (error.Unit()) {
            throw;
        }
        // A place in the text read is no place in a script: report the call.
        throw ScriptError(at.pos, error.what());
    }
}

Value Interpreter::NewObject(const Expr& expr, std::span<Value> args) {
    if (xtra_ == nullptr) {
        throw ScriptError(expr.pos, "no Xtra is loaded");
    }
    if (args.empty() || !std::holds_alternative<XtraRef>(args[0])) {
        throw ScriptError(expr.pos, expr.name + "() needs an Xtra, as in new(xtra \"" +
                                        xtra_->LingoName() + "\")" +
                                        (args.empty() ? "" : ", got " + Describe(args[0])));
    }
    const MethodEntry* method = xtra_->FindMethod("new");
    const std::size_t declared = method != nullptr ? method->argCount : 0;
    if (!(method != nullptr && method->optionalArgs) && args.size() - 1 > declared) {
        throw ScriptError(expr.pos, expr.name + "() takes " + Plural(declared) +
                                        " after the Xtra, got " + std::to_string(args.size() - 1));
    }
    std::string error;
    const std::uint32_t id = xtra_->NewObject(error);
    CheckBreaches(expr.pos);
    if (id == 0) {
        throw ScriptError(expr.pos, "new(xtra \"" + xtra_->LingoName() + "\") failed: " + error);
    }
    auto object = std::make_shared<XtraObject>(*xtra_, id, xtra_->LingoName(), trace_, &touched_);
    for (auto it = objects_.begin(); it != objects_.end();) {
        it = it->second.expired() ? objects_.erase(it) : std::next(it);
    }
    objects_[id] = object;
    if (trace_ != nullptr) {
        *trace_ << "[trace] new (method " << (method != nullptr ? method->number : 0)
                << "): " << TraceForm(args[0]) << " -> " << TraceForm(Value(object))
                << " (instance " << id << ")\n";
    }
    return object;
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
        if (lastAnswer_.View() != *s) {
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

namespace {

void NoObject(const MethodEntry& method, Pos pos, const Value* given) {
    throw ScriptError(pos, method.name + " is a method of an Xtra object: give the object first, " +
                               "as in " + method.name + "(obj" +
                               (method.argCount > 0 ? ", ...)" : ")") +
                               (given == nullptr ? "" : "; got " + Describe(*given)));
}

void TooManyArguments(const MethodEntry& method, Pos pos, std::size_t given) {
    throw ScriptError(pos, method.name + " takes " + Plural(method.argCount) +
                               (method.isGlobal ? "" : " after the object") + ", got " +
                               std::to_string(given));
}

}  // namespace

}  // namespace ferrodex::runner
