// A recursive-descent parser over the tokens of one script. Precedence, from
// the tightest: unary - and not; * / mod; + -; & &&; comparisons; and; or.
#include "runner/parser.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace ferrodex::runner {
namespace {

// Builds statement trees from a token list, one for each successful call of Next. Statement picks
// the rule, and expressions descend from Or to Primary, each level reading tighter operands first
// and folding its own operators to the left. The methods share the read position, the loop depth
// and the nesting count. Bad syntax leaves as a ScriptError, while a block that runs out of tokens
// leaves as Incomplete, which Next turns into a result after rewinding. Keywords are ordinary name
// tokens compared in lower case.
constexpr std::array<const char*, 26> kReserved = {
    "set",  "put",  "to",    "repeat", "with",   "while", "down",  "end", "if",
    "then", "else", "exit",  "not",    "and",    "or",    "mod",   "the", "xtra",
    "void", "true", "false", "quote",  "return", "empty", "space", "tab"};

ExprPtr MakeExpr(ExprKind kind, int line) {
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->line = line;
    return expr;
}

ExprPtr MakeLiteral(Value value, int line) {
    auto expr = MakeExpr(ExprKind::kLiteral, line);
    expr->literal = std::move(value);
    return expr;
}

StmtPtr MakeStmt(StmtKind kind, int line) {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = kind;
    stmt->line = line;
    return stmt;
}

// Fills the "but found ..." part of a message. A string's content is not repeated, and both kinds
// of end token read as the end of the line.
std::string Describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::kName:
        case TokenKind::kInteger:
        case TokenKind::kFloat:
        case TokenKind::kOperator:
            return "\"" + token.text + "\"";
        case TokenKind::kString:
            return "a string";
        case TokenKind::kSymbol:
            return "#" + token.text;
        case TokenKind::kNewline:
        case TokenKind::kEnd:
            return "the end of the line";
        case TokenKind::kError:
            return token.text;
    }
    return "?";
}

// The constant a reserved word stands for, if it is one.
bool Constant(const std::string& lowered, Value& out) {
    // `lowered` must already be in lower case. `out` is left alone when the answer is false. The
    // truth values are plain integers, 1 and 0.
    if (lowered == "void") {
        out = Void{};
    } else if (lowered == "true") {
        out = std::int32_t{1};
    } else if (lowered == "false") {
        out = std::int32_t{0};
    } else if (lowered == "quote") {
        out = std::string("\"");
    } else if (lowered == "return") {
        out = std::string("\r");
    } else if (lowered == "empty") {
        out = std::string();
    } else if (lowered == "space") {
        out = std::string(" ");
    } else if (lowered == "tab") {
        out = std::string("\t");
    } else {
        return false;
    }
    return true;
}

// The literal's value if it is at most `limit`.
bool ParseDecimal(const std::string& digits, std::uint64_t limit, std::uint64_t& out) {
    // Testing the limit after every digit also prevents overflow: with limits near 2^31, value *
    // 10 + 9 stays far below 2^64 however long the literal is. Leading zeros do no harm, so "007"
    // gives 7.
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit) {
            return false;
        }
    }
    out = value;
    return true;
}

// The sign comes separately because the minus is its own token. For -9999999999 the message shows
// the signed number and suggests -9999999999.0.
[[noreturn]] void HugeInteger(const Token& token, bool negative) {
    const std::string shown = (negative ? "-" : "") + token.text;
    throw ScriptError(token.line, "integer " + shown +
                                      " is out of range (-2147483648 to 2147483647, the "
                                      "maxInteger); write " +
                                      shown + ".0 for a float");
}

}  // namespace

const char* BinaryOpText(BinaryOp op) {
    switch (op) {
        case BinaryOp::kMul:
            return "*";
        case BinaryOp::kDiv:
            return "/";
        case BinaryOp::kMod:
            return "mod";
        case BinaryOp::kAdd:
            return "+";
        case BinaryOp::kSub:
            return "-";
        case BinaryOp::kConcat:
            return "&";
        case BinaryOp::kConcatSpace:
            return "&&";
        case BinaryOp::kEq:
            return "=";
        case BinaryOp::kNe:
            return "<>";
        case BinaryOp::kLt:
            return "<";
        case BinaryOp::kLe:
            return "<=";
        case BinaryOp::kGt:
            return ">";
        case BinaryOp::kGe:
            return ">=";
        case BinaryOp::kAnd:
            return "and";
        case BinaryOp::kOr:
            return "or";
    }
    return "?";
}

// The comparison is exact, so callers lower the word first. The constants are in the list too,
// which is why they cannot name a variable.
bool IsReservedWord(const std::string& lowered) {
    for (const char* word : kReserved) {
        if (lowered == word) {
            return true;
        }
    }
    return false;
}

// Guarantees a list that is not empty and ends in kEnd. Peek and Take depend on this: they read
// the last token without checking that there is one.
Parser::Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {
    if (tokens_.empty() || tokens_.back().kind != TokenKind::kEnd) {
        tokens_.push_back({TokenKind::kEnd, "", 0.0, tokens_.empty() ? 1 : tokens_.back().line});
    }
}

// Looking beyond the list gives the final end token, so callers may look ahead without checking
// bounds.
const Token& Parser::Peek(std::size_t ahead) const {
    const std::size_t at = pos_ + ahead;
    return at < tokens_.size() ? tokens_[at] : tokens_.back();
}

// The position stops on the last token, so taking kEnd again and again is harmless. The returned
// reference stays usable after the move because the token list does not change while parsing.
const Token& Parser::Take() {
    const Token& token = Peek();
    if (pos_ < tokens_.size() - 1) {
        ++pos_;
    }
    return token;
}

// `word` must be in lower case. Strings and symbols with the same text do not match, since the
// token kind is tested first.
bool Parser::AtKeyword(const char* word, std::size_t ahead) const {
    const Token& token = Peek(ahead);
    return token.kind == TokenKind::kName && LowerAscii(token.text) == word;
}

bool Parser::AtOperator(const char* op, std::size_t ahead) const {
    const Token& token = Peek(ahead);
    return token.kind == TokenKind::kOperator && token.text == op;
}

bool Parser::AtLineEnd() const {
    const TokenKind kind = Peek().kind;
    return kind == TokenKind::kNewline || kind == TokenKind::kEnd;
}

// Throws on both paths, and callers depend on that: they carry on as if the expected token were
// there. A tokenizer error is reported in its own words instead of as a syntax error around it.
void Parser::Fail(const std::string& expected) const {
    const Token& token = Peek();
    if (token.kind == TokenKind::kError) {
        throw ScriptError(token.line, token.text);
    }
    throw ScriptError(token.line,
                      "syntax error: expected " + expected + " but found " + Describe(token));
}

void Parser::ExpectKeyword(const char* word) {
    if (!AtKeyword(word)) {
        Fail(std::string("\"") + word + "\"");
    }
    Take();
}

void Parser::ExpectOperator(const char* op) {
    if (!AtOperator(op)) {
        Fail(std::string("\"") + op + "\"");
    }
    Take();
}

// Consumes a newline but leaves kEnd in place, so that Next can still see it and report the end.
void Parser::ExpectLineEnd() {
    if (!AtLineEnd()) {
        Fail("the end of the line");
    }
    if (Peek().kind == TokenKind::kNewline) {
        Take();
    }
}

// Fills `out` only when the result is kStatement. Blank lines are skipped first; a ScriptError
// passes through to the caller.
Parser::Result Parser::Next(StmtPtr& out) {
    while (Peek().kind == TokenKind::kNewline) {
        Take();
    }
    if (Peek().kind == TokenKind::kEnd) {
        return Result::kEnd;
    }
    const std::size_t start = pos_;
    try {
        out = Statement();
        return Result::kStatement;
    } catch (const Incomplete&) {
        // The position returns to the statement's first token, so no half-read block is left
        // behind. The loop depth must be reset by hand because the exception skipped the decrement
        // in Repeat; the nesting count is restored by the guards' destructors.
        pos_ = start;
        loopDepth_ = 0;
        return Result::kIncomplete;
    }
}

// Repeat and If consume their own line ends. A simple statement does not, because in a one-line if
// an "else" may follow it.
StmtPtr Parser::Statement() {
    if (AtKeyword("repeat")) {
        return Repeat();
    }
    if (AtKeyword("if")) {
        return If();
    }
    StmtPtr stmt = SimpleStatement();
    ExpectLineEnd();
    return stmt;
}

std::string Parser::TargetName() {
    const Token& token = Peek();
    if (token.kind != TokenKind::kName) {
        Fail("a variable name");
    }
    if (IsReservedWord(LowerAscii(token.text))) {
        throw ScriptError(token.line,
                          "\"" + token.text + "\" is a reserved word and cannot name a variable");
    }
    return Take().text;
}

// Serves whole lines as well as the branches of a one-line if, and leaves whatever follows the
// statement to the caller. The first word decides the form; the reserved words must be dealt with
// before the assignment and call forms, which accept any name.
StmtPtr Parser::SimpleStatement() {
    const Token& first = Peek();
    const int line = first.line;
    if (first.kind == TokenKind::kError) {
        throw ScriptError(line, first.text);
    }
    if (first.kind != TokenKind::kName) {
        Fail("a statement");
    }
    const std::string word = LowerAscii(first.text);
    if (word == "set") {
        Take();
        auto stmt = MakeStmt(StmtKind::kAssign, line);
        stmt->name = TargetName();
        if (AtKeyword("to")) {
            Take();
        } else {
            ExpectOperator("=");
        }
        stmt->expr = Expression();
        return stmt;
    }
    if (word == "put") {
        Take();
        auto stmt = MakeStmt(StmtKind::kPut, line);
        stmt->expr = Expression();
        // These three are not reserved words, so in "put 5 into x" the expression simply ends
        // after 5. Testing here gives a clearer message than an unexpected word at the end of the
        // line.
        if (AtKeyword("into") || AtKeyword("after") || AtKeyword("before")) {
            throw ScriptError(line, "put ... " + LowerAscii(Peek().text) +
                                        " is not part of this message window: use set NAME = "
                                        "value");
        }
        return stmt;
    }
    if (word == "exit") {
        Take();
        ExpectKeyword("repeat");
        // The depth counts the repeat bodies being parsed around this point, so an exit inside an
        // if within a loop is accepted.
        if (loopDepth_ == 0) {
            throw ScriptError(line, "exit repeat outside a repeat loop");
        }
        return MakeStmt(StmtKind::kExitRepeat, line);
    }
    // Block stops at the words that close it before asking for a statement, so one that arrives
    // here does not belong to the innermost open block.
    if (word == "end" || word == "else") {
        throw ScriptError(line, "\"" + first.text + "\" without a matching " +
                                    (word == "else" ? "if" : "repeat or if"));
    }
    // Statement has already sent these two to their own rules, so here they can only stand after
    // "then" or "else" on the same line.
    if (word == "repeat" || word == "if") {
        throw ScriptError(line, "\"" + first.text + "\" cannot follow a one-line if");
    }
    if (IsReservedWord(word)) {
        Value ignored;
        // Tells "true = 1" apart from other misuse of a reserved word, to say that constants
        // cannot be set.
        if (Constant(word, ignored) && AtOperator("=", 1)) {
            throw ScriptError(line, "\"" + first.text + "\" is a constant and cannot be set");
        }
        Fail("a statement");
    }
    // Only the first "=" assigns. The rest is an expression, so "a = b = 3" sets a to the outcome
    // of comparing b with 3.
    if (AtOperator("=", 1)) {
        auto stmt = MakeStmt(StmtKind::kAssign, line);
        stmt->name = Take().text;
        Take();
        stmt->expr = Expression();
        return stmt;
    }
    auto stmt = MakeStmt(StmtKind::kCall, line);
    if (AtOperator("(", 1)) {
        // The whole expression is read before its kind is tested, so "foo(1)" is a call statement
        // while "foo(1) + 2" is refused as a bare value.
        stmt->expr = Expression();
        if (stmt->expr->kind != ExprKind::kCall) {
            throw ScriptError(line, "a value on its own is not a statement (use put to show it)");
        }
        return stmt;
    }
    // The command form: a handler name, then its arguments without parentheses.
    auto call = MakeExpr(ExprKind::kCall, line);
    call->name = Take().text;
    // A call may have no arguments, and "else" has to count as its end for "if x then foo else
    // bar". A minus after the name starts an argument: "foo -1" passes -1.
    if (!AtLineEnd() && !AtKeyword("else")) {
        call->args.push_back(Expression());
        while (AtOperator(",")) {
            Take();
            call->args.push_back(Expression());
        }
    }
    stmt->expr = std::move(call);
    return stmt;
}

std::vector<StmtPtr> Parser::Block(const std::vector<const char*>& stops, const char* opener,
                                   int openerLine) {
    // Nested blocks recurse through Statement, so they draw on the same limit as nested
    // expressions.
    const NestingGuard guard(*this);
    std::vector<StmtPtr> body;
    for (;;) {
        while (Peek().kind == TokenKind::kNewline) {
            Take();
        }
        if (Peek().kind == TokenKind::kEnd) {
            // Noted before the throw for a later message. With several blocks open, the innermost
            // one runs out first and nothing between catches the exception, so that is the one
            // named.
            openBlock_ = std::string("\"") + opener + "\" on line " + std::to_string(openerLine) +
                         " has no \"end " + opener + "\"";
            openBlockLine_ = openerLine;
            throw Incomplete{};
        }
        // The closing word is left for the caller, which may need to know which one it was. It is
        // looked for only where a statement could begin.
        for (const char* stop : stops) {
            if (AtKeyword(stop)) {
                return body;
            }
        }
        body.push_back(Statement());
    }
}

// Reads "repeat with i = 10 down to 1" or "repeat while ...". The start expression ends by itself
// at "down" or "to", because no operator rule accepts those words.
StmtPtr Parser::Repeat() {
    const int line = Take().line;
    StmtPtr stmt;
    if (AtKeyword("with")) {
        Take();
        stmt = MakeStmt(StmtKind::kRepeatWith, line);
        stmt->name = TargetName();
        ExpectOperator("=");
        stmt->expr = Expression();
        if (AtKeyword("down")) {
            Take();
            stmt->down = true;
        }
        ExpectKeyword("to");
        stmt->limit = Expression();
    } else if (AtKeyword("while")) {
        Take();
        stmt = MakeStmt(StmtKind::kRepeatWhile, line);
        stmt->expr = Expression();
    } else {
        Fail("\"with\" or \"while\" after repeat");
    }
    ExpectLineEnd();
    // Raised only around the body, so that "exit repeat" is valid there and not after the loop.
    ++loopDepth_;
    stmt->body = Block({"end"}, "repeat", line);
    --loopDepth_;
    // Block was given "end" as its only stop, so this token is known to be that word.
    Take();  // end
    ExpectKeyword("repeat");
    ExpectLineEnd();
    return stmt;
}

// The flag matters only to an enclosing else-if chain, so at the top it is dropped.
StmtPtr Parser::If() {
    bool multiLine = false;
    return IfChain(multiLine);
}

// Tells the caller through `multiLine` whether this if was closed by an "end if" or finished on
// its own line. A token after "then" on the same line selects the short form.
StmtPtr Parser::IfChain(bool& multiLine) {
    const int line = Take().line;
    auto stmt = MakeStmt(StmtKind::kIf, line);
    stmt->expr = Expression();
    ExpectKeyword("then");
    if (!AtLineEnd()) {
        // One line: if ... then STATEMENT [else STATEMENT]
        stmt->body.push_back(SimpleStatement());
        if (AtKeyword("else")) {
            Take();
            stmt->elseBody.push_back(SimpleStatement());
        }
        ExpectLineEnd();
        multiLine = false;
        return stmt;
    }
    multiLine = true;
    ExpectLineEnd();
    stmt->body = Block({"else", "end"}, "if", line);
    if (AtKeyword("else")) {
        Take();
        if (AtKeyword("if")) {
            // else if ...: a multi-line chain shares this if's "end if".
            bool chainClosed = false;
            // The nested if becomes the single statement of this else branch. If it spanned lines,
            // its "end if" has closed this one too and no further one may be expected. If it was a
            // one-liner such as "else if b then put 2", this if is still open and reads on.
            stmt->elseBody.push_back(IfChain(chainClosed));
            if (chainClosed) {
                return stmt;
            }
        } else if (!AtLineEnd()) {
            stmt->elseBody.push_back(SimpleStatement());
            ExpectLineEnd();
        } else {
            ExpectLineEnd();
        }
        // Lines up to "end if" join the else branch, after any statement that stood on the "else"
        // line itself.
        for (StmtPtr& more : Block({"end"}, "if", line)) {
            stmt->elseBody.push_back(std::move(more));
        }
    }
    // Both ways here stop at "end": the first block without an else, or the block just read.
    Take();  // end
    ExpectKeyword("if");
    ExpectLineEnd();
    return stmt;
}

}  // namespace ferrodex::runner

namespace ferrodex::runner {

// Parentheses and call arguments come back through here, so the guard bounds how deep they can
// drive the recursion.
ExprPtr Parser::Expression() {
    const NestingGuard guard(*this);
    return Or();
}

// Limits the height of the finished tree, which the nesting guard does not see: "1 + 1 + 1 ..." is
// folded in a loop without recursion, yet each operator adds a level. Even freeing such a tree
// walks it recursively. Rules that build a node with operands pass it through here, after the
// operands are in place.
ExprPtr Parser::Checked(ExprPtr expr) const {
    int deepest = 0;
    for (const ExprPtr& arg : expr->args) {
        deepest = arg->depth > deepest ? arg->depth : deepest;
    }
    expr->depth = deepest + 1;
    if (expr->depth > kMaxNesting) {
        throw ScriptError(expr->line, "expression nested too deeply (more than " +
                                          std::to_string(kMaxNesting) + " levels)");
    }
    return expr;
}

Parser::NestingGuard::NestingGuard(Parser& parser) : parser_(parser) {
    if (++parser_.nesting_ > kMaxNesting) {
        // The count is put back by hand, because the destructor does not run for an object whose
        // constructor throws.
        --parser_.nesting_;
        throw ScriptError(parser_.Peek().line, "nested too deeply (more than " +
                                                   std::to_string(kMaxNesting) + " levels)");
    }
}

// Also runs while a ScriptError or Incomplete unwinds, so the count is right again for the next
// statement.
Parser::NestingGuard::~NestingGuard() {
    --parser_.nesting_;
}

// Folds to the left: "a or b or c" becomes (a or b) or c. Operands come from And, so "a or b and
// c" groups as a or (b and c). The node carries the operator's line.
ExprPtr Parser::Or() {
    ExprPtr left = And();
    while (AtKeyword("or")) {
        auto expr = MakeExpr(ExprKind::kBinary, Take().line);
        expr->binaryOp = BinaryOp::kOr;
        expr->args.push_back(std::move(left));
        expr->args.push_back(And());
        left = Checked(std::move(expr));
    }
    return left;
}

ExprPtr Parser::And() {
    ExprPtr left = Comparison();
    while (AtKeyword("and")) {
        auto expr = MakeExpr(ExprKind::kBinary, Take().line);
        expr->binaryOp = BinaryOp::kAnd;
        expr->args.push_back(std::move(left));
        expr->args.push_back(Comparison());
        left = Checked(std::move(expr));
    }
    return left;
}

// Comparisons chain to the left as well: "1 < 2 < 3" compares the outcome of 1 < 2 with 3.
ExprPtr Parser::Comparison() {
    static constexpr std::pair<const char*, BinaryOp> kOps[] = {
        {"=", BinaryOp::kEq},  {"<>", BinaryOp::kNe}, {"<", BinaryOp::kLt},
        {"<=", BinaryOp::kLe}, {">", BinaryOp::kGt},  {">=", BinaryOp::kGe}};
    ExprPtr left = Concatenation();
    for (;;) {
        const std::pair<const char*, BinaryOp>* found = nullptr;
        for (const auto& op : kOps) {
            // The whole token text is compared, so "<" does not match "<=" and at most one entry
            // fits; the order of the table is free.
            if (AtOperator(op.first)) {
                found = &op;
            }
        }
        if (found == nullptr) {
            return left;
        }
        auto expr = MakeExpr(ExprKind::kBinary, Take().line);
        expr->binaryOp = found->second;
        expr->args.push_back(std::move(left));
        expr->args.push_back(Concatenation());
        left = Checked(std::move(expr));
    }
}

// Binds looser than + and tighter than comparisons: "a" & 1 + 2 joins "a" with the sum, and "a" &
// "b" = "ab" compares the joined string.
ExprPtr Parser::Concatenation() {
    ExprPtr left = Sum();
    while (AtOperator("&") || AtOperator("&&")) {
        // Must be read before Take moves on to the right-hand operand.
        const bool spaced = Peek().text == "&&";
        auto expr = MakeExpr(ExprKind::kBinary, Take().line);
        expr->binaryOp = spaced ? BinaryOp::kConcatSpace : BinaryOp::kConcat;
        expr->args.push_back(std::move(left));
        expr->args.push_back(Sum());
        left = Checked(std::move(expr));
    }
    return left;
}

// Left grouping matters for the minus: "10 - 3 - 2" is (10 - 3) - 2, not 10 - (3 - 2).
ExprPtr Parser::Sum() {
    ExprPtr left = Product();
    while (AtOperator("+") || AtOperator("-")) {
        const bool plus = Peek().text == "+";
        auto expr = MakeExpr(ExprKind::kBinary, Take().line);
        expr->binaryOp = plus ? BinaryOp::kAdd : BinaryOp::kSub;
        expr->args.push_back(std::move(left));
        expr->args.push_back(Product());
        left = Checked(std::move(expr));
    }
    return left;
}

// The three operators share one level, so "7 mod 4 * 2" is (7 mod 4) * 2. "mod" arrives as a name
// token and is therefore tested as a keyword.
ExprPtr Parser::Product() {
    ExprPtr left = Unary();
    for (;;) {
        BinaryOp op;
        if (AtOperator("*")) {
            op = BinaryOp::kMul;
        } else if (AtOperator("/")) {
            op = BinaryOp::kDiv;
        } else if (AtKeyword("mod")) {
            op = BinaryOp::kMod;
        } else {
            return left;
        }
        auto expr = MakeExpr(ExprKind::kBinary, Take().line);
        expr->binaryOp = op;
        expr->args.push_back(std::move(left));
        expr->args.push_back(Unary());
        left = Checked(std::move(expr));
    }
}

// Calls itself without passing through Expression, so it needs a guard of its own against long
// runs of "not" or spaced minus signs. Because this level binds tightest, "not a = b" means (not
// a) = b.
ExprPtr Parser::Unary() {
    const NestingGuard guard(*this);
    if (AtOperator("-")) {
        const int line = Take().line;
        // -2147483648 is written as a negated literal that alone would not fit.
        if (Peek().kind == TokenKind::kInteger) {
            std::uint64_t value = 0;
            // The limit here is one above that of a bare literal. Only the exact value 2147483648
            // is folded with its sign; for a smaller one the token is left in place, so "-5"
            // becomes a negation of the literal 5.
            if (!ParseDecimal(Peek().text, 2147483648u, value)) {
                HugeInteger(Peek(), true);
            }
            if (value == 2147483648u) {
                Take();
                return MakeLiteral(std::numeric_limits<std::int32_t>::min(), line);
            }
        }
        auto expr = MakeExpr(ExprKind::kUnary, line);
        expr->unaryOp = UnaryOp::kNegate;
        expr->args.push_back(Unary());
        return Checked(std::move(expr));
    }
    if (AtKeyword("not")) {
        auto expr = MakeExpr(ExprKind::kUnary, Take().line);
        expr->unaryOp = UnaryOp::kNot;
        expr->args.push_back(Unary());
        return Checked(std::move(expr));
    }
    return Primary();
}

// Expects to stand on the "(" and consumes through the ")". An empty list is allowed, but after a
// comma another expression must follow.
std::vector<ExprPtr> Parser::Arguments() {
    std::vector<ExprPtr> args;
    ExpectOperator("(");
    if (AtOperator(")")) {
        Take();
        return args;
    }
    args.push_back(Expression());
    while (AtOperator(",")) {
        Take();
        args.push_back(Expression());
    }
    ExpectOperator(")");
    return args;
}

ExprPtr Parser::Primary() {
    const Token& token = Peek();
    const int line = token.line;
    switch (token.kind) {
        case TokenKind::kInteger: {
            std::uint64_t value = 0;
            // Without a minus the largest literal is 2147483647, so the cast below cannot lose
            // anything.
            if (!ParseDecimal(token.text, 2147483647u, value)) {
                HugeInteger(token, false);
            }
            Take();
            return MakeLiteral(static_cast<std::int32_t>(value), line);
        }
        case TokenKind::kFloat:
            return MakeLiteral(Take().number, line);
        case TokenKind::kString:
            return MakeLiteral(Take().text, line);
        case TokenKind::kSymbol:
            return MakeLiteral(Symbol{Take().text}, line);
        case TokenKind::kOperator:
            if (token.text == "(") {
                Take();
                // Parentheses leave no node behind; they only decide the grouping.
                ExprPtr inner = Expression();
                ExpectOperator(")");
                return inner;
            }
            // Fail throws, so control does not run on into the next case.
            Fail("a value");
        case TokenKind::kName:
            break;
        case TokenKind::kNewline:
        case TokenKind::kEnd:
        case TokenKind::kError:
            Fail("a value");
    }
    const std::string word = LowerAscii(token.text);
    Value constant;
    // Must come before the reserved-word test further down, since the constants are reserved words
    // too and would be refused there.
    if (Constant(word, constant)) {
        Take();
        return MakeLiteral(std::move(constant), line);
    }
    if (word == "the") {
        Take();
        if (!AtKeyword("maxinteger")) {
            if (Peek().kind == TokenKind::kName) {
                throw ScriptError(line, "unknown property \"the " + Peek().text +
                                            "\" (the maxInteger is the one known)");
            }
            Fail("a property name after \"the\"");
        }
        Take();
        return MakeExpr(ExprKind::kMaxInteger, line);
    }
    if (word == "xtra") {
        Take();
        auto expr = MakeExpr(ExprKind::kXtra, line);
        // Takes a primary and not a full expression, so in `xtra "A" & "B"` the join applies to
        // the result of the xtra part.
        expr->args.push_back(Primary());
        return Checked(std::move(expr));
    }
    // Stops words such as "then" or "to" from being read as variables when a value is left out.
    if (IsReservedWord(word)) {
        Fail("a value");
    }
    // Tokens carry no spacing, so "foo (1)" and "foo(1)" are the same call. A name without the
    // parenthesis is a variable; whether it has a value is not checked here.
    if (AtOperator("(", 1)) {
        auto expr = MakeExpr(ExprKind::kCall, line);
        expr->name = Take().text;
        expr->args = Arguments();
        return Checked(std::move(expr));
    }
    auto expr = MakeExpr(ExprKind::kVariable, line);
    expr->name = Take().text;
    return expr;
}

}  // namespace ferrodex::runner
