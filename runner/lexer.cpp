// The tokenizer: "--" comments, double-quoted strings without escapes,
// integers, floats, #symbols, names and the operators of the language.
#include "runner/lexer.h"

#include <cstdlib>

namespace ferrodex::runner {
namespace {

// Turns script text into one flat list of tokens. Tokenize cuts the source at line feeds and
// passes each piece to TokenizeLine, which hands numbers on to ReadNumber; both advance the same
// position by reference. Nothing is thrown for bad text: the reason travels as the text of a
// kError token, the rest of that line is dropped, and reading resumes with the next line.
// Character classes are plain ASCII ranges, so a byte above 0x7e is accepted only inside a string
// or a comment.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c);
}

// The cast matters where char is signed: byte 0xC3 is shown as numToChar(195), not as a negative
// number. Blanks and control bytes take the same form, since they would be invisible between
// quotes.
std::string Shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7e) {
        return std::string("\"") + c + "\"";
    }
    return "numToChar(" + std::to_string(byte) + ")";
}

// The length of the operator that `rest` starts with, 0 if none.
std::size_t OperatorLength(std::string_view rest) {
    // Two-character operators are tried first; otherwise "<=" would come out as "<" followed by
    // "=".
    for (std::string_view op : {"&&", "<>", "<=", ">="}) {
        if (rest.starts_with(op)) {
            return op.size();
        }
    }
    // `rest` must not be empty, because front() is read. TokenizeLine calls only while its
    // position is inside the line.
    return std::string_view("+-*/&=<>(),").find(rest.front()) != std::string_view::npos ? 1 : 0;
}

// Reads a number starting at `pos` (a digit, or a point followed by one).
Token ReadNumber(std::string_view line, std::size_t& pos, int lineNumber) {
    const std::size_t start = pos;
    bool isFloat = false;
    while (pos < line.size() && IsDigit(line[pos])) {
        ++pos;
    }
    // Digits after the point are optional, so "5." is a float. A second point is not taken here:
    // "1.5.2" stops before ".2" and is refused below as one malformed number.
    if (pos < line.size() && line[pos] == '.') {
        isFloat = true;
        ++pos;
        while (pos < line.size() && IsDigit(line[pos])) {
            ++pos;
        }
    }
    // The exponent is scanned with a separate index and accepted only once a digit is seen. "2e3"
    // becomes a float, while "1e+" leaves `pos` on the "e", which the check below then refuses.
    if (pos < line.size() && (line[pos] == 'e' || line[pos] == 'E')) {
        std::size_t p = pos + 1;
        if (p < line.size() && (line[p] == '+' || line[p] == '-')) {
            ++p;
        }
        if (p < line.size() && IsDigit(line[p])) {
            isFloat = true;
            pos = p;
            while (pos < line.size() && IsDigit(line[pos])) {
                ++pos;
            }
        }
    }
    // A number runs into a name ("12abc", "1e"): refuse it whole.
    if (pos < line.size() && (IsNameChar(line[pos]) || line[pos] == '.')) {
        std::size_t stop = pos;
        while (stop < line.size() && (IsNameChar(line[stop]) || line[stop] == '.')) {
            ++stop;
        }
        return {TokenKind::kError,
                "malformed number \"" + std::string(line.substr(start, stop - start)) + "\"", 0.0,
                lineNumber};
    }
    std::string text(line.substr(start, pos - start));
    // An integer keeps only its digits, because its range depends on a minus sign that is a token
    // of its own.
    if (!isFloat) {
        return {TokenKind::kInteger, text, 0.0, lineNumber};
    }
    // strtod rounds correctly and gives an infinity on overflow, 0 or a
    // subnormal on underflow; the program never changes the C locale.
    const double value = std::strtod(text.c_str(), nullptr);
    return {TokenKind::kFloat, text, value, lineNumber};
}

void TokenizeLine(std::string_view line, int lineNumber, std::vector<Token>& out) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos;
            continue;
        }
        // This must come before the operator test, or "--" would be read as two minus signs. As a
        // result "3--2" is the number 3 and a comment.
        if (c == '-' && pos + 1 < line.size() && line[pos + 1] == '-') {
            return;  // a comment runs to the end of the line
        }
        // A point opens a number only when a digit follows, so ".5" is a float and a lone "." ends
        // as an unexpected character.
        if (IsDigit(c) || (c == '.' && pos + 1 < line.size() && IsDigit(line[pos + 1]))) {
            Token token = ReadNumber(line, pos, lineNumber);
            const bool failed = token.kind == TokenKind::kError;
            out.push_back(std::move(token));
            if (failed) {
                return;
            }
            continue;
        }
        if (IsNameStart(c)) {
            const std::size_t start = pos;
            while (pos < line.size() && IsNameChar(line[pos])) {
                ++pos;
            }
            out.push_back(
                {TokenKind::kName, std::string(line.substr(start, pos - start)), 0.0, lineNumber});
            continue;
        }
        if (c == '"') {
            // The search starts after the opening quote, so "" finds its partner at once and gives
            // an empty string token.
            const std::size_t close = line.find('"', pos + 1);
            if (close == std::string_view::npos) {
                out.push_back({TokenKind::kError,
                               "string not closed on its line (Lingo strings have no escapes: "
                               "use QUOTE for a quote)",
                               0.0, lineNumber});
                return;
            }
            out.push_back({TokenKind::kString, std::string(line.substr(pos + 1, close - pos - 1)),
                           0.0, lineNumber});
            pos = close + 1;
            continue;
        }
        if (c == '#') {
            const std::size_t start = pos + 1;
            if (start >= line.size() || !IsNameStart(line[start])) {
                out.push_back({TokenKind::kError, "\"#\" must be followed by a symbol name", 0.0,
                               lineNumber});
                return;
            }
            pos = start;
            while (pos < line.size() && IsNameChar(line[pos])) {
                ++pos;
            }
            out.push_back({TokenKind::kSymbol, std::string(line.substr(start, pos - start)), 0.0,
                           lineNumber});
            continue;
        }
        const std::size_t opLength = OperatorLength(line.substr(pos));
        if (opLength == 0) {
            out.push_back({TokenKind::kError, "unexpected character " + Shown(c), 0.0, lineNumber});
            return;
        }
        out.push_back(
            {TokenKind::kOperator, std::string(line.substr(pos, opLength)), 0.0, lineNumber});
        pos += opLength;
    }
}

}  // namespace

// Line numbers count up from `firstLine`. For "a" and "b" on two lines from 1, the result is a,
// newline (1), b, newline (2), end (3). An empty source gives just the end token.
std::vector<Token> Tokenize(std::string_view source, int firstLine) {
    std::vector<Token> tokens;
    int lineNumber = firstLine;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t stop = source.find('\n', start);
        if (stop == std::string_view::npos) {
            stop = source.size();
        }
        TokenizeLine(source.substr(start, stop - start), lineNumber, tokens);
        // Added after an error or a comment too, so the parser sees a line end for each line.
        tokens.push_back({TokenKind::kNewline, "", 0.0, lineNumber});
        ++lineNumber;
        // When the last line has no line feed, this lands past the size and ends the loop.
        start = stop + 1;
    }
    tokens.push_back({TokenKind::kEnd, "", 0.0, lineNumber});
    return tokens;
}

}  // namespace ferrodex::runner
