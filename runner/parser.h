// Builds statements from tokens, one top-level statement at a time, so that
// a script runs up to a bad line and the message window can wait for the
// rest of a block.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/ast.h"
#include "runner/lexer.h"

namespace ferrodex::runner {

// A script error: the line and a one-line reason.
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& reason) : std::runtime_error(reason), line_(line) {}
    int Line() const { return line_; }

private:
    int line_;
};

class Parser {
public:
    explicit Parser(std::vector<Token> tokens);

    enum class Result {
        kStatement,   // `out` holds the next statement
        kEnd,         // no statement left
        kIncomplete,  // the text ended inside a block; see OpenBlock()
    };
    // Parses the next top-level statement; throws ScriptError on a syntax error.
    Result Next(StmtPtr& out);

    // After kIncomplete: a reason naming the block left open, and its line.
    const std::string& OpenBlock() const { return openBlock_; }
    int OpenBlockLine() const { return openBlockLine_; }

private:
    struct Incomplete {};

    // Deeper nesting of blocks or expressions is refused: the parser and the
    // interpreter recurse, and a script must not exhaust the stack.
    static constexpr int kMaxNesting = 500;
    class NestingGuard {
    public:
        explicit NestingGuard(Parser& parser);
        ~NestingGuard();
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        Parser& parser_;
    };
    // Sets the node's depth; refuses a tree deeper than kMaxNesting.
    ExprPtr Checked(ExprPtr expr) const;

    const Token& Peek(std::size_t ahead = 0) const;
    const Token& Take();
    bool AtKeyword(const char* word, std::size_t ahead = 0) const;
    bool AtOperator(const char* op, std::size_t ahead = 0) const;
    bool AtLineEnd() const;
    void ExpectKeyword(const char* word);
    void ExpectOperator(const char* op);
    void ExpectLineEnd();
    [[noreturn]] void Fail(const std::string& expected) const;

    StmtPtr Statement();
    StmtPtr SimpleStatement();
    StmtPtr Repeat();
    StmtPtr If();
    // An if; `multiLine` tells whether it ended with its own "end if".
    StmtPtr IfChain(bool& multiLine);
    // Statements up to one of the `stops` keywords (lines starting with it).
    std::vector<StmtPtr> Block(const std::vector<const char*>& stops, const char* opener,
                               int openerLine);
    std::string TargetName();

    ExprPtr Expression();
    ExprPtr Or();
    ExprPtr And();
    ExprPtr Comparison();
    ExprPtr Concatenation();
    ExprPtr Sum();
    ExprPtr Product();
    ExprPtr Unary();
    ExprPtr Primary();
    std::vector<ExprPtr> Arguments();

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int loopDepth_ = 0;
    int nesting_ = 0;
    std::string openBlock_;
    int openBlockLine_ = 0;
};

// True for the words that cannot name a variable or handler.
bool IsReservedWord(const std::string& lowered);

}  // namespace ferrodex::runner
