// Small text helpers of the emulated host.
#include "host/host_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace ferrodex::host {

// Turns numbers, counts, IDs and raw bytes into text for messages, and compares IDs and text. No
// state is shared, and the character ranges are spelled out, so the locale has no say in a result.
// LowerAscii for one character underlies both its string form and EqualIgnoringCase.
std::string Hex(std::uint64_t number) {
    std::array<char, 24> text{};
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), number, 16);
    (void)ec;
    std::string shown = "0x";
    for (const char* c = text.data(); c != end; ++c) {
        // to_chars writes lower-case digits, so a to f are raised here: 255 gives 0xFF, and 0
        // gives 0x0.
        shown += (*c >= 'a' && *c <= 'f') ? static_cast<char>(*c - 'a' + 'A') : *c;
    }
    return shown;
}

std::string Plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool SameId(const MoaId& a, const MoaId& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = LowerAscii(c);
    }
    return lower;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads b for as long as a lasts.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

std::string EscapeBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        // Unsigned, so that bytes from 0x80 up stay positive for the range test and for the digit
        // index below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            shown += '\\';
            shown += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 0xF];
        }
    }
    return shown;
}

}  // namespace ferrodex::host
