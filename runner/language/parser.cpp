// A recursive-descent parser over the tokens of one script: the tokens, the
// program's outline and its blocks here; statements and expressions each in
// their own file.
#include "runner/language/parser.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "runner/language/parser_support.h"

namespace ferrodex::runner {

using namespace parsing;

// Turns one script's tokens into a Program of handlers and top-level statements, gathering syntax
// errors on the way. Parse drives it: HandlerDefinition reads a handler's header and gives the
// body to Block, which calls Statement until its stop test holds. Tokens wait in the ahead_ queue:
// Peek fills it, Take empties it, and the At and Expect helpers rest on those two. A ScriptError
// unwinds to the nearest Block or to Parse, which records it and goes on at a later line unless
// parsing must stop. Incomplete unwinds to Parse when the text ends inside a block.
const char* BinaryOpText(BinaryOp op) {
    // Indexed by the enumerator's value, so the order must follow BinaryOp: an operator added or
    // moved there needs the same change here.
    static constexpr const char* kTexts[] = {"*",  "/",   "mod", "+",        "-",     "&",
                                             "&&", "=",   "<>",  "<",        "<=",    ">",
                                             ">=", "and", "or",  "contains", "starts"};
    return kTexts[static_cast<int>(op)];
}

namespace {

template <class T>
const std::vector<T>& EmptyVector() {
    // Lives as long as the program, so the accessors below can return a reference to it when a
    // statement has no `more` part.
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

// The word must already be in lower case; NewName and Primary lower it first.
bool IsReservedWord(const std::string& lowered) {
    return OneOf(lowered, kReserved);
}

std::vector<std::string> Keywords() {
    std::vector<std::string> words;
    // The last three entries of kReserved are reserved but not offered, so a word appended to that
    // table changes which ones are left out.
    for (auto word = kReserved.begin(); word != kReserved.end() - 3; ++word) {
        words.emplace_back(*word);
    }
    return words;
}

// The lexer is built from unit_, not from the parameter, which has been moved from by then. This
// relies on unit_ being declared before lexer_ in the class.
Parser::Parser(std::shared_ptr<const SourceUnit> unit)
    : unit_(std::move(unit)), lexer_(unit_->text, unit_->firstLine) {}

// The reference points into ahead_. It survives further Peeks, since push_back on a deque keeps
// references valid, but not the Take of that token.
const Token& Parser::Peek(std::size_t ahead) {
    while (ahead_.size() <= ahead) {
        // Once kEnd is queued, a look further ahead gets kEnd again, so callers may peek past the
        // end without a check.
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
    // RefuseLaterSyntax compares these with the next token to see whether the two touch: a name of
    // 3 bytes at column 5 ends at column 8.
    takenLine_ = token.line;
    takenEndColumn_ = token.column + static_cast<int>(token.text.size());
    if (token.kind != TokenKind::kEnd) {
        ahead_.pop_front();
    } else {
        // kEnd goes back to the front of the queue, so it can be taken any number of times and
        // loops waiting for it still finish.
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
    // A token the lexer could not read carries its own message, which tells more than what the
    // parser expected.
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

// The end of the text also counts as a line end, so a last line without a newline passes.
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

bool Parser::RecoverOpener(const ScriptError& error, std::string_view lastWord) {
    // False leaves the error unrecorded for the caller to deal with. The + 1 counts the error in
    // hand: with 99 recorded, the 100th is not recovered from here.
    if (fatal_ || errors_.size() + 1 >= kMaxErrors) {
        return false;
    }
    // The lexer drops the rest of a line after a bad token: read the source.
    std::string_view text = SourceLine(unit_->text, unit_->firstLine, error.Line());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Quotes are tracked so that two hyphens inside a string are not taken for a comment.
        if (text[i] == '"') {
            inString = !inString;
        } else if (!inString && text.substr(i, 2) == "--") {
            text = text.substr(0, i);
            break;
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    if (!lastWord.empty()) {
        if (text.size() < lastWord.size() ||
            !EqualIgnoringCase(text.substr(text.size() - lastWord.size()), lastWord)) {
            return false;
        }
        const std::size_t before = text.size() - lastWord.size();
        const char c = before > 0 ? text[before - 1] : ' ';
        // The match must be a whole word: a line ending in "strengthen" ends with the letters of
        // "then", but the "g" before them rules it out.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') {
            return false;
        }
    }
    Record(error);
    SkipLine();
    return true;
}

void Parser::Record(const ScriptError& error) {
    errors_.push_back(error);
    errors_.back().SetUnitIfNone(unit_);
}

// Fills `out` as it goes, so after kIncomplete or kErrors it may hold part of the program; it is
// whole just on kComplete.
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
                // After a nesting error no further line is tried, so one deep construct gives one
                // report.
                if (fatal_) {
                    break;
                }
                // The throw may have come from deep inside a handler, which resets none of this
                // itself; the next top-level item must start afresh.
                nesting_ = 0;
                loopDepth_ = 0;
                inHandler_ = false;
                // When parsing stopped at an "on", that line is kept, so the next handler is still
                // parsed and checked.
                if (!AtKeyword("on")) {
                    SkipLine();
                }
            }
        }
    } catch (const Incomplete&) {
        // Recorded errors outweigh an open block: more input could complete the block but would
        // not cure them.
        if (errors_.empty()) {
            return Result::kIncomplete;
        }
    }
    return errors_.empty() ? Result::kComplete : Result::kErrors;
}

// `what` is the text of the error and also picks the noun in the reserved-word message, so a
// caller's wording for handlers must match the comparison below.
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
            // Names are compared without regard to case, so `on add a, A` is refused.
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
    // Set after the header, so that Block takes a later "on" as a sign that this handler was left
    // open.
    inHandler_ = true;
    const std::string name = handler->name;
    handler->body = Block(
        [this] {
            return AtKeyword("end") &&
                   !(AtKeyword("if", 1) || AtKeyword("repeat", 1) || AtKeyword("case", 1));
        },
        "on " + name, "end", on.line);
    Take();  // end
    // A bare `end` is enough; a name after it must be the handler's own, in any case of letters.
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
                                   const std::string& closer, int openerLine, bool elseCloses) {
    const NestingGuard guard(*this);
    const bool outerElseCloses = elseClosesBlock_;
    elseClosesBlock_ = elseCloses;
    // A destructor restores the flag, because Block is also left by exceptions and the enclosing
    // block needs its own value back.
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{elseClosesBlock_, outerElseCloses};
    std::vector<StmtPtr> body;
    for (;;) {
        while (Peek().kind == TokenKind::kNewline) {
            Take();
        }
        // The innermost open block is the one named: Block catches ScriptError alone, so
        // Incomplete passes the outer calls before they can overwrite the reason.
        if (Peek().kind == TokenKind::kEnd) {
            openBlock_ = "\"" + opener + "\" on line " + std::to_string(openerLine) + " has no \"" +
                         closer + "\"";
            openBlockLine_ = openerLine;
            throw Incomplete{};
        }
        // The closing line is left untaken; the caller reads it, as HandlerDefinition does with
        // `end`.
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
            // With 99 errors recorded the next one is thrown on, and Parse records it as the 100th
            // and stops.
            if (fatal_ || errors_.size() + 1 >= kMaxErrors) {
                throw;
            }
            Record(error);
            SkipLine();
        }
    }
}

}  // namespace ferrodex::runner
