// Splits script text into tokens on demand, so that memory follows the
// parsed form rather than the text. Names and keywords are one kind of
// token (keywords are recognised by the parser, ignoring case). Lines end
// with CR, LF or CR LF; a UTF-8 byte order mark at the start is skipped; the
// continuation character (byte 0xAC, or its UTF-8 form) at the end of a line
// joins the next line to it.
#pragma once

#include <string>
#include <string_view>

namespace ferrodex::runner {

enum class TokenKind {
    kName,      // a name or keyword, as written
    kInteger,   // decimal digits; the parser checks the range
    kFloat,     // digits with a decimal point, an exponent or both; `number` holds it
    kString,    // the bytes between the quotes
    kSymbol,    // `#name`; `text` holds the name
    kOperator,  // + - * / & && = <> < <= > >= ( ) , [ ] :
    kNewline,   // the end of a line
    kEnd,       // after the last line
    kError,     // a character or number that cannot be read; `message` says why
};

// Said where a script uses dot syntax or brackets, which later hosts added.
inline constexpr const char* kLaterSyntaxMessage =
    "dot syntax and brackets are not Director 5 Lingo: use getProp / getAt";

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string_view text;  // a view of the source
    double number = 0.0;
    int line = 0;
    int column = 0;  // counted in bytes from 1
    std::string message;
};

// A cursor over the source; copying it gives an independent look ahead.
class Lexer {
public:
    Lexer(std::string_view source, int firstLine);

    // The next token. After an error token the rest of its line is skipped.
    Token Next();

private:
    Token Make(TokenKind kind, std::size_t start, std::size_t stop) const;
    Token Error(std::size_t start, std::string message);
    void SkipToLineEnd();
    // Consumes a line end at pos_ if there is one.
    bool TakeLineEnd();
    // Byte 0xAC or C2 AC at pos_: its length, else 0.
    std::size_t ContinuationLength() const;
    Token Number(std::size_t start);

    std::string_view source_;
    std::size_t pos_ = 0;
    std::size_t lineStart_ = 0;
    int line_;
    int tokenLine_ = 0;
    std::size_t tokenLineStart_ = 0;
};

// The text of line `line` of `source` (whose first line is `firstLine`),
// without its line end; empty past the end.
std::string_view SourceLine(std::string_view source, int firstLine, int line);

}  // namespace ferrodex::runner
