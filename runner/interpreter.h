// Runs parsed statements: variables, arithmetic, the built-ins and calls of
// the Xtra's published methods. It never touches the terminal: output goes
// to the streams it is given.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "runner/ast.h"
#include "runner/parser.h"
#include "runner/value.h"
#include "runner/xtra_binding.h"

namespace ferrodex::runner {

// The host found a breach of its contract during or after a call.
class ContractBreach : public std::runtime_error {
public:
    ContractBreach(int line, std::vector<std::string> violations)
        : std::runtime_error("host contract breach"),
          line_(line),
          violations_(std::move(violations)) {}
    int Line() const { return line_; }
    const std::vector<std::string>& Violations() const { return violations_; }

private:
    int line_;
    std::vector<std::string> violations_;
};

class Interpreter {
public:
    // `xtra` may be null (no module: only the language runs). `trace`, when
    // given, receives a line for every Xtra call. `interrupt`, when given and
    // set, stops the script before its next statement.
    Interpreter(std::ostream& out, XtraBinding* xtra, std::ostream* trace = nullptr,
                const volatile std::sig_atomic_t* interrupt = nullptr);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Throws ScriptError or ContractBreach; statements before have run.
    void Execute(const Stmt& stmt);
    Value Evaluate(const Expr& expr);

    // Forgets every variable, dropping the objects they held.
    void DropAll();

private:
    enum class Flow { kNormal, kExitRepeat };

    Flow Run(const Stmt& stmt);
    Flow RunBlock(const std::vector<StmtPtr>& body);
    void CheckInterrupt(int line) const;
    void CheckBreaches(int line);
    bool Truth(const Value& value, int line, const char* what) const;

    Value Variable(const Expr& expr) const;
    Value Unary(const Expr& expr);
    Value Binary(const Expr& expr);
    Value Call(const Expr& expr);
    Value Builtin(const std::string& lowered, const Expr& expr, std::vector<Value>& args);
    Value CallXtra(const MethodEntry& method, const Expr& expr, std::vector<Value>& args);
    Value NewObject(const Expr& expr, std::vector<Value>& args);

    host::Value ToHost(const Value& value, int line) const;
    Value FromHost(const host::Value& value, int line);
    void Trace(const MethodEntry& method, const std::vector<Value>& args, const Value& answer);

    std::ostream& out_;
    XtraBinding* xtra_;
    std::ostream* trace_;
    const volatile std::sig_atomic_t* interrupt_;
    std::map<std::string, Value> variables_;                      // by lowered name
    std::map<std::uint32_t, std::weak_ptr<XtraObject>> objects_;  // live objects by id
};

}  // namespace ferrodex::runner
