// Builds the whole program from a source before anything runs: handlers and
// top-level statements. Syntax errors are collected, each with its place,
// and parsing goes on at the next line, so that every error is reported.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/language/ast.h"
#include "runner/language/lexer.h"
#include "runner/language/script_error.h"

namespace ferrodex::runner {

struct Program {
    std::shared_ptr<const SourceUnit> unit;
    std::vector<std::shared_ptr<Handler>> handlers;
    std::vector<StmtPtr> main;
};

class Parser {
public:
    explicit Parser(std::shared_ptr<const SourceUnit> unit);

    enum class Result {
        kComplete,    // `out` holds the program
        kIncomplete,  // the text ended inside a block; see OpenBlock()
        kErrors,      // see Errors()
    };
    Result Parse(Program& out);

    const std::vector<ScriptError>& Errors() const { return errors_; }
    // When the text ended inside a block (kIncomplete, or kErrors after
    // other errors): a reason naming the block left open, and its line;
    // empty otherwise.
    const std::string& OpenBlock() const { return openBlock_; }
    int OpenBlockLine() const { return openBlockLine_; }

    // One expression from text (what value() reads); null if the text is
    // not exactly one expression.
    static ExprPtr ParseExpressionText(std::string_view text);

    // Deeper nesting of blocks or expressions is refused: the parser and the
    // interpreter recurse, and a script must not exhaust the stack.
    static constexpr int kMaxNesting = 500;

private:
    struct Incomplete {};
    static constexpr std::size_t kMaxErrors = 100;
    // Entries of a written-out list that are not constants, and arguments
    // of a call: more than a script can use, bounding the parsed form.
    static constexpr std::size_t kMaxComputedEntries = 100000;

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

    const Token& Peek(std::size_t ahead = 0);
    Token Take();
    bool AtKeyword(std::string_view word, std::size_t ahead = 0);
    bool AtOperator(std::string_view op, std::size_t ahead = 0);
    bool AtLineEnd();
    Pos Here();
    void ExpectKeyword(const char* word);
    void ExpectOperator(const char* op);
    void ExpectLineEnd();
    void ExpectToOrEquals();  // set NAME to VALUE or set NAME = VALUE
    void SkipLine();
    [[noreturn]] void Fail(const std::string& expected);
    [[noreturn]] void HostConstruct(Pos pos, const std::string& construct);
    void Record(const ScriptError& error);

    std::shared_ptr<Handler> HandlerDefinition();
    StmtPtr Statement();
    StmtPtr SimpleStatement();
    StmtPtr PutStatement();
    StmtPtr Repeat();
    StmtPtr RepeatHeader(Pos pos);
    bool ElseOnNextLine();
    StmtPtr IfChain(bool& multiLine);
    // After a block opener's line failed: records the error, skips the line
    // and answers whether the line ended as a block's opener does.
    bool RecoverOpener(const ScriptError& error, std::string_view lastWord);
    StmtPtr Case();
    bool LineHasLabelColon();
    // Statements up to a line at which `stop` answers true.
    std::vector<StmtPtr> Block(const std::function<bool()>& stop, const std::string& opener,
                               const std::string& closer, int openerLine, bool elseCloses = false);
    std::string NewName(const char* what);
    ExprPtr Target(const Token& put);

    ExprPtr Expression();
    ExprPtr Or();
    ExprPtr And();
    ExprPtr Comparison();
    ExprPtr Concatenation();
    ExprPtr Sum();
    ExprPtr Product();
    ExprPtr Unary();
    ExprPtr Primary();
    ExprPtr The(Pos pos);
    // The `the` property named here, its words taken; -1, nothing taken,
    // when none is.
    int TakeProperty();
    void RefuseLaterSyntax();
    ExprPtr Chunk(Pos pos, ChunkType type);
    ExprPtr ListLiteral();
    std::vector<ExprPtr> Arguments();

    std::shared_ptr<const SourceUnit> unit_;
    Lexer lexer_;
    std::deque<Token> ahead_;
    int loopDepth_ = 0;
    int takenLine_ = 0;  // where the token taken last ends
    int takenEndColumn_ = 0;
    bool elseClosesBlock_ = false;  // in the then-branch of a multi-line if
    int nesting_ = 0;
    bool inHandler_ = false;
    mutable bool fatal_ = false;  // nesting too deep: parsing stops at the first report
    std::string openBlock_;
    int openBlockLine_ = 0;
    std::vector<ScriptError> errors_;
};

// True for the words that cannot name a variable or handler.
bool IsReservedWord(const std::string& lowered);

// The keywords, for completion.
std::vector<std::string> Keywords();

}  // namespace ferrodex::runner
