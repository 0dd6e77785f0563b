// The bound program: what the binder makes of the parsed tree, and the only
// form the interpreter runs.
//
// Its form is closures: every node carries the step that runs it, a plain
// function pointer the binder chose once for the node's exact case (a local
// or a global read, an operator on two operands read in place, set x = x + 1,
// a handler call whose arguments go straight into its frame), with the
// operands it needs held in the node and its children held by value, side by
// side. Running a node is one indirect call to code made for that case: no
// switch on the kind, no lookup, no test the binder could answer. A flat
// instruction array would save the calls between nodes too, but every error
// of the language names a node's place and text, and closures keep those where
// the step is, at no cost until an error is reported. Measured on the loops
// this form was chosen for (set x = x + 1, 1M calls of a 2-argument handler,
// 1M appends), it runs them within 2x of Lua 5.4.
//
// A node also carries a lending step: the value where it already is (a
// constant, a variable, a list's entry) or else evaluated into the caller's
// scratch value, so that an operand read once is neither copied nor
// destroyed. The pointer holds only until anything else runs: a caller lends
// the operand it evaluates last, and reads it before it evaluates more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/language/ast.h"
#include "runner/language/value.h"

namespace ferrodex::runner {

class Interpreter;
struct MethodEntry;
struct BuiltinRow;
struct BoundExpr;
struct BoundStmt;
struct BoundHandler;

// How a statement ends: on to the next, or out of a loop or a handler.
enum class Flow : std::uint8_t { kNormal, kExitRepeat, kNextRepeat, kReturn };

using ExprStep = Value (*)(Interpreter&, const BoundExpr&);
using LendStep = const Value* (*)(Interpreter&, const BoundExpr&, Value& scratch);
using StmtStep = Flow (*)(Interpreter&, const BoundStmt&);
using BoundBlock = std::vector<BoundStmt>;

// Where a variable lives.
enum class SlotKind : std::uint8_t { kNone, kLocal, kGlobal };

// What a call reaches. A call left unbound binds when it is first run: a
// handler may be defined later (in the message window).
enum class CallKind : std::uint8_t { kUnbound, kHandler, kBuiltin, kMethod, kNew };

// The one place each handler name binds to: a later definition of the same
// name replaces what the slot holds, and calls bound to the slot follow.
struct HandlerSlot {
    std::shared_ptr<const BoundHandler> handler;
};

struct BoundExpr {
    // Null for an operand left out (a chunk without "to").
    mutable ExprStep eval = nullptr;
    mutable LendStep lend = nullptr;
    ExprKind kind = ExprKind::kLiteral;
    SlotKind slotKind = SlotKind::kNone;
    mutable CallKind callKind = CallKind::kUnbound;
    bool declaredGlobal = false;  // reads VOID before any value is set
    // Evaluating it gives no variable another value and adds none: no
    // handler, method, new() or value() is called below it.
    bool keepsVariables = false;
    int op = 0;  // UnaryOp, BinaryOp, Property or ChunkType
    int slot = -1;
    Pos pos;
    Value literal;
    std::vector<BoundExpr> args;
    mutable HandlerSlot* handler = nullptr;
    const MethodEntry* method = nullptr;
    // A built-in called with a count of arguments it takes: its row, so the
    // call skips the look-up and the count's check.
    const BuiltinRow* builtinRow = nullptr;
    // The parsed node: the name as written, for messages; a built-in reads
    // its number and place from it.
    const Expr* source = nullptr;

    bool Present() const { return eval != nullptr; }
    const std::string& Name() const { return source->name; }
};

struct BoundBranch {
    std::vector<BoundExpr> labels;  // none for otherwise
    BoundBlock body;
};

struct BoundStmt {
    StmtStep run = nullptr;
    StmtKind kind = StmtKind::kGlobal;
    bool down = false;
    PutMode mode = PutMode::kInto;
    int op = 0;               // kSetProperty: the Property
    std::int32_t number = 0;  // set x = x + number: the constant
    Pos pos;
    BoundExpr target;  // the variable assigned, the loop variable, put's target
    BoundExpr expr;    // value, condition, call, loop start, list
    BoundExpr limit;   // loop end
    BoundBlock body;
    BoundBlock elseBody;
    std::vector<BoundBranch> branches;
};

struct BoundHandler {
    std::shared_ptr<const Handler> source;  // name, parameters, source unit
    // Parameters take the first slots.
    int localCount = 0;
    BoundBlock body;
};

// A program's top-level statements, bound; it keeps the parsed nodes its
// own nodes point to.
struct BoundProgram {
    std::shared_ptr<const SourceUnit> unit;
    std::vector<StmtPtr> source;
    BoundBlock main;
};

}  // namespace ferrodex::runner
