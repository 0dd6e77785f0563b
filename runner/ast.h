// The parsed form of statements and expressions. Every node keeps its line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runner/value.h"

namespace ferrodex::runner {

enum class ExprKind {
    kLiteral,     // an integer, float, string, symbol or constant
    kVariable,    // a name read as a variable
    kCall,        // name(args): a built-in or a published method
    kUnary,       // - or not
    kBinary,      // the operators
    kXtra,        // xtra "Name"
    kMaxInteger,  // the maxInteger
};

enum class UnaryOp { kNegate, kNot };

enum class BinaryOp {
    kMul,
    kDiv,
    kMod,
    kAdd,
    kSub,
    kConcat,
    kConcatSpace,
    kEq,
    kNe,
    kLt,
    kLe,
    kGt,
    kGe,
    kAnd,
    kOr,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    ExprKind kind;
    int line;
    int depth = 1;     // levels of the tree below and including this node
    Value literal;     // kLiteral
    std::string name;  // kVariable, kCall: as written
    UnaryOp unaryOp = UnaryOp::kNegate;
    BinaryOp binaryOp = BinaryOp::kAdd;
    std::vector<ExprPtr> args;  // call arguments; operands; the xtra's name
};

enum class StmtKind {
    kAssign,       // set NAME = EXPR, set NAME to EXPR, NAME = EXPR
    kPut,          // put EXPR
    kCall,         // a call on its own; its answer is dropped
    kRepeatWith,   // repeat with NAME = EXPR [down] to EXPR
    kRepeatWhile,  // repeat while EXPR
    kExitRepeat,   // exit repeat
    kIf,           // if EXPR then ... [else ...] end if, or on one line
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

struct Stmt {
    StmtKind kind;
    int line;
    std::string name;   // assignment target, loop variable
    ExprPtr expr;       // value, condition, call, loop start
    ExprPtr limit;      // loop end
    bool down = false;  // repeat with ... down to
    std::vector<StmtPtr> body;
    std::vector<StmtPtr> elseBody;
};

const char* BinaryOpText(BinaryOp op);

}  // namespace ferrodex::runner
