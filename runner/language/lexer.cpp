// The tokenizer: "--" comments, double-quoted strings without escapes,
// integers, floats, #symbols, names and the operators of the language.
#include "runner/language/lexer.h"

#include <cstdlib>

namespace ferrodex::runner {
namespace {

// Walks one cursor, pos_, over the script and cuts one token from it per Next call. Next chooses
// the token kind from the first byte and leaves numbers to Number. Make stamps a token with the
// line and column saved before it was read, and Error does the same for a failure, then moves the
// cursor to the line end. TakeLineEnd moves line_ and lineStart_ on together with pos_, so
// positions stay right. Token text points into the source, which must outlive the tokens.
// SourceLine works without a lexer and finds a line again by its number.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c);
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

std::string Shown(char c) {
    // The cast keeps bytes from 0x80 up positive where char is signed. Byte 0xE9 then gives
    // numToChar(233), not a negative number.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7e) {
        return std::string("\"") + c + "\"";
    }
    return "numToChar(" + std::to_string(byte) + ")";
}

// The length of the operator that `rest` starts with, 0 if none.
std::size_t OperatorLength(std::string_view rest) {
    // The two-character operators are tried first, otherwise "<=" would come out as "<" and then
    // "=". `rest` must not be empty, since front() is read below.
    for (std::string_view op : {"&&", "<>", "<=", ">="}) {
        if (rest.starts_with(op)) {
            return op.size();
        }
    }
    return std::string_view("+-*/&=<>(),[]:").find(rest.front()) != std::string_view::npos ? 1 : 0;
}

}  // namespace

Lexer::Lexer(std::string_view source, int firstLine) : source_(source), line_(firstLine) {
    if (source_.starts_with(kByteOrderMark)) {
        // lineStart_ moves along with pos_, so the first character after the mark still has column
        // 1.
        pos_ = lineStart_ = kByteOrderMark.size();
    }
}

Token Lexer::Make(TokenKind kind, std::size_t start, std::size_t stop) const {
    Token token;
    token.kind = kind;
    token.text = source_.substr(start, stop - start);
    token.line = tokenLine_;
    // Uses the saved line start, not lineStart_, which TakeLineEnd may have moved already. A token
    // at offset 10 on a line starting at offset 8 gets column 3.
    token.column = static_cast<int>(start - tokenLineStart_) + 1;
    return token;
}

Token Lexer::Error(std::size_t start, std::string message) {
    Token token = Make(TokenKind::kError, start, start);
    token.message = std::move(message);
    // Stops in front of the line end, so the following Next returns a kNewline and reading resumes
    // on the next line.
    SkipToLineEnd();
    return token;
}

void Lexer::SkipToLineEnd() {
    while (pos_ < source_.size() && source_[pos_] != '\n' && source_[pos_] != '\r') {
        ++pos_;
    }
}

bool Lexer::TakeLineEnd() {
    if (pos_ >= source_.size()) {
        return false;
    }
    if (source_[pos_] == '\r') {
        ++pos_;
        // CR LF is taken as a pair, so it raises line_ once, not twice.
        if (pos_ < source_.size() && source_[pos_] == '\n') {
            ++pos_;
        }
    } else if (source_[pos_] == '\n') {
        ++pos_;
    } else {
        return false;
    }
    ++line_;
    lineStart_ = pos_;
    return true;
}

std::size_t Lexer::ContinuationLength() const {
    // The caller must make sure pos_ is inside the source. Without the cast, a signed char would
    // never equal 0xAC.
    if (static_cast<unsigned char>(source_[pos_]) == 0xAC) {
        return 1;
    }
    if (static_cast<unsigned char>(source_[pos_]) == 0xC2 && pos_ + 1 < source_.size() &&
        static_cast<unsigned char>(source_[pos_ + 1]) == 0xAC) {
        return 2;
    }
    return 0;
}

Token Lexer::Next() {
    for (;;) {
        while (pos_ < source_.size() && IsBlank(source_[pos_])) {
            ++pos_;
        }
        // Saved on each pass of the loop, because a continuation moves to a new line before the
        // token is found. A kNewline also needs them: it belongs to the line it ends, but
        // TakeLineEnd has moved on by the time Make runs.
        tokenLine_ = line_;
        tokenLineStart_ = lineStart_;
        if (pos_ >= source_.size()) {
            // The cursor stays at the end, so further calls keep returning kEnd.
            return Make(TokenKind::kEnd, pos_, pos_);
        }
        const std::size_t start = pos_;
        const char c = source_[pos_];
        if (c == '\r' || c == '\n') {
            TakeLineEnd();
            return Make(TokenKind::kNewline, start, start);
        }
        if (const std::size_t length = ContinuationLength(); length > 0) {
            pos_ += length;
            while (pos_ < source_.size() && IsBlank(source_[pos_])) {
                ++pos_;
            }
            // A comment may stand between the continuation character and the line end; the lines
            // are still joined.
            if (pos_ < source_.size() && source_[pos_] == '-' && pos_ + 1 < source_.size() &&
                source_[pos_ + 1] == '-') {
                SkipToLineEnd();
            }
            // A continuation at the very end of the source is accepted: TakeLineEnd fails there,
            // but pos_ has reached the size, and the next pass returns kEnd.
            if (!TakeLineEnd() && pos_ < source_.size()) {
                pos_ = start;
                return Error(start, "the continuation character must end its line");
            }
            continue;
        }
        // Must come before the operators, which would read "--" as two minus signs. The line end
        // is left in place, so a line with a comment still yields its kNewline.
        if (c == '-' && pos_ + 1 < source_.size() && source_[pos_ + 1] == '-') {
            SkipToLineEnd();  // a comment runs to the end of the line
            continue;
        }
        // A sign is never part of a number: "-5" gives the operator "-" and then the integer 5.
        if (IsDigit(c) || (c == '.' && pos_ + 1 < source_.size() && IsDigit(source_[pos_ + 1]))) {
            return Number(start);
        }
        if (IsNameStart(c)) {
            while (pos_ < source_.size() && IsNameChar(source_[pos_])) {
                ++pos_;
            }
            return Make(TokenKind::kName, start, pos_);
        }
        if (c == '"') {
            std::size_t close = start + 1;
            while (close < source_.size() && source_[close] != '"' && source_[close] != '\r' &&
                   source_[close] != '\n') {
                ++close;
            }
            // pos_ still stands on the opening quote here, so Error skips the whole rest of the
            // line, string included.
            if (close >= source_.size() || source_[close] != '"') {
                return Error(start,
                             "string not closed on its line (Lingo strings have no escapes: "
                             "use QUOTE for a quote)");
            }
            pos_ = close + 1;
            return Make(TokenKind::kString, start + 1, close);
        }
        if (c == '#') {
            if (start + 1 >= source_.size() || !IsNameStart(source_[start + 1])) {
                return Error(start, "\"#\" must be followed by a symbol name");
            }
            pos_ = start + 1;
            while (pos_ < source_.size() && IsNameChar(source_[pos_])) {
                ++pos_;
            }
            Token token = Make(TokenKind::kSymbol, start + 1, pos_);
            // The text starts after the "#", but the column should point at it. For "#foo" at
            // column 5, Make gives 6 and this brings it back to 5.
            token.column -= 1;
            return token;
        }
        const std::size_t opLength = OperatorLength(source_.substr(pos_));
        if (opLength == 0) {
            // Looks at the byte directly before the point, so "x.name" gets the dot syntax message
            // while "x .name" is reported as an unexpected character.
            const bool afterValue =
                start > 0 && (IsNameChar(source_[start - 1]) || source_[start - 1] == ')' ||
                              source_[start - 1] == ']');
            if (c == '.' && afterValue && start + 1 < source_.size() &&
                IsNameStart(source_[start + 1])) {
                return Error(start, kLaterSyntaxMessage);
            }
            return Error(start, "unexpected character " + Shown(c));
        }
        pos_ += opLength;
        return Make(TokenKind::kOperator, start, pos_);
    }
}

// Reads a number starting at `start` (a digit, or a point followed by one).
Token Lexer::Number(std::size_t start) {
    bool isFloat = false;
    auto digits = [this] {
        while (pos_ < source_.size() && IsDigit(source_[pos_])) {
            ++pos_;
        }
    };
    // Reads nothing when the number starts with its point, as in ".5"; the branch below then takes
    // the point and the 5.
    digits();
    if (pos_ < source_.size() && source_[pos_] == '.') {
        isFloat = true;
        ++pos_;
        digits();
    }
    if (pos_ < source_.size() && (source_[pos_] == 'e' || source_[pos_] == 'E')) {
        // Looks ahead with p and moves pos_ only once a digit is found. In "1e+" pos_ stays on the
        // "e", so the check below refuses "1e" as malformed.
        std::size_t p = pos_ + 1;
        if (p < source_.size() && (source_[p] == '+' || source_[p] == '-')) {
            ++p;
        }
        if (p < source_.size() && IsDigit(source_[p])) {
            isFloat = true;
            pos_ = p;
            digits();
        }
    }
    // A number runs into a name ("12abc", "1e"): refuse it whole.
    if (pos_ < source_.size() && (IsNameChar(source_[pos_]) || source_[pos_] == '.')) {
        std::size_t stop = pos_;
        while (stop < source_.size() && (IsNameChar(source_[stop]) || source_[stop] == '.')) {
            ++stop;
        }
        std::string text(source_.substr(start, stop - start));
        pos_ = start;
        return Error(start, "malformed number \"" + text + "\"");
    }
    Token token = Make(isFloat ? TokenKind::kFloat : TokenKind::kInteger, start, pos_);
    if (isFloat) {
        // strtod rounds correctly and gives an infinity on overflow, 0 or a
        // subnormal on underflow; the program never changes the C locale.
        token.number = std::strtod(std::string(token.text).c_str(), nullptr);
    }
    return token;
}

std::string_view SourceLine(std::string_view source, int firstLine, int line) {
    std::size_t pos = source.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    for (int at = firstLine; at < line; ++at) {
        while (pos < source.size() && source[pos] != '\r' && source[pos] != '\n') {
            ++pos;
        }
        if (pos >= source.size()) {
            return {};
        }
        pos += (source[pos] == '\r' && pos + 1 < source.size() && source[pos + 1] == '\n') ? 2 : 1;
    }
    std::size_t stop = pos;
    while (stop < source.size() && source[stop] != '\r' && source[stop] != '\n') {
        ++stop;
    }
    return source.substr(pos, stop - pos);
}

}  // namespace ferrodex::runner
