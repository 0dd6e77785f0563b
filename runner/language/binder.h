// The binding step, between the parser's tree and the interpreter: finds
// once what every name stands for (a local slot, a global slot, a handler, a
// built-in, a method of the module by its place in the table) and makes the
// bound form (bound.h), choosing each node's step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runner/language/bound.h"
#include "runner/language/parser.h"
#include "runner/language/value.h"
#include "runner/language/xtra_binding.h"

namespace ferrodex::runner {

class Binder {
public:
    // Global slots are added to `globals` as names are bound; `xtra` may be
    // null (no module loaded).
    Binder(std::vector<Value>& globals, const XtraBinding* xtra);
    ~Binder();
    Binder(const Binder&) = delete;
    Binder& operator=(const Binder&) = delete;

    // Binds the program: its handlers replace earlier ones of the same name
    // and become callable; answers the top-level statements, bound, which
    // take the parsed statements with them.
    BoundProgram Bind(Program& program);
    // One expression at top level, as value() reads it.
    BoundExpr BindExpression(Expr& expr);
    // A call left unbound: bound now if its name is known.
    void BindCall(const BoundExpr& call) const;

    // The slot of a global, made on first use.
    int GlobalSlot(std::string_view name);
    const std::vector<std::string>& GlobalNames() const { return globalNames_; }
    // Names a script can use: globals, handlers, built-ins, methods.
    std::vector<std::string> KnownNames() const;

    // The built-in of that name (ignoring ASCII case), or -1.
    static int FindBuiltin(std::string_view lowered);

private:
    struct Scope;

    BoundBlock BindBlock(std::vector<StmtPtr>& body, Scope& scope);
    BoundStmt BindStmt(Stmt& stmt, Scope& scope);
    BoundExpr BindExpr(Expr& expr, Scope& scope);
    void BindVariable(Expr& expr, BoundExpr& bound, Scope& scope);
    void BindCallNode(Expr& expr, BoundExpr& bound) const;
    void ChooseStep(BoundStmt& stmt) const;

    std::vector<Value>& globals_;
    const XtraBinding* xtra_;
    std::unordered_map<std::string, int> globalIndex_;  // by lowered name
    std::vector<std::string> globalNames_;              // by slot, as first written
    std::unordered_map<std::string, std::unique_ptr<HandlerSlot>> handlers_;  // by lowered name
    // Names that global lines outside handlers declared: global in every
    // handler bound after them, as a movie script's are.
    std::unordered_set<std::string> scriptGlobals_;
};

}  // namespace ferrodex::runner
