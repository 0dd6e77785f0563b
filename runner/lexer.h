// Splits script text into tokens, line by line. Names and keywords are one
// kind of token (keywords are recognised by the parser, ignoring case).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrodex::runner {

enum class TokenKind {
    kName,      // a name or keyword, as written
    kInteger,   // decimal digits; the parser checks the range
    kFloat,     // digits with a decimal point, an exponent or both; `number` holds it
    kString,    // the bytes between the quotes
    kSymbol,    // `#name`; `text` holds the name
    kOperator,  // + - * / & && = <> < <= > >= ( ) ,
    kNewline,   // the end of every line, the last one included
    kEnd,       // after the last line
    kError,     // a character or number that cannot be read; `text` says why
};

struct Token {
    TokenKind kind;
    std::string text;
    double number = 0.0;
    int line = 0;
};

// Tokens of `source`, whose first line is numbered `firstLine`. A line with
// an error yields an error token and nothing more of that line.
std::vector<Token> Tokenize(std::string_view source, int firstLine = 1);

}  // namespace ferrodex::runner
