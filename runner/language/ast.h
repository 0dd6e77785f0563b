// The parsed form of a script: handlers and top-level statements, as the
// parser reads them. The binder makes the form that runs from it
// (runner/language/bound.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/language/value.h"

namespace ferrodex::runner {

struct SourceUnit;

// A place in a source: line and byte column, both from 1.
struct Pos {
    int line = 0;
    int column = 0;
};

enum class ExprKind : std::uint8_t {
    kLiteral,     // an integer, float, string, symbol or constant
    kVariable,    // a name read as a variable; bound to a local or global slot
    kCall,        // name(args): a handler, a built-in or a published method
    kUnary,       // - or not
    kBinary,      // the operators
    kXtra,        // xtra "Name"
    kProperty,    // the maxInteger, the long date, ...: a row of Properties()
    kList,        // [a, b]
    kPropList,    // [#p: a, "q": b], [:]; args alternate property, value
    kChunk,       // char/word/item/line i [to j] of s; args: first, last (or null), source
    kChunkCount,  // the number of chars/... in s; args: source
    kLastChunk,   // the last char/... of s; args: source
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
    kContains,
    kStarts,
};

enum class ChunkType { kChar, kWord, kItem, kLine };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// Fields are laid out small first: a script holds one node per operand.
struct Expr {
    ExprKind kind;
    int op = 0;     // UnaryOp, BinaryOp, ChunkType or a property's row
    int depth = 1;  // levels of the tree below and including this node
    // kCall of a built-in: its number, set by the binder; the built-ins
    // read it, with the name and the place, from the call's node.
    int builtin = -1;
    Pos pos;
    Value literal;
    std::string name;  // kVariable, kCall: as written
    std::vector<ExprPtr> args;
};

enum class StmtKind : std::uint8_t {
    kAssign,       // set NAME = EXPR, set NAME to EXPR, NAME = EXPR
    kPut,          // put EXPR
    kPutInto,      // put EXPR into/after/before TARGET (a variable or a chunk of one)
    kSetProperty,  // set the itemDelimiter to EXPR
    kCall,         // a call on its own; its answer is dropped
    kRepeatWith,   // repeat with NAME = EXPR [down] to EXPR
    kRepeatIn,     // repeat with NAME in EXPR
    kRepeatWhile,  // repeat while EXPR
    kExitRepeat,   // exit repeat
    kNextRepeat,   // next repeat
    kIf,           // if EXPR then ... [else ...] end if, or on one line
    kCase,         // case EXPR of ... end case
    kReturn,       // return [EXPR]
    kExit,         // exit: leaves the handler, or ends the script
    kHalt,         // halt: ends the script
    kGlobal,       // global NAME, ...: a declaration, nothing to run (also `nothing`)
    kDelete,       // delete CHUNK of a variable
    kDo,           // do EXPR: the text's statements, run where they stand
};

enum class PutMode : std::uint8_t { kInto, kAfter, kBefore };

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

struct CaseBranch {
    std::vector<ExprPtr> labels;  // none for otherwise
    std::vector<StmtPtr> body;
};

// What only an if, a case or a global statement holds.
struct StmtMore {
    std::vector<StmtPtr> elseBody;
    std::vector<CaseBranch> branches;
    std::vector<std::string> names;  // global
};

struct Stmt {
    StmtKind kind;
    bool down = false;
    PutMode mode = PutMode::kInto;
    int op = 0;  // kSetProperty: the property's row
    Pos pos;
    ExprPtr target;  // the variable assigned, the loop variable, put's target
    ExprPtr expr;    // value, condition, call, loop start, list
    ExprPtr limit;   // loop end
    std::vector<StmtPtr> body;
    std::unique_ptr<StmtMore> more;

    StmtMore& More() {
        if (!more) {
            more = std::make_unique<StmtMore>();
        }
        return *more;
    }
    const std::vector<StmtPtr>& ElseBody() const;
    const std::vector<CaseBranch>& Branches() const;
    const std::vector<std::string>& Names() const;
};

struct Handler {
    std::string name;
    Pos pos;
    std::vector<std::string> params;
    std::vector<StmtPtr> body;
    std::shared_ptr<const SourceUnit> unit;
};

// Source text kept for error reports: the caret under the place.
struct SourceUnit {
    std::string name;
    std::string text;
    int firstLine = 1;
};

const char* BinaryOpText(BinaryOp op);
const char* ChunkTypeName(ChunkType type);  // "char", "word", "item", "line"

}  // namespace ferrodex::runner
