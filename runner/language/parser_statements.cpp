// Statements: assignments, put, repeat, if, case, calls on their own.
#include <utility>

#include "runner/language/builtin_registry.h"
#include "runner/language/parser.h"
#include "runner/language/parser_support.h"
#include "runner/language/suggest.h"

namespace ferrodex::runner {

using namespace parsing;

// Builds statement nodes from tokens by recursive descent. Statement reads a whole line or block:
// repeat, if and case take their own closing lines, while everything else goes through
// SimpleStatement, which leaves the line end to its caller so that an else may follow on the same
// line. Errors travel as ScriptError; the block openers offer theirs to RecoverOpener and, where
// it agrees, go on to read the body. The readers share loopDepth_, which decides whether exit
// repeat and next repeat are allowed, and openBlock_ with openBlockLine_, which Case fills before
// it throws Incomplete.
StmtPtr Parser::Statement() {
    if (AtKeyword("repeat")) {
        return Repeat();
    }
    if (AtKeyword("if")) {
        bool multiLine = false;
        return IfChain(multiLine);
    }
    if (AtKeyword("case")) {
        return Case();
    }
    StmtPtr stmt = SimpleStatement();
    ExpectLineEnd();
    return stmt;
}

// Reads the place a put writes to; `put` is the into, after or before token, wanted here only for
// messages. A chunk keeps what it is cut from in args[2], so the loop walks inward: for `char 1 of
// word 2 of x` it passes two chunks and stops at the variable x. Any other core, such as a
// literal, has nowhere to store the result and is refused.
ExprPtr Parser::Target(const Token& put) {
    const Pos pos = Here();
    // Host words are caught before Primary reads them, so that the message can quote the form
    // used, as in "put ... into field".
    if (Peek().kind == TokenKind::kName && OneOf(LowerAscii(Peek().text), kHostWords)) {
        HostConstruct(pos, "put ... " + LowerAscii(put.text) + " " + LowerAscii(Peek().text));
    }
    ExprPtr target = Primary();
    const Expr* inner = target.get();
    while (inner->kind == ExprKind::kChunk) {
        inner = inner->args[2].get();
    }
    if (inner->kind != ExprKind::kVariable) {
        throw ScriptError(pos, "put ... " + LowerAscii(put.text) +
                                   " needs a variable or a chunk of one (char, word, item, "
                                   "line ... of a variable)");
    }
    return target;
}

// A put without into, after or before keeps the kind kPut and has no target. With one of them the
// kind becomes kPutInto, and mode tells the three apart.
StmtPtr Parser::PutStatement() {
    const Token put = Take();
    auto stmt = MakeStmt(StmtKind::kPut, PosOf(put));
    stmt->expr = Expression();
    static const std::pair<const char*, PutMode> kModes[] = {
        {"into", PutMode::kInto}, {"after", PutMode::kAfter}, {"before", PutMode::kBefore}};
    for (const auto& [word, mode] : kModes) {
        if (AtKeyword(word)) {
            const Token how = Take();
            stmt->kind = StmtKind::kPutInto;
            stmt->mode = mode;
            stmt->target = Target(how);
            break;
        }
    }
    return stmt;
}

// The order of the tests matters: words with a form of their own come first, then host and
// reserved words, and what remains is an assignment or a call. The words nothing, delete and do
// fall through when "=" or "(" follows, so they can still name a variable or a handler.
StmtPtr Parser::SimpleStatement() {
    const Token& first = Peek();
    const Pos pos = PosOf(first);
    // A failure of the lexer arrives as a token that carries its message, which says more than "a
    // statement" expected would.
    if (first.kind == TokenKind::kError) {
        throw ScriptError(pos, first.message);
    }
    if (first.kind != TokenKind::kName) {
        Fail("a statement");
    }
    const std::string word = LowerAscii(first.text);
    if (word == "put") {
        return PutStatement();
    }
    // `the` may open a line without set. `the number` is left out here and ends in the
    // reserved-word branch further down.
    if (word == "set" || (word == "the" && !AtKeyword("number", 1))) {
        const bool viaSet = word == "set";
        if (viaSet) {
            Take();
        }
        // When the line opens with `the`, nothing has been taken yet and this test holds; the
        // plain variable form below is therefore reached only after set.
        if (AtKeyword("the")) {
            const Pos at = Here();
            Take();
            const int property = TakeProperty();
            // A negative index means no known property. A name is then treated as a host property,
            // while anything else, such as a number, falls to Fail.
            if (property < 0) {
                if (Peek().kind == TokenKind::kName) {
                    HostConstruct(at, "the " + std::string(Peek().text));
                }
                Fail("a property name after \"the\"");
            }
            const PropertyRow& row = Properties()[static_cast<std::size_t>(property)];
            // A row without a setter is read-only, and the script is refused while parsing instead
            // of when the line is run.
            if (row.set == nullptr) {
                throw ScriptError(at, "the " + std::string(row.name) + " cannot be set");
            }
            auto stmt = MakeStmt(StmtKind::kSetProperty, pos);
            // op holds the index into Properties(), not the name, so whoever runs the node must
            // look it up in the same table.
            stmt->op = property;
            ExpectToOrEquals();
            stmt->expr = Expression();
            return stmt;
        }
        auto stmt = MakeStmt(StmtKind::kAssign, pos);
        auto target = MakeExpr(ExprKind::kVariable, Here());
        target->name = NewName("a variable name");
        stmt->target = std::move(target);
        ExpectToOrEquals();
        stmt->expr = Expression();
        return stmt;
    }
    if (word == "global") {
        Take();
        auto stmt = MakeStmt(StmtKind::kGlobal, pos);
        // `global a, b` gives the names a and b. At least one name is required, and a comma must
        // be followed by another.
        for (;;) {
            stmt->More().names.push_back(NewName("a variable name"));
            if (!AtOperator(",")) {
                break;
            }
            Take();
        }
        return stmt;
    }
    if (word == "return") {
        Take();
        auto stmt = MakeStmt(StmtKind::kReturn, pos);
        // A bare return leaves expr null. The else test lets `if x then return else ...` end the
        // statement without reading else as a value.
        if (!AtLineEnd() && !AtKeyword("else")) {
            stmt->expr = Expression();
        }
        return stmt;
    }
    if (word == "exit" || word == "next") {
        Take();
        // exit may stand alone, giving kExit, and is then allowed outside loops; next has no such
        // form and must be followed by repeat.
        if (word == "next" || AtKeyword("repeat")) {
            ExpectKeyword("repeat");
            if (loopDepth_ == 0) {
                throw ScriptError(pos, word + " repeat outside a repeat loop");
            }
            return MakeStmt(word == "exit" ? StmtKind::kExitRepeat : StmtKind::kNextRepeat, pos);
        }
        return MakeStmt(StmtKind::kExit, pos);
    }
    if (word == "halt") {
        Take();
        return MakeStmt(StmtKind::kHalt, pos);
    }
    if (word == "nothing" && !AtOperator("=", 1) && !AtOperator("(", 1)) {
        Take();
        return MakeStmt(StmtKind::kGlobal, pos);  // declares no name: nothing to run
    }
    if (word == "delete" && !AtOperator("(", 1) && !AtOperator("=", 1)) {
        Take();
        auto stmt = MakeStmt(StmtKind::kDelete, pos);
        const Pos at = Here();
        stmt->target = Primary();
        // The same inward walk as in Target, but the outermost node must be a chunk as well:
        // `delete char 1 of x` passes, while `delete x` is refused.
        const Expr* inner = stmt->target.get();
        while (inner->kind == ExprKind::kChunk) {
            inner = inner->args[2].get();
        }
        if (stmt->target->kind != ExprKind::kChunk || inner->kind != ExprKind::kVariable) {
            throw ScriptError(at,
                              "delete needs a chunk of a variable (char, word, item, line ... "
                              "of a variable)");
        }
        return stmt;
    }
    if (word == "do" && !AtOperator("(", 1) && !AtOperator("=", 1) && !AtLineEnd()) {
        Take();
        if (AtLineEnd()) {
            Fail("the text to run after do");
        }
        auto stmt = MakeStmt(StmtKind::kDo, pos);
        stmt->expr = Expression();
        return stmt;
    }
    // An open block or if takes these words itself, so one that arrives here has nothing to close
    // or continue.
    if (word == "end" || word == "else" || word == "otherwise") {
        throw ScriptError(pos, "\"" + std::string(first.text) + "\" without a matching " +
                                   (word == "else"        ? "if"
                                    : word == "otherwise" ? "case"
                                                          : "on, repeat, case or if"));
    }
    // Statement handles these words at the start of a statement, so here they come after something
    // on the same line, such as then or else.
    if (word == "repeat" || word == "if" || word == "case") {
        throw ScriptError(pos, "\"" + std::string(first.text) + "\" cannot follow a one-line if");
    }
    if (OneOf(word, kHostCommands) || OneOf(word, kHostWords)) {
        HostConstruct(pos, "\"" + std::string(first.text) + "\"");
    }
    if (IsReservedWord(word)) {
        Value ignored;
        // Constant only picks the message: `true = 1` is told that true is a constant, while `then
        // = 1` gets the general one.
        if (Constant(word, ignored) && AtOperator("=", 1)) {
            throw ScriptError(
                pos, "\"" + std::string(first.text) + "\" is a constant and cannot be set");
        }
        Fail("a statement");
    }
    // The first "=" after the name assigns and the rest of the line is one expression: in `a = b =
    // c` the target is a and the value is `b = c`.
    if (AtOperator("=", 1)) {
        auto stmt = MakeStmt(StmtKind::kAssign, pos);
        auto target = MakeExpr(ExprKind::kVariable, pos);
        target->name = std::string(Take().text);
        stmt->target = std::move(target);
        Take();
        stmt->expr = Expression();
        return stmt;
    }
    auto stmt = MakeStmt(StmtKind::kCall, pos);
    // The whole line is read as an expression and its root is checked, so `f(1)` is a statement,
    // while `f(1) + 2` has an operator at the root and is refused.
    if (AtOperator("(", 1)) {
        stmt->expr = Expression();
        if (stmt->expr->kind != ExprKind::kCall) {
            throw ScriptError(pos, "a value on its own is not a statement (use put to show it)");
        }
        return stmt;
    }
    // The command form: a handler name, then its arguments without parentheses.
    auto call = MakeExpr(ExprKind::kCall, pos);
    call->name = std::string(Take().text);
    if (!AtLineEnd() && !AtKeyword("else")) {
        call->args.push_back(Expression());
        while (AtOperator(",")) {
            Take();
            // Tested before the next argument is read, so a call can hold exactly
            // kMaxComputedEntries arguments but not one more.
            if (call->args.size() >= kMaxComputedEntries) {
                throw ScriptError(Here(), "a call takes at most " +
                                              std::to_string(kMaxComputedEntries) + " arguments");
            }
            call->args.push_back(Expression());
        }
    }
    stmt->expr = Checked(std::move(call));
    return stmt;
}

StmtPtr Parser::Repeat() {
    const Token repeat = Take();
    const Pos pos = PosOf(repeat);
    StmtPtr stmt;
    try {
        stmt = RepeatHeader(pos);
    } catch (const ScriptError& error) {
        // The loop's body is still read, so that "end repeat" closes it.
        if (!RecoverOpener(error, "")) {
            throw;
        }
        // The header's own node was lost with the exception. This one has no condition and serves
        // to hold the body while the rest is read.
        stmt = MakeStmt(StmtKind::kRepeatWhile, pos);
    }
    // Raised for the body alone. A loop inside a loop brings it to 2 and back to 1, so the outer
    // body still accepts exit repeat after the inner loop ends.
    ++loopDepth_;
    // Block stops at `end` without taking it. The lines below take it, so a wrong closer such as
    // `end if` fails at ExpectKeyword.
    stmt->body = Block([this] { return AtKeyword("end"); }, "repeat", "end repeat", pos.line);
    --loopDepth_;
    Take();  // end
    ExpectKeyword("repeat");
    ExpectLineEnd();
    return stmt;
}

// `repeat with i = 10 down to 1` gives target i, expr 10, down true and limit 1; `repeat with x in
// y` gives target x and expr y; `repeat while c` sets expr alone. The line end is taken too, so
// the body can start at once.
StmtPtr Parser::RepeatHeader(Pos pos) {
    StmtPtr stmt;
    if (AtKeyword("with")) {
        Take();
        // Built ahead of the statement, because only the word after the name tells kRepeatIn from
        // kRepeatWith.
        auto target = MakeExpr(ExprKind::kVariable, Here());
        target->name = NewName("a variable name");
        if (AtKeyword("in")) {
            Take();
            stmt = MakeStmt(StmtKind::kRepeatIn, pos);
            stmt->expr = Expression();
        } else {
            stmt = MakeStmt(StmtKind::kRepeatWith, pos);
            ExpectOperator("=");
            stmt->expr = Expression();
            if (AtKeyword("down")) {
                Take();
                stmt->down = true;
            }
            ExpectKeyword("to");
            stmt->limit = Expression();
        }
        stmt->target = std::move(target);
    } else if (AtKeyword("while")) {
        Take();
        stmt = MakeStmt(StmtKind::kRepeatWhile, pos);
        stmt->expr = Expression();
    } else {
        Fail("\"with\" or \"while\" after repeat");
    }
    ExpectLineEnd();
    return stmt;
}

// Reads one if and, by calling itself, the else-if chain after it. multiLine is an output: true
// means that an `end if` has been taken, by this if or by one further down the chain, so the
// caller must not expect another.
StmtPtr Parser::IfChain(bool& multiLine) {
    const Token ifToken = Take();
    const int line = ifToken.line;
    auto stmt = MakeStmt(StmtKind::kIf, PosOf(ifToken));
    bool recovered = false;
    try {
        stmt->expr = Expression();
        ExpectKeyword("then");
    } catch (const ScriptError& error) {
        // A bad condition of a multi-line if: its block is still read, so
        // that its "end if" closes it and its errors are reported too.
        if (!RecoverOpener(error, "then")) {
            throw;
        }
        recovered = true;
    }
    if (!recovered && !AtLineEnd()) {
        // One line: if ... then STATEMENT [else STATEMENT], the else also
        // on the next line.
        stmt->body.push_back(SimpleStatement());
        if (AtKeyword("else")) {
            Take();
            stmt->More().elseBody.push_back(SimpleStatement());
        } else if (ElseOnNextLine()) {
            while (Peek().kind == TokenKind::kNewline) {
                Take();
            }
            Take();  // else
            if (AtKeyword("if")) {
                // The inner call has already taken its line end, or its `end if`, so this path
                // returns without ExpectLineEnd and passes the inner answer on.
                bool chainMultiLine = false;
                stmt->More().elseBody.push_back(IfChain(chainMultiLine));
                multiLine = chainMultiLine;
                return stmt;
            }
            stmt->More().elseBody.push_back(SimpleStatement());
        }
        ExpectLineEnd();
        multiLine = false;
        return stmt;
    }
    multiLine = true;
    // After a recovered error the tokens are expected to stand where the body can begin, as Repeat
    // and Case also assume, so no line end is asked for.
    if (!recovered) {
        ExpectLineEnd();
    }
    // The then-part stops at else or end, but the else-part below stops at end alone, so a second
    // else is not taken as another branch.
    stmt->body =
        Block([this] { return AtKeyword("else") || AtKeyword("end"); }, "if", "end if", line, true);
    if (AtKeyword("else")) {
        Take();
        if (AtKeyword("if")) {
            // else if ...: a multi-line chain shares this if's "end if".
            bool chainClosed = false;
            stmt->More().elseBody.push_back(IfChain(chainClosed));
            // If the chain ended in a one-line if, as in `else if b then put 1`, no `end if` was
            // taken. Lines that follow still join this else-part, and the `end if` is read below.
            if (chainClosed) {
                return stmt;
            }
        } else if (!AtLineEnd()) {
            // `else put 1` does not finish a multi-line if: the statements on the next lines are
            // appended after it in the same elseBody.
            stmt->More().elseBody.push_back(SimpleStatement());
            ExpectLineEnd();
        } else {
            ExpectLineEnd();
        }
        for (StmtPtr& more : Block([this] { return AtKeyword("end"); }, "if", "end if", line)) {
            stmt->More().elseBody.push_back(std::move(more));
        }
    }
    Take();  // end
    ExpectKeyword("if");
    ExpectLineEnd();
    return stmt;
}

// An "else STATEMENT" or "else if" line right after a one-line if belongs to
// it, unless an else there closes the then-branch of a multi-line if.
bool Parser::ElseOnNextLine() {
    if (elseClosesBlock_ || Peek().kind != TokenKind::kNewline) {
        return false;
    }
    std::size_t i = 0;
    while (Peek(i).kind == TokenKind::kNewline) {
        ++i;
    }
    if (!AtKeyword("else", i)) {
        return false;
    }
    // An else alone on its line is not claimed, since the one-line form needs its statement on
    // that line. With two newlines before else, i is 2 and the token looked at is number 3.
    const TokenKind after = Peek(i + 1).kind;
    return after != TokenKind::kNewline && after != TokenKind::kEnd;
}

// A case label line holds a ":" outside brackets and parentheses.
bool Parser::LineHasLabelColon() {
    // Only peeks and takes nothing. In `1, 2: put x` the colon is met at depth 0 and marks a
    // label; in `put [1: 2]` it is met at depth 1 and does not.
    int depth = 0;
    for (std::size_t i = 0;; ++i) {
        const Token& token = Peek(i);
        if (token.kind == TokenKind::kNewline || token.kind == TokenKind::kEnd ||
            token.kind == TokenKind::kError) {
            return false;
        }
        if (token.kind != TokenKind::kOperator) {
            continue;
        }
        if (token.text == "[" || token.text == "(") {
            ++depth;
        } else if (token.text == "]" || token.text == ")") {
            --depth;
        } else if (token.text == ":" && depth == 0) {
            return true;
        }
    }
}

// Labels and plain statements share the body, so the lines are sorted here. After `1, 2: put a`, a
// following line `put b` joins the same branch, which then has two labels and two statements.
StmtPtr Parser::Case() {
    const Token caseToken = Take();
    const int line = caseToken.line;
    auto stmt = MakeStmt(StmtKind::kCase, PosOf(caseToken));
    try {
        stmt->expr = Expression();
        ExpectKeyword("of");
        ExpectLineEnd();
    } catch (const ScriptError& error) {
        if (!RecoverOpener(error, "")) {
            throw;
        }
    }
    const NestingGuard guard(*this);
    bool sawOtherwise = false;
    for (;;) {
        while (Peek().kind == TokenKind::kNewline) {
            Take();
        }
        // The text ended inside the case. The message and line must be set before the throw,
        // because Session reads them from the parser to report the open block or to wait for more
        // typed lines.
        if (Peek().kind == TokenKind::kEnd) {
            openBlock_ = "\"case\" on line " + std::to_string(line) + " has no \"end case\"";
            openBlockLine_ = line;
            throw Incomplete{};
        }
        if (AtKeyword("end")) {
            break;
        }
        const bool otherwise = AtKeyword("otherwise");
        if (otherwise || LineHasLabelColon()) {
            // otherwise has to come last: a label after it, or a second otherwise, is an error. It
            // is thrown outside the try below, so it ends the whole case.
            if (sawOtherwise) {
                throw ScriptError(Here(), "syntax error: a case branch after \"otherwise\"");
            }
            CaseBranch branch;
            if (otherwise) {
                Take();
                sawOtherwise = true;
                if (AtOperator(":")) {
                    Take();
                }
            } else {
                for (;;) {
                    branch.labels.push_back(Expression());
                    if (!AtOperator(",")) {
                        break;
                    }
                    Take();
                }
                ExpectOperator(":");
            }
            // The rest of the label line may be empty; the branch is stored all the same, and
            // later lines are added to it through back().
            if (!AtLineEnd()) {
                branch.body.push_back(SimpleStatement());
            }
            ExpectLineEnd();
            stmt->More().branches.push_back(std::move(branch));
            continue;
        }
        try {
            // A statement before the first label has no branch to join. Failing inside the try
            // lets the error be recorded and the line skipped, so the lines after it are still
            // read.
            if (stmt->Branches().empty()) {
                Fail("a case label (\"value:\") or \"otherwise\"");
            }
            stmt->More().branches.back().body.push_back(Statement());
        } catch (const ScriptError& error) {
            // The error in hand counts as well: if kMaxErrors were 10, the tenth would be thrown
            // on instead of recorded.
            if (fatal_ || errors_.size() + 1 >= kMaxErrors) {
                throw;
            }
            Record(error);
            SkipLine();
        }
    }
    Take();  // end
    ExpectKeyword("case");
    ExpectLineEnd();
    return stmt;
}

}  // namespace ferrodex::runner
