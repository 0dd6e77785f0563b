// Names are looked up ignoring ASCII case. Inside a handler a name is a
// local unless the handler declares it global; at top level every variable
// is a global.
#include "runner/language/binder.h"

#include <algorithm>
#include <unordered_set>

#include "runner/language/builtin_registry.h"
#include "runner/language/interpreter.h"
#include "runner/language/interpreter_steps.h"

namespace ferrodex::runner {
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

bool SameVariable(const BoundExpr& a, const BoundExpr& b) {
    return a.kind == ExprKind::kVariable && a.slotKind == b.slotKind && a.slot == b.slot;
}

bool KeepsVariables(const BoundExpr& expr) {
    if (expr.kind == ExprKind::kCall &&
        (expr.callKind != CallKind::kBuiltin || expr.builtinRow == nullptr ||
         std::string_view(expr.builtinRow->name) == "value")) {
        return false;
    }
    return std::all_of(expr.args.begin(), expr.args.end(),
                       [](const BoundExpr& arg) { return !arg.Present() || arg.keepsVariables; });
}

// The list built-ins a loop calls most, on operands read in place, have a
// step of their own.
ExprStep BuiltinStepFor(const BoundExpr& expr) {
    // charToNum(char i of s), i and s constants or variables: how a script
    // reads the bytes of what readBytes answered.
    if (expr.builtinRow != nullptr && expr.args.size() == 1 &&
        std::string_view(expr.builtinRow->name) == "charToNum") {
        const BoundExpr& chunk = expr.args[0];
        if (chunk.kind == ExprKind::kChunk &&
            static_cast<ChunkType>(chunk.op) == ChunkType::kChar && !chunk.args[1].Present() &&
            OnlyReads(chunk.args[0]) && OnlyReads(chunk.args[2])) {
            return &Steps::CharToNumOfChar;
        }
    }
    if (expr.builtinRow == nullptr || expr.args.size() != 2 || !OnlyReads(expr.args[0])) {
        return &Steps::CallBuiltin;
    }
    const std::string_view name = expr.builtinRow->name;
    if (name == "getProp") {
        return &Steps::GetPropHeld;
    }
    if (name == "getAt") {
        return &Steps::GetAtHeld;
    }
    if (name == "append" && OnlyReads(expr.args[1])) {
        return &Steps::AppendHeld;
    }
    return &Steps::CallBuiltin;
}

bool Lends(const BoundExpr& expr) {
    return expr.lend != &Steps::LendEvaluated;
}

bool IsIntegerConstant(const BoundExpr& expr) {
    return expr.kind == ExprKind::kLiteral && std::holds_alternative<std::int32_t>(expr.literal);
}

ExprStep BinaryStepFor(const BoundExpr& expr) {
    const auto op = static_cast<BinaryOp>(expr.op);
    if (op == BinaryOp::kAnd || op == BinaryOp::kOr) {
        return &Steps::Binary;
    }
    const BoundExpr& left = expr.args[0];
    const BoundExpr& right = expr.args[1];
    if (OnlyReads(left) && OnlyReads(right)) {
        return &Steps::BinaryHeld;
    }
    // An operand evaluated into a value of its own gains nothing by lending.
    if (OnlyReads(left) && right.keepsVariables && Lends(right)) {
        return &Steps::BinaryRight;
    }
    if (OnlyReads(right) && Lends(left)) {
        return IsIntegerConstant(right) ? &Steps::BinaryNumber : &Steps::BinaryLeft;
    }
    return &Steps::Binary;
}

// The lending step: the node's own where it has one that reads in place.
LendStep LendStepFor(const BoundExpr& expr) {
    struct Lending {
        ExprStep eval;
        LendStep lend;
    };
    static constexpr Lending kLending[] = {
        {&Steps::Literal, &Steps::LendLiteral},
        {&Steps::Local, &Steps::LendLocal},
        {&Steps::Global, &Steps::LendGlobal},
        {&Steps::BinaryHeld, &Steps::LendBinaryHeld},
        {&Steps::BinaryRight, &Steps::LendBinaryRight},
        {&Steps::BinaryLeft, &Steps::LendBinaryLeft},
        {&Steps::BinaryNumber, &Steps::LendBinaryNumber},
        {&Steps::GetPropHeld, &Steps::LendGetProp},
        {&Steps::GetAtHeld, &Steps::LendGetAt},
    };
    for (const Lending& row : kLending) {
        if (expr.eval == row.eval) {
            return row.lend;
        }
    }
    return &Steps::LendEvaluated;
}

ExprStep ExprStepFor(const BoundExpr& expr) {
    switch (expr.kind) {
        case ExprKind::kLiteral:
            return &Steps::Literal;
        case ExprKind::kVariable:
            return expr.slotKind == SlotKind::kLocal ? &Steps::Local : &Steps::Global;
        case ExprKind::kCall:
            switch (expr.callKind) {
                case CallKind::kHandler:
                    return &Steps::CallHandler;
                case CallKind::kBuiltin:
                    return BuiltinStepFor(expr);
                case CallKind::kMethod:
                    return &Steps::CallMethod;
                case CallKind::kNew:
                    return &Steps::CallNew;
                case CallKind::kUnbound:
                    break;
            }
            return &Steps::CallLate;
        case ExprKind::kUnary:
            return &Steps::Unary;
        case ExprKind::kBinary:
            return BinaryStepFor(expr);
        case ExprKind::kProperty:
            return &Steps::Property;
        case ExprKind::kList:
        case ExprKind::kPropList:
            return &Steps::List;
        case ExprKind::kChunk:
        case ExprKind::kChunkCount:
        case ExprKind::kLastChunk:
            return &Steps::Chunk;
        case ExprKind::kXtra:
            return &Steps::Xtra;
    }
    return &Steps::Literal;
}

StmtStep StmtStepFor(StmtKind kind) {
    switch (kind) {
        case StmtKind::kAssign:
            return &Steps::Assign;
        case StmtKind::kPut:
            return &Steps::Put;
        case StmtKind::kPutInto:
            return &Steps::PutInto;
        case StmtKind::kSetProperty:
            return &Steps::SetProperty;
        case StmtKind::kCall:
            return &Steps::Call;
        case StmtKind::kRepeatWith:
            return &Steps::RepeatWith;
        case StmtKind::kRepeatIn:
            return &Steps::RepeatIn;
        case StmtKind::kRepeatWhile:
            return &Steps::RepeatWhile;
        case StmtKind::kExitRepeat:
            return &Steps::ExitRepeat;
        case StmtKind::kNextRepeat:
            return &Steps::NextRepeat;
        case StmtKind::kIf:
            return &Steps::If;
        case StmtKind::kCase:
            return &Steps::Case;
        case StmtKind::kReturn:
            return &Steps::Return;
        case StmtKind::kExit:
            return &Steps::Exit;
        case StmtKind::kHalt:
            return &Steps::Halt;
        case StmtKind::kDelete:
            return &Steps::PutInto;
        case StmtKind::kDo:
            return &Steps::Do;
        case StmtKind::kGlobal:
            break;
    }
    return &Steps::Nothing;
}

}  // namespace

int AppendPieces(const BoundExpr& expr, const BoundExpr& target, const BoundExpr* pieces[],
                 int& spaced) {
    int count = 0;
    const BoundExpr* at = &expr;
    spaced = 0;
    while (at->kind == ExprKind::kBinary && (at->op == static_cast<int>(BinaryOp::kConcat) ||
                                             at->op == static_cast<int>(BinaryOp::kConcatSpace))) {
        if (count == kMaxAppendPieces) {
            return 0;
        }
        if (at->op == static_cast<int>(BinaryOp::kConcatSpace)) {
            spaced |= 1 << count;
        }
        pieces[count++] = &at->args[1];
        at = &at->args[0];
    }
    return SameVariable(*at, target) ? count : 0;
}

struct Binder::Scope {
    bool inHandler = false;
    std::unordered_map<std::string, int> locals;
    std::unordered_set<std::string> globals;
};

Binder::Binder(std::vector<Value>& globals, const XtraBinding* xtra)
    : globals_(globals), xtra_(xtra) {}

Binder::~Binder() = default;

int Binder::GlobalSlot(std::string_view name) {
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

int Binder::FindBuiltin(std::string_view lowered) {
    return runner::FindBuiltin(lowered);
}

BoundProgram Binder::Bind(Program& program) {
    for (const StmtPtr& stmt : program.main) {
        if (stmt->kind == StmtKind::kGlobal) {
            for (const std::string& name : stmt->Names()) {
                scriptGlobals_.insert(LowerAscii(name));
            }
        }
    }
    // Every handler's slot first: bodies call one another.
    std::vector<HandlerSlot*> slots;
    for (const std::shared_ptr<Handler>& handler : program.handlers) {
        std::unique_ptr<HandlerSlot>& slot = handlers_[LowerAscii(handler->name)];
        if (!slot) {
            slot = std::make_unique<HandlerSlot>();
        }
        slots.push_back(slot.get());
    }
    std::vector<std::shared_ptr<const BoundHandler>> bound;
    for (const std::shared_ptr<Handler>& handler : program.handlers) {
        Scope scope;
        scope.inHandler = true;
        for (const std::string& param : handler->params) {
            scope.locals.emplace(LowerAscii(param), static_cast<int>(scope.locals.size()));
        }
        CollectGlobals(handler->body, scope.globals);
        for (const std::string& name : scriptGlobals_) {
            if (!scope.locals.contains(name)) {  // a parameter keeps its name
                scope.globals.insert(name);
            }
        }
        auto made = std::make_shared<BoundHandler>();
        made->body = BindBlock(handler->body, scope);
        made->localCount = static_cast<int>(scope.locals.size());
        made->source = handler;
        bound.push_back(std::move(made));
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i]->handler = std::move(bound[i]);
    }
    Scope top;
    CollectGlobals(program.main, top.globals);
    BoundProgram out;
    out.unit = program.unit;
    out.main = BindBlock(program.main, top);
    out.source = std::move(program.main);
    return out;
}

BoundExpr Binder::BindExpression(Expr& expr) {
    Scope top;
    return BindExpr(expr, top);
}

BoundBlock Binder::BindBlock(std::vector<StmtPtr>& body, Scope& scope) {
    BoundBlock block;
    block.reserve(body.size());
    for (StmtPtr& stmt : body) {
        block.push_back(BindStmt(*stmt, scope));
    }
    return block;
}

BoundStmt Binder::BindStmt(Stmt& stmt, Scope& scope) {
    BoundStmt bound;
    bound.kind = stmt.kind;
    bound.down = stmt.down;
    bound.mode = stmt.mode;
    bound.op = stmt.op;
    bound.pos = stmt.pos;
    if (stmt.expr) {
        bound.expr = BindExpr(*stmt.expr, scope);
    }
    if (stmt.limit) {
        bound.limit = BindExpr(*stmt.limit, scope);
    }
    if (stmt.target) {
        bound.target = BindExpr(*stmt.target, scope);
    }
    bound.body = BindBlock(stmt.body, scope);
    if (stmt.more) {
        bound.elseBody = BindBlock(stmt.more->elseBody, scope);
        for (CaseBranch& branch : stmt.more->branches) {
            BoundBranch& into = bound.branches.emplace_back();
            for (ExprPtr& label : branch.labels) {
                into.labels.push_back(BindExpr(*label, scope));
            }
            into.body = BindBlock(branch.body, scope);
        }
    }
    ChooseStep(bound);
    return bound;
}

// The shapes with a step of their own; every other statement takes its
// kind's.
void Binder::ChooseStep(BoundStmt& stmt) const {
    stmt.run = StmtStepFor(stmt.kind);
    const bool method =
        stmt.expr.kind == ExprKind::kCall && stmt.expr.callKind == CallKind::kMethod;
    if (stmt.kind == StmtKind::kCall && method) {
        stmt.run = &Steps::CallMethodAlone;
    }
    if (stmt.kind == StmtKind::kCall && stmt.expr.eval == &Steps::AppendHeld) {
        stmt.run = &Steps::AppendAlone;
    }
    if (stmt.kind == StmtKind::kReturn && stmt.expr.kind == ExprKind::kVariable &&
        stmt.expr.slotKind == SlotKind::kLocal) {
        stmt.run = &Steps::ReturnLocal;
    }
    if (stmt.kind != StmtKind::kAssign) {
        return;
    }
    if (method) {
        stmt.run = &Steps::AssignMethod;
        return;
    }
    const BoundExpr* pieces[kMaxAppendPieces];
    int spaced = 0;
    if (AppendPieces(stmt.expr, stmt.target, pieces, spaced) > 0) {
        stmt.run = &Steps::Append;
        return;
    }
    const BoundExpr& value = stmt.expr;
    const bool addOrSub =
        value.kind == ExprKind::kBinary && (value.op == static_cast<int>(BinaryOp::kAdd) ||
                                            value.op == static_cast<int>(BinaryOp::kSub));
    if (addOrSub && SameVariable(value.args[0], stmt.target) &&
        value.args[1].kind == ExprKind::kLiteral) {
        if (const auto* n = std::get_if<std::int32_t>(&value.args[1].literal)) {
            stmt.run = &Steps::AddNumber;
            stmt.number = *n;
            return;
        }
    }
    if (Lends(value)) {
        stmt.run = &Steps::AssignLent;
    }
}

BoundExpr Binder::BindExpr(Expr& expr, Scope& scope) {
    BoundExpr bound;
    bound.kind = expr.kind;
    bound.op = expr.op;
    bound.pos = expr.pos;
    bound.literal = expr.literal;
    bound.source = &expr;
    if (expr.kind == ExprKind::kVariable) {
        BindVariable(expr, bound, scope);
    } else if (expr.kind == ExprKind::kCall) {
        BindCallNode(expr, bound);
    }
    bound.args.reserve(expr.args.size());
    for (ExprPtr& arg : expr.args) {
        bound.args.push_back(arg ? BindExpr(*arg, scope) : BoundExpr{});
    }
    bound.keepsVariables = KeepsVariables(bound);
    bound.eval = ExprStepFor(bound);
    bound.lend = LendStepFor(bound);
    return bound;
}

void Binder::BindVariable(Expr& expr, BoundExpr& bound, Scope& scope) {
    const std::string lowered = LowerAscii(expr.name);
    const bool declared = scope.globals.contains(lowered);
    if (scope.inHandler && !declared) {
        const auto found = scope.locals.find(lowered);
        if (found != scope.locals.end()) {
            bound.slot = found->second;
        } else {
            bound.slot = static_cast<int>(scope.locals.size());
            scope.locals.emplace(lowered, bound.slot);
        }
        bound.slotKind = SlotKind::kLocal;
        return;
    }
    bound.slotKind = SlotKind::kGlobal;
    bound.slot = GlobalSlot(expr.name);
    bound.declaredGlobal = declared;
}

void Binder::BindCallNode(Expr& expr, BoundExpr& bound) const {
    const std::string lowered = LowerAscii(expr.name);
    const auto handler = handlers_.find(lowered);
    if (handler != handlers_.end()) {
        bound.callKind = CallKind::kHandler;
        bound.handler = handler->second.get();
        return;
    }
    if (const int builtin = FindBuiltin(lowered); builtin >= 0) {
        bound.callKind = CallKind::kBuiltin;
        expr.builtin = builtin;
        const BuiltinRow& row = Builtins()[static_cast<std::size_t>(builtin)];
        const auto count = static_cast<int>(expr.args.size());
        if (count >= row.minArgs && (row.maxArgs < 0 || count <= row.maxArgs)) {
            bound.builtinRow = &row;
        }
        return;
    }
    if (lowered == "new") {
        bound.callKind = CallKind::kNew;
        return;
    }
    if (xtra_ != nullptr) {
        if (const MethodEntry* method = xtra_->FindMethod(lowered)) {
            bound.callKind = CallKind::kMethod;
            bound.method = method;
        }
    }
}

void Binder::BindCall(const BoundExpr& call) const {
    // Built-ins, new() and the methods are known from the start: only a
    // handler can have come since.
    const auto handler = handlers_.find(LowerAscii(call.Name()));
    if (handler != handlers_.end()) {
        call.callKind = CallKind::kHandler;
        call.handler = handler->second.get();
        call.eval = &Steps::CallHandler;
    }
}

std::vector<std::string> Binder::KnownNames() const {
    std::vector<std::string> names = globalNames_;
    for (const auto& [lowered, slot] : handlers_) {
        if (slot->handler) {
            names.push_back(slot->handler->source->name);
        }
    }
    for (const BuiltinRow& builtin : Builtins()) {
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

}  // namespace ferrodex::runner
