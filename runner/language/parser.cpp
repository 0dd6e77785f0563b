// A recursive-descent parser over the tokens of one script. Precedence, from
// the tightest: unary - and not; * / mod; + -; & &&; comparisons, contains
// and starts; and; or. Chunk expressions take a value after "of".
#include "runner/language/parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace ferrodex::runner {
namespace {

constexpr std::array<std::string_view, 48> kReserved = {
    "set",      "put",    "to",    "repeat",    "with",  "while", "down",   "end",
    "if",       "then",   "else",  "exit",      "not",   "and",   "or",     "mod",
    "the",      "xtra",   "void",  "true",      "false", "quote", "return", "empty",
    "space",    "tab",    "on",    "global",    "next",  "case",  "of",     "otherwise",
    "in",       "into",   "after", "before",    "char",  "word",  "item",   "line",
    "contains", "starts", "halt",  "backspace", "enter", "field", "sprite", "member"};

// Words that name what the authoring host has and this command has not.
constexpr std::array<std::string_view, 12> kHostWords = {"field",   "sprite",   "member", "cast",
                                                         "castlib", "window",   "menu",   "sound",
                                                         "stage",   "menuitem", "cursor", "movie"};
constexpr std::array<std::string_view, 9> kHostCommands = {
    "go", "updatestage", "puppetsprite", "tell", "play", "beep", "alert", "open", "close"};
constexpr std::array<std::string_view, 19> kHostProperties = {
    "mouseh",  "mousev",  "mousedown", "mouseup",    "stage",      "frame",     "key",
    "keycode", "clickon", "rollover",  "stagecolor", "moviename",  "moviepath", "colordepth",
    "timer",   "date",    "time",      "selection",  "commanddown"};

bool OneOf(std::string_view lowered, const auto& words) {
    return std::find(std::begin(words), std::end(words), lowered) != std::end(words);
}

ExprPtr MakeExpr(ExprKind kind, Pos pos) {
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->pos = pos;
    return expr;
}

ExprPtr MakeLiteral(Value value, Pos pos) {
    auto expr = MakeExpr(ExprKind::kLiteral, pos);
    expr->literal = std::move(value);
    return expr;
}

StmtPtr MakeStmt(StmtKind kind, Pos pos) {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = kind;
    stmt->pos = pos;
    return stmt;
}

Pos PosOf(const Token& token) {
    return {token.line, token.column};
}

std::string Describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::kName:
        case TokenKind::kInteger:
        case TokenKind::kFloat:
        case TokenKind::kOperator:
            return "\"" + std::string(token.text) + "\"";
        case TokenKind::kString:
            return "a string";
        case TokenKind::kSymbol:
            return "#" + std::string(token.text);
        case TokenKind::kNewline:
        case TokenKind::kEnd:
            return "the end of the line";
        case TokenKind::kError:
            return token.message;
    }
    return "?";
}

// The constant a reserved word stands for, if it is one.
bool Constant(const std::string& lowered, Value& out) {
    static const std::pair<const char*, const char*> kTexts[] = {
        {"quote", "\""}, {"return", "\r"},  {"empty", ""},       {"space", " "},
        {"tab", "\t"},   {"enter", "\x03"}, {"backspace", "\b"},
    };
    if (lowered == "void") {
        out = Void{};
        return true;
    }
    if (lowered == "true" || lowered == "false") {
        out = std::int32_t{lowered == "true" ? 1 : 0};
        return true;
    }
    for (const auto& [word, text] : kTexts) {
        if (lowered == word) {
            out = MakeText(text);
            return true;
        }
    }
    return false;
}

bool ChunkWord(const std::string& lowered, ChunkType& type) {
    static const std::pair<const char*, ChunkType> kTypes[] = {
        {"char", ChunkType::kChar},  {"word", ChunkType::kWord},  {"item", ChunkType::kItem},
        {"line", ChunkType::kLine},  {"chars", ChunkType::kChar}, {"words", ChunkType::kWord},
        {"items", ChunkType::kItem}, {"lines", ChunkType::kLine},
    };
    for (const auto& [word, chunk] : kTypes) {
        if (lowered == word) {
            type = chunk;
            return true;
        }
    }
    return false;
}

// The literal's value if it is at most `limit`.
bool ParseDecimal(std::string_view digits, std::uint64_t limit, std::uint64_t& out) {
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

[[noreturn]] void HugeInteger(const Token& token, bool negative, Pos pos) {
    const std::string shown = (negative ? "-" : "") + std::string(token.text);
    throw ScriptError(pos, "integer " + shown +
                               " is out of range (-2147483648 to 2147483647, the "
                               "maxInteger); write " +
                               shown + ".0 for a float");
}

}  // namespace

const char* BinaryOpText(BinaryOp op) {
    static constexpr const char* kTexts[] = {"*",  "/",   "mod", "+",        "-",     "&",
                                             "&&", "=",   "<>",  "<",        "<=",    ">",
                                             ">=", "and", "or",  "contains", "starts"};
    return kTexts[static_cast<int>(op)];
}

namespace {

template <class T>
const std::vector<T>& EmptyVector() {
    static const std::vector<T> empty;
    return empty;
}

}  // namespace

const std::vector<StmtPtr>& Stmt::ElseBody() const {
    return more ? more->elseBody : EmptyVector<StmtPtr>();
}

const std::vector<CaseBranch>& Stmt::Branches() const {
    return more ? more->branches : EmptyVector<CaseBranch>();
}

const std::vector<std::string>& Stmt::Names() const {
    return more ? more->names : EmptyVector<std::string>();
}

const char* ChunkTypeName(ChunkType type) {
    static constexpr const char* kNames[] = {"char", "word", "item", "line"};
    return kNames[static_cast<int>(type)];
}

bool IsReservedWord(const std::string& lowered) {
    return OneOf(lowered, kReserved);
}

std::vector<std::string> Keywords() {
    std::vector<std::string> words;
    for (auto word = kReserved.begin(); word != kReserved.end() - 3; ++word) {
        words.emplace_back(*word);
    }
    return words;
}

Parser::Parser(std::shared_ptr<const SourceUnit> unit)
    : unit_(std::move(unit)), lexer_(unit_->text, unit_->firstLine) {}

const Token& Parser::Peek(std::size_t ahead) {
    while (ahead_.size() <= ahead) {
        if (!ahead_.empty() && ahead_.back().kind == TokenKind::kEnd) {
            return ahead_.back();
        }
        ahead_.push_back(lexer_.Next());
    }
    return ahead_[ahead];
}

Token Parser::Take() {
    CheckWalkInterrupt();  // value() of a long text is a walk of one statement
    Peek();
    Token token = std::move(ahead_.front());
    if (token.kind != TokenKind::kEnd) {
        ahead_.pop_front();
    } else {
        ahead_.front() = token;
    }
    return token;
}

bool Parser::AtKeyword(std::string_view word, std::size_t ahead) {
    const Token& token = Peek(ahead);
    return token.kind == TokenKind::kName && EqualIgnoringCase(token.text, word);
}

bool Parser::AtOperator(std::string_view op, std::size_t ahead) {
    const Token& token = Peek(ahead);
    return token.kind == TokenKind::kOperator && token.text == op;
}

bool Parser::AtLineEnd() {
    const TokenKind kind = Peek().kind;
    return kind == TokenKind::kNewline || kind == TokenKind::kEnd;
}

Pos Parser::Here() {
    return PosOf(Peek());
}

void Parser::Fail(const std::string& expected) {
    const Token& token = Peek();
    if (token.kind == TokenKind::kError) {
        throw ScriptError(PosOf(token), token.message);
    }
    throw ScriptError(PosOf(token),
                      "syntax error: expected " + expected + " but found " + Describe(token));
}

void Parser::HostConstruct(Pos pos, const std::string& construct) {
    throw ScriptError(pos, construct +
                               " is not part of this message window (it has no score, cast, "
                               "sprites or windows)");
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

void Parser::ExpectToOrEquals() {
    if (AtKeyword("to")) {
        Take();
    } else {
        ExpectOperator("=");
    }
}

void Parser::ExpectLineEnd() {
    if (!AtLineEnd()) {
        Fail("the end of the line");
    }
    if (Peek().kind == TokenKind::kNewline) {
        Take();
    }
}

void Parser::SkipLine() {
    while (!AtLineEnd()) {
        Take();
    }
    if (Peek().kind == TokenKind::kNewline) {
        Take();
    }
}

void Parser::Record(const ScriptError& error) {
    errors_.push_back(error);
    errors_.back().SetUnitIfNone(unit_);
}

Parser::Result Parser::Parse(Program& out) {
    out.unit = unit_;
    try {
        for (;;) {
            while (Peek().kind == TokenKind::kNewline) {
                Take();
            }
            if (Peek().kind == TokenKind::kEnd || errors_.size() >= kMaxErrors) {
                break;
            }
            try {
                if (AtKeyword("on")) {
                    out.handlers.push_back(HandlerDefinition());
                } else {
                    out.main.push_back(Statement());
                }
            } catch (const ScriptError& error) {
                Record(error);
                if (fatal_) {
                    break;
                }
                nesting_ = 0;
                loopDepth_ = 0;
                inHandler_ = false;
                if (!AtKeyword("on")) {
                    SkipLine();
                }
            }
        }
    } catch (const Incomplete&) {
        if (errors_.empty()) {
            return Result::kIncomplete;
        }
    }
    return errors_.empty() ? Result::kComplete : Result::kErrors;
}

std::string Parser::NewName(const char* what) {
    const Token& token = Peek();
    if (token.kind != TokenKind::kName) {
        Fail(what);
    }
    const std::string lowered = LowerAscii(token.text);
    if (IsReservedWord(lowered)) {
        throw ScriptError(PosOf(token),
                          "\"" + std::string(token.text) +
                              "\" is a reserved word and cannot name a " +
                              (std::string(what) == "a handler name" ? "handler" : "variable"));
    }
    return std::string(Take().text);
}

std::shared_ptr<Handler> Parser::HandlerDefinition() {
    const Token on = Take();
    if (inHandler_) {
        throw ScriptError(PosOf(on), "\"on\" inside a handler: end the handler first");
    }
    auto handler = std::make_shared<Handler>();
    handler->unit = unit_;
    handler->pos = Here();
    handler->name = NewName("a handler name");
    const bool parenthesized = AtOperator("(");
    if (parenthesized) {
        Take();
    }
    if (!AtLineEnd() && !(parenthesized && AtOperator(")"))) {
        for (;;) {
            const Pos at = Here();
            std::string param = NewName("a parameter name");
            for (const std::string& seen : handler->params) {
                if (EqualIgnoringCase(seen, param)) {
                    throw ScriptError(at, "parameter \"" + param + "\" is named twice");
                }
            }
            handler->params.push_back(std::move(param));
            if (!AtOperator(",")) {
                break;
            }
            Take();
        }
    }
    if (parenthesized) {
        ExpectOperator(")");
    }
    ExpectLineEnd();
    inHandler_ = true;
    const std::string name = handler->name;
    handler->body = Block(
        [this] {
            return AtKeyword("end") &&
                   !(AtKeyword("if", 1) || AtKeyword("repeat", 1) || AtKeyword("case", 1));
        },
        "on " + name, "end", on.line);
    Take();  // end
    if (!AtLineEnd()) {
        const Token closer = Take();
        if (closer.kind != TokenKind::kName || !EqualIgnoringCase(closer.text, name)) {
            inHandler_ = false;
            throw ScriptError(PosOf(closer), "syntax error: \"end " + std::string(closer.text) +
                                                 "\" does not close handler \"" + name + "\"");
        }
    }
    inHandler_ = false;
    ExpectLineEnd();
    return handler;
}

std::vector<StmtPtr> Parser::Block(const std::function<bool()>& stop, const std::string& opener,
                                   const std::string& closer, int openerLine) {
    const NestingGuard guard(*this);
    std::vector<StmtPtr> body;
    for (;;) {
        while (Peek().kind == TokenKind::kNewline) {
            Take();
        }
        if (Peek().kind == TokenKind::kEnd) {
            openBlock_ = "\"" + opener + "\" on line " + std::to_string(openerLine) + " has no \"" +
                         closer + "\"";
            openBlockLine_ = openerLine;
            throw Incomplete{};
        }
        if (stop()) {
            return body;
        }
        if (AtKeyword("on") && inHandler_) {
            // A handler left open: report it where it began.
            throw ScriptError({openerLine, 1}, "syntax error: \"" + opener + "\" on line " +
                                                   std::to_string(openerLine) + " has no \"" +
                                                   closer + "\" before the next handler");
        }
        try {
            body.push_back(Statement());
        } catch (const ScriptError& error) {
            if (fatal_ || errors_.size() + 1 >= kMaxErrors) {
                throw;
            }
            Record(error);
            SkipLine();
        }
    }
}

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

ExprPtr Parser::Target(const Token& put) {
    const Pos pos = Here();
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

StmtPtr Parser::SimpleStatement() {
    const Token& first = Peek();
    const Pos pos = PosOf(first);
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
    if (word == "set" || (word == "the" && !AtKeyword("number", 1))) {
        const bool viaSet = word == "set";
        if (viaSet) {
            Take();
        }
        if (AtKeyword("the")) {
            const Pos at = Here();
            Take();
            if (!AtKeyword("itemDelimiter")) {
                if (Peek().kind == TokenKind::kName) {
                    HostConstruct(at, "the " + std::string(Peek().text));
                }
                Fail("a property name after \"the\"");
            }
            Take();
            auto stmt = MakeStmt(StmtKind::kSetProperty, pos);
            stmt->op = static_cast<int>(Property::kItemDelimiter);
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
        if (!AtLineEnd() && !AtKeyword("else")) {
            stmt->expr = Expression();
        }
        return stmt;
    }
    if (word == "exit" || word == "next") {
        Take();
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
    if (word == "end" || word == "else" || word == "otherwise") {
        throw ScriptError(pos, "\"" + std::string(first.text) + "\" without a matching " +
                                   (word == "else"        ? "if"
                                    : word == "otherwise" ? "case"
                                                          : "on, repeat, case or if"));
    }
    if (word == "repeat" || word == "if" || word == "case") {
        throw ScriptError(pos, "\"" + std::string(first.text) + "\" cannot follow a one-line if");
    }
    if (OneOf(word, kHostCommands) || OneOf(word, kHostWords)) {
        HostConstruct(pos, "\"" + std::string(first.text) + "\"");
    }
    if (IsReservedWord(word)) {
        Value ignored;
        if (Constant(word, ignored) && AtOperator("=", 1)) {
            throw ScriptError(
                pos, "\"" + std::string(first.text) + "\" is a constant and cannot be set");
        }
        Fail("a statement");
    }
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
    if (AtKeyword("with")) {
        Take();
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
    ++loopDepth_;
    stmt->body = Block([this] { return AtKeyword("end"); }, "repeat", "end repeat", pos.line);
    --loopDepth_;
    Take();  // end
    ExpectKeyword("repeat");
    ExpectLineEnd();
    return stmt;
}

StmtPtr Parser::IfChain(bool& multiLine) {
    const Token ifToken = Take();
    const int line = ifToken.line;
    auto stmt = MakeStmt(StmtKind::kIf, PosOf(ifToken));
    stmt->expr = Expression();
    ExpectKeyword("then");
    if (!AtLineEnd()) {
        // One line: if ... then STATEMENT [else STATEMENT]
        stmt->body.push_back(SimpleStatement());
        if (AtKeyword("else")) {
            Take();
            stmt->More().elseBody.push_back(SimpleStatement());
        }
        ExpectLineEnd();
        multiLine = false;
        return stmt;
    }
    multiLine = true;
    ExpectLineEnd();
    stmt->body =
        Block([this] { return AtKeyword("else") || AtKeyword("end"); }, "if", "end if", line);
    if (AtKeyword("else")) {
        Take();
        if (AtKeyword("if")) {
            // else if ...: a multi-line chain shares this if's "end if".
            bool chainClosed = false;
            stmt->More().elseBody.push_back(IfChain(chainClosed));
            if (chainClosed) {
                return stmt;
            }
        } else if (!AtLineEnd()) {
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

// A case label line holds a ":" outside brackets and parentheses.
bool Parser::LineHasLabelColon() {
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

StmtPtr Parser::Case() {
    const Token caseToken = Take();
    const int line = caseToken.line;
    auto stmt = MakeStmt(StmtKind::kCase, PosOf(caseToken));
    stmt->expr = Expression();
    ExpectKeyword("of");
    ExpectLineEnd();
    const NestingGuard guard(*this);
    bool sawOtherwise = false;
    for (;;) {
        while (Peek().kind == TokenKind::kNewline) {
            Take();
        }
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
            if (!AtLineEnd()) {
                branch.body.push_back(SimpleStatement());
            }
            ExpectLineEnd();
            stmt->More().branches.push_back(std::move(branch));
            continue;
        }
        try {
            if (stmt->Branches().empty()) {
                Fail("a case label (\"value:\") or \"otherwise\"");
            }
            stmt->More().branches.back().body.push_back(Statement());
        } catch (const ScriptError& error) {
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

namespace ferrodex::runner {

ExprPtr Parser::ParseExpressionText(std::string_view text) {
    auto unit = std::make_shared<SourceUnit>();
    unit->name = "value()";
    unit->text = std::string(text);
    Parser parser(unit);
    try {
        while (parser.Peek().kind == TokenKind::kNewline) {
            parser.Take();
        }
        ExprPtr expr = parser.Expression();
        while (parser.Peek().kind == TokenKind::kNewline) {
            parser.Take();
        }
        if (parser.Peek().kind != TokenKind::kEnd) {
            return nullptr;
        }
        return expr;
    } catch (const ScriptError&) {
        return nullptr;
    }
}

ExprPtr Parser::Expression() {
    const NestingGuard guard(*this);
    return Or();
}

ExprPtr Parser::Checked(ExprPtr expr) const {
    int deepest = 0;
    for (const ExprPtr& arg : expr->args) {
        if (arg) {
            deepest = std::max(deepest, arg->depth);
        }
    }
    expr->depth = deepest + 1;
    if (expr->depth > kMaxNesting) {
        fatal_ = true;
        throw ScriptError(expr->pos, "expression nested too deeply (more than " +
                                         std::to_string(kMaxNesting) + " levels)");
    }
    return expr;
}

Parser::NestingGuard::NestingGuard(Parser& parser) : parser_(parser) {
    if (++parser_.nesting_ > kMaxNesting) {
        --parser_.nesting_;
        parser_.fatal_ = true;
        throw ScriptError(parser_.Here(), "nested too deeply (more than " +
                                              std::to_string(kMaxNesting) + " levels)");
    }
}

Parser::NestingGuard::~NestingGuard() {
    --parser_.nesting_;
}

namespace {

ExprPtr Binary(BinaryOp op, Pos pos, ExprPtr left, ExprPtr right) {
    auto expr = MakeExpr(ExprKind::kBinary, pos);
    expr->op = static_cast<int>(op);
    expr->args.push_back(std::move(left));
    expr->args.push_back(std::move(right));
    return expr;
}

}  // namespace

ExprPtr Parser::Or() {
    ExprPtr left = And();
    while (AtKeyword("or")) {
        const Pos pos = PosOf(Take());
        left = Checked(Binary(BinaryOp::kOr, pos, std::move(left), And()));
    }
    return left;
}

ExprPtr Parser::And() {
    ExprPtr left = Comparison();
    while (AtKeyword("and")) {
        const Pos pos = PosOf(Take());
        left = Checked(Binary(BinaryOp::kAnd, pos, std::move(left), Comparison()));
    }
    return left;
}

ExprPtr Parser::Comparison() {
    static constexpr std::pair<const char*, BinaryOp> kOps[] = {
        {"=", BinaryOp::kEq},  {"<>", BinaryOp::kNe}, {"<", BinaryOp::kLt},
        {"<=", BinaryOp::kLe}, {">", BinaryOp::kGt},  {">=", BinaryOp::kGe}};
    ExprPtr left = Concatenation();
    for (;;) {
        BinaryOp op{};
        bool found = false;
        for (const auto& [text, which] : kOps) {
            if (AtOperator(text)) {
                op = which;
                found = true;
            }
        }
        if (AtKeyword("contains") || AtKeyword("starts")) {
            op = AtKeyword("contains") ? BinaryOp::kContains : BinaryOp::kStarts;
            found = true;
        }
        if (!found) {
            return left;
        }
        const Pos pos = PosOf(Take());
        left = Checked(Binary(op, pos, std::move(left), Concatenation()));
    }
}

ExprPtr Parser::Concatenation() {
    ExprPtr left = Sum();
    while (AtOperator("&") || AtOperator("&&")) {
        const bool spaced = Peek().text == "&&";
        const Pos pos = PosOf(Take());
        left = Checked(Binary(spaced ? BinaryOp::kConcatSpace : BinaryOp::kConcat, pos,
                              std::move(left), Sum()));
    }
    return left;
}

ExprPtr Parser::Sum() {
    ExprPtr left = Product();
    while (AtOperator("+") || AtOperator("-")) {
        const bool plus = Peek().text == "+";
        const Pos pos = PosOf(Take());
        left = Checked(
            Binary(plus ? BinaryOp::kAdd : BinaryOp::kSub, pos, std::move(left), Product()));
    }
    return left;
}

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
        const Pos pos = PosOf(Take());
        left = Checked(Binary(op, pos, std::move(left), Unary()));
    }
}

ExprPtr Parser::Unary() {
    const NestingGuard guard(*this);
    if (AtOperator("-")) {
        const Pos pos = PosOf(Take());
        // -2147483648 is written as a negated literal that alone would not fit.
        if (Peek().kind == TokenKind::kInteger) {
            std::uint64_t value = 0;
            if (!ParseDecimal(Peek().text, 2147483648u, value)) {
                HugeInteger(Peek(), true, pos);
            }
            if (value == 2147483648u) {
                Take();
                return MakeLiteral(std::numeric_limits<std::int32_t>::min(), pos);
            }
        }
        auto expr = MakeExpr(ExprKind::kUnary, pos);
        expr->op = static_cast<int>(UnaryOp::kNegate);
        expr->args.push_back(Unary());
        return Checked(std::move(expr));
    }
    if (AtKeyword("not")) {
        auto expr = MakeExpr(ExprKind::kUnary, PosOf(Take()));
        expr->op = static_cast<int>(UnaryOp::kNot);
        expr->args.push_back(Unary());
        return Checked(std::move(expr));
    }
    return Primary();
}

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
        if (args.size() >= kMaxComputedEntries) {
            throw ScriptError(Here(), "a call takes at most " +
                                          std::to_string(kMaxComputedEntries) + " arguments");
        }
        args.push_back(Expression());
    }
    ExpectOperator(")");
    return args;
}

ExprPtr Parser::ListLiteral() {
    const Pos pos = PosOf(Take());  // [
    if (AtOperator(":") && AtOperator("]", 1)) {
        Take();
        Take();
        return MakeExpr(ExprKind::kPropList, pos);
    }
    if (AtOperator("]")) {
        Take();
        return MakeExpr(ExprKind::kList, pos);
    }
    ExprPtr first = Expression();
    const bool propList = AtOperator(":");
    auto list = MakeExpr(propList ? ExprKind::kPropList : ExprKind::kList, pos);
    // A list of constants, the common table in a script, is kept as the
    // values themselves rather than as a node for each entry.
    auto constants = std::make_shared<List>(propList);
    bool constant = true;
    const auto add = [&](ExprPtr entry, bool isProp) {
        if (constant && entry->kind == ExprKind::kLiteral) {
            (isProp ? constants->props : constants->values).push_back(std::move(entry->literal));
            return;
        }
        if (constant) {
            // Back to a node for each entry, in order.
            constant = false;
            for (std::size_t i = 0; i < constants->values.size(); ++i) {
                if (propList) {
                    list->args.push_back(MakeLiteral(std::move(constants->props[i]), pos));
                }
                list->args.push_back(MakeLiteral(std::move(constants->values[i]), pos));
            }
            if (propList && constants->props.size() > constants->values.size()) {
                list->args.push_back(MakeLiteral(std::move(constants->props.back()), pos));
            }
        }
        if (list->args.size() >= kMaxComputedEntries) {
            throw ScriptError(entry->pos, "a list written out holds at most " +
                                              std::to_string(kMaxComputedEntries) +
                                              " computed entries");
        }
        list->args.push_back(std::move(entry));
    };
    add(std::move(first), propList);
    for (;;) {
        if (propList) {
            ExpectOperator(":");
            add(Expression(), false);
        }
        if (!AtOperator(",")) {
            break;
        }
        Take();
        add(Expression(), propList);
    }
    ExpectOperator("]");
    if (constant) {
        list->literal = std::move(constants);
        return list;
    }
    return Checked(std::move(list));
}

ExprPtr Parser::Chunk(Pos pos, ChunkType type) {
    const NestingGuard guard(*this);
    auto expr = MakeExpr(ExprKind::kChunk, pos);
    expr->op = static_cast<int>(type);
    expr->args.push_back(Sum());
    if (AtKeyword("to")) {
        Take();
        expr->args.push_back(Sum());
    } else {
        expr->args.push_back(nullptr);
    }
    ExpectKeyword("of");
    expr->args.push_back(Primary());
    return Checked(std::move(expr));
}

ExprPtr Parser::The(Pos pos) {
    static const std::pair<const char*, Property> kProperties[] = {
        {"maxinteger", Property::kMaxInteger},
        {"milliseconds", Property::kMilliseconds},
        {"ticks", Property::kTicks},
        {"platform", Property::kPlatform},
        {"itemdelimiter", Property::kItemDelimiter}};
    if (Peek().kind != TokenKind::kName) {
        Fail("a property name after \"the\"");
    }
    const std::string word = LowerAscii(Peek().text);
    for (const auto& [name, property] : kProperties) {
        if (word == name) {
            Take();
            auto expr = MakeExpr(ExprKind::kProperty, pos);
            expr->op = static_cast<int>(property);
            return expr;
        }
    }
    if (word == "number" || word == "last") {
        Take();
        if (word == "number") {
            ExpectKeyword("of");
        }
        ChunkType type{};
        if (Peek().kind != TokenKind::kName || !ChunkWord(LowerAscii(Peek().text), type)) {
            if (Peek().kind == TokenKind::kName) {
                HostConstruct(pos, "the " + word + " of " + std::string(Peek().text));
            }
            Fail("chars, words, items or lines");
        }
        Take();
        if (AtKeyword("in") || AtKeyword("of")) {
            Take();
        } else {
            Fail("\"in\" or \"of\"");
        }
        const NestingGuard guard(*this);
        auto expr = MakeExpr(word == "number" ? ExprKind::kChunkCount : ExprKind::kLastChunk, pos);
        expr->op = static_cast<int>(type);
        expr->args.push_back(Primary());
        return Checked(std::move(expr));
    }
    if (OneOf(word, kHostProperties) || AtKeyword("of", 1)) {
        HostConstruct(pos, "the " + std::string(Peek().text));
    }
    throw ScriptError(pos, "unknown property \"the " + std::string(Peek().text) +
                               "\" (known: the maxInteger, the milliseconds, the ticks, the "
                               "platform, the itemDelimiter, the number of ..., the last ...)");
}

ExprPtr Parser::Primary() {
    const Token& token = Peek();
    const Pos pos = PosOf(token);
    switch (token.kind) {
        case TokenKind::kInteger: {
            std::uint64_t value = 0;
            if (!ParseDecimal(token.text, 2147483647u, value)) {
                HugeInteger(token, false, pos);
            }
            Take();
            return MakeLiteral(static_cast<std::int32_t>(value), pos);
        }
        case TokenKind::kFloat:
            return MakeLiteral(Take().number, pos);
        case TokenKind::kString:
            return MakeLiteral(MakeText(std::string(Take().text)), pos);
        case TokenKind::kSymbol:
            return MakeLiteral(Symbol{std::string(Take().text)}, pos);
        case TokenKind::kOperator:
            if (token.text == "(") {
                Take();
                ExprPtr inner = Expression();
                ExpectOperator(")");
                return inner;
            }
            if (token.text == "[") {
                return ListLiteral();
            }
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
    if (Constant(word, constant)) {
        Take();
        return MakeLiteral(std::move(constant), pos);
    }
    if (word == "the") {
        Take();
        return The(pos);
    }
    if (word == "xtra") {
        const NestingGuard guard(*this);
        Take();
        auto expr = MakeExpr(ExprKind::kXtra, pos);
        expr->args.push_back(Primary());
        return Checked(std::move(expr));
    }
    ChunkType type{};
    if (ChunkWord(word, type) && word.back() != 's') {
        Take();
        return Chunk(pos, type);
    }
    if (OneOf(word, kHostWords)) {
        HostConstruct(pos, "\"" + std::string(token.text) + "\"");
    }
    if (IsReservedWord(word)) {
        Fail("a value");
    }
    if (AtOperator("(", 1)) {
        auto expr = MakeExpr(ExprKind::kCall, pos);
        expr->name = std::string(Take().text);
        expr->args = Arguments();
        return Checked(std::move(expr));
    }
    auto expr = MakeExpr(ExprKind::kVariable, pos);
    expr->name = std::string(Take().text);
    return expr;
}

}  // namespace ferrodex::runner
