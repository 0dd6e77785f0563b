// What the parser's files share: the reserved words, the words of the host
// that this command lacks, and the makers of nodes and messages.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "runner/language/ast.h"
#include "runner/language/lexer.h"
#include "runner/language/script_error.h"

namespace ferrodex::runner::parsing {

// Gives the parser its word tables and the small helpers that classify words, build nodes and
// phrase messages. The tables hold lower-case words and are compared exactly, so a caller must
// lower a word first, as SimpleStatement does with LowerAscii. Constant, ChunkWord and
// ParseDecimal answer false on a miss and leave their output untouched. The makers return a fresh
// node that the caller owns, with little more than its kind and place set.
inline constexpr std::array<std::string_view, 48> kReserved = {
    "set",      "put",    "to",    "repeat",    "with",  "while", "down",   "end",
    "if",       "then",   "else",  "exit",      "not",   "and",   "or",     "mod",
    "the",      "xtra",   "void",  "true",      "false", "quote", "return", "empty",
    "space",    "tab",    "on",    "global",    "next",  "case",  "of",     "otherwise",
    "in",       "into",   "after", "before",    "char",  "word",  "item",   "line",
    "contains", "starts", "halt",  "backspace", "enter", "field", "sprite", "member"};

// Words that name what the authoring host has and this command has not.
inline constexpr std::array<std::string_view, 12> kHostWords = {
    "field", "sprite", "member", "cast",     "castlib", "window",
    "menu",  "sound",  "stage",  "menuitem", "cursor",  "movie"};
// SimpleStatement tests these before it looks for "=", so a line that begins with `open` is
// treated as the host's command even when "=" follows.
inline constexpr std::array<std::string_view, 7> kHostCommands = {
    "go", "updatestage", "puppetsprite", "tell", "play", "open", "close"};
inline constexpr std::array<std::string_view, 14> kHostProperties = {
    "mouseh",  "mousev",  "mousedown", "mouseup",    "stage",      "frame",     "key",
    "keycode", "clickon", "rollover",  "stagecolor", "colordepth", "selection", "commanddown"};

inline bool OneOf(std::string_view lowered, const auto& words) {
    return std::find(std::begin(words), std::end(words), lowered) != std::end(words);
}

inline ExprPtr MakeExpr(ExprKind kind, Pos pos) {
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->pos = pos;
    return expr;
}

inline ExprPtr MakeLiteral(Value value, Pos pos) {
    auto expr = MakeExpr(ExprKind::kLiteral, pos);
    expr->literal = std::move(value);
    return expr;
}

inline StmtPtr MakeStmt(StmtKind kind, Pos pos) {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = kind;
    stmt->pos = pos;
    return stmt;
}

inline Pos PosOf(const Token& token) {
    return {token.line, token.column};
}

// A newline and the end of the text read the same, since both mean that the line stopped too
// early. An error token gives the lexer's own message, unquoted.
inline std::string Describe(const Token& token) {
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
    // The switch names its kinds and has no default; a kind it does not name ends here.
    return "?";
}

// The constant a reserved word stands for, if it is one.
inline bool Constant(const std::string& lowered, Value& out) {
    // return is a carriage return alone, not a newline.
    static const std::pair<const char*, const char*> kTexts[] = {
        {"quote", "\""}, {"return", "\r"},  {"empty", ""},       {"space", " "},
        {"tab", "\t"},   {"enter", "\x03"}, {"backspace", "\b"},
    };
    if (lowered == "void") {
        out = Void{};
        return true;
    }
    if (lowered == "true" || lowered == "false") {
        // The truth words are plain integers, 1 and 0. The explicit type selects the integer form
        // of Value.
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

// Singular and plural give the same type, so a later step cannot tell `char` from `chars` by it.
inline bool ChunkWord(const std::string& lowered, ChunkType& type) {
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
inline bool ParseDecimal(std::string_view digits, std::uint64_t limit, std::uint64_t& out) {
    // The limit is tested after each digit, which stops a long literal early. With limit
    // 2147483647, "2147483648" stands at 214748364 after nine digits, passes the limit at the
    // tenth and is refused. The caller must pass digits only; no digits at all give 0.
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

// The sign is not part of the token, so it comes separately, and so does the place. Token
// 3000000000 with negative set is shown as -3000000000, and the advice reads -3000000000.0.
[[noreturn]] inline void HugeInteger(const Token& token, bool negative, Pos pos) {
    const std::string shown = (negative ? "-" : "") + std::string(token.text);
    throw ScriptError(pos, "integer " + shown +
                               " is out of range (-2147483648 to 2147483647, the "
                               "maxInteger); write " +
                               shown + ".0 for a float");
}

}  // namespace ferrodex::runner::parsing
