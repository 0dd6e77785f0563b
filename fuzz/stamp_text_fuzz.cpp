// The time stamp text: any text either fails to parse or parses into fields
// that, once they pass the checks, pack and format back into the same text
// (the second rounded down to even); and any packed stamp formats into a
// text that parses back into its own fields.
//
// Input: the text (read up to its first zero byte); its first four bytes are
// also taken as a packed date and time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stamp/stamp_text.h"

namespace {

using ferrodex::stamp::CheckStamp;
using ferrodex::stamp::FormatStamp;
using ferrodex::stamp::kStampTextLength;
using ferrodex::stamp::PackedStamp;
using ferrodex::stamp::PackStamp;
using ferrodex::stamp::ParseStamp;
using ferrodex::stamp::StampFields;
using ferrodex::stamp::UnpackStamp;

[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

void CheckText(const std::uint8_t* data, std::size_t size) {
    // Exactly the input and one zero byte, so a read past the end is seen.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const std::optional<StampFields> fields = ParseStamp(text.data());
    if (!fields) {
        return;
    }
    const std::string given(text.data(), std::strlen(text.data()));
    if (given.size() < kStampTextLength) {
        Fail("parsed a short text", given);
    }
    if (CheckStamp(*fields) != nullptr) {
        return;
    }
    std::string expected = given.substr(0, kStampTextLength);
    const int second = (expected[17] - '0') * 10 + (expected[18] - '0');
    expected[17] = static_cast<char>('0' + (second & ~1) / 10);
    expected[18] = static_cast<char>('0' + (second & ~1) % 10);
    const std::string formatted = FormatStamp(PackStamp(*fields)).data();
    if (formatted != expected) {
        Fail(("formatted back as \"" + formatted + "\"").c_str(), given);
    }
}

void CheckPacked(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return;
    }
    const PackedStamp packed{static_cast<std::uint16_t>(data[0] | data[1] << 8),
                             static_cast<std::uint16_t>(data[2] | data[3] << 8)};
    const auto text = FormatStamp(packed);
    const std::string shown = text.data();
    if (shown.size() != kStampTextLength) {
        Fail("formatted to a text of another length", shown);
    }
    const std::optional<StampFields> fields = ParseStamp(text.data());
    if (!fields || !(*fields == UnpackStamp(packed))) {
        Fail("did not parse back into its fields", shown);
    }
    if (CheckStamp(*fields) == nullptr && !(PackStamp(*fields) == packed)) {
        Fail("packed into another stamp", shown);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckText(data, size);
    CheckPacked(data, size);
    return 0;
}
