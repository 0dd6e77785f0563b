#include "stamp/stamp_text.h"

namespace ferrodex::stamp {

namespace {

// The layout of the text, position by position: 'd' a decimal digit, any
// other character itself.
constexpr char kLayout[] = "dddd/dd/dd dd:dd:dd";
static_assert(sizeof(kLayout) == kStampBufferSize);

bool IsDigit(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= '0' && byte <= '9';
}

std::uint16_t ReadNumber(const char* text, std::size_t first, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return static_cast<std::uint16_t>(value);
}

// Writes value as `count` decimal digits with leading zeros.
void PutNumber(StampText& text, std::size_t first, std::size_t count, unsigned value) {
    for (std::size_t i = first + count; i > first; --i) {
        text[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

StampFields UnpackStamp(PackedStamp stamp) {
    StampFields fields{};
    fields.year = static_cast<std::uint16_t>((stamp.date >> 9) + 1980);
    fields.month = static_cast<std::uint16_t>((stamp.date >> 5) & 0x0F);
    fields.day = static_cast<std::uint16_t>(stamp.date & 0x1F);
    fields.hour = static_cast<std::uint16_t>(stamp.time >> 11);
    fields.minute = static_cast<std::uint16_t>((stamp.time >> 5) & 0x3F);
    fields.second = static_cast<std::uint16_t>((stamp.time & 0x1F) * 2);
    return fields;
}

StampText FormatStamp(PackedStamp stamp) {
    const StampFields f = UnpackStamp(stamp);
    // Unpacked fields never exceed 2107 and 63, so each fits its width and the
    // text is always the full 19 characters.
    StampText text{};
    for (std::size_t i = 0; i < kStampBufferSize; ++i) {
        text[i] = kLayout[i];
    }
    PutNumber(text, 0, 4, f.year);
    PutNumber(text, 5, 2, f.month);
    PutNumber(text, 8, 2, f.day);
    PutNumber(text, 11, 2, f.hour);
    PutNumber(text, 14, 2, f.minute);
    PutNumber(text, 17, 2, f.second);
    return text;
}

std::optional<StampFields> ParseStamp(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    // Stops at the first position that does not fit, so a short text fails
    // where it ends and nothing past its zero byte is read.
    for (std::size_t i = 0; i < kStampBufferSize; ++i) {
        const char expected = kLayout[i];
        if (expected == 'd') {
            if (!IsDigit(text[i])) {
                return std::nullopt;
            }
        } else if (text[i] != expected) {
            return std::nullopt;
        }
    }
    StampFields fields{};
    fields.year = ReadNumber(text, 0, 4);
    fields.month = ReadNumber(text, 5, 2);
    fields.day = ReadNumber(text, 8, 2);
    fields.hour = ReadNumber(text, 11, 2);
    fields.minute = ReadNumber(text, 14, 2);
    fields.second = ReadNumber(text, 17, 2);
    return fields;
}

const char* CheckStamp(const StampFields& fields) {
    if (fields.year < kFirstSettableYear || fields.year > kLastSettableYear) {
        return kYearRangeError;
    }
    if (fields.month < 1 || fields.month > 12) {
        return kMonthRangeError;
    }
    // The upper bound of the day depends on the month; leap years are not
    // told apart.
    switch (fields.month) {
        case 2:
            if (fields.day > 29) {
                return kFebDayError;
            }
            break;
        case 4:
        case 6:
        case 9:
        case 11:
            if (fields.day > 30) {
                return kThirtyDayMonthError;
            }
            break;
        default:
            if (fields.day > 31) {
                return kThirtyOneDayMonthError;
            }
            break;
    }
    if (fields.day < 1) {
        return kDayBelowOneError;
    }
    if (fields.hour > 23) {
        return kHourRangeError;
    }
    if (fields.minute > 59) {
        return kMinuteRangeError;
    }
    if (fields.second > 59) {
        return kSecondRangeError;
    }
    return nullptr;
}

PackedStamp PackStamp(const StampFields& fields) {
    PackedStamp stamp{};
    stamp.date =
        static_cast<std::uint16_t>(((fields.year - 1980) << 9) | (fields.month << 5) | fields.day);
    stamp.time = static_cast<std::uint16_t>((fields.hour << 11) | (fields.minute << 5) |
                                            (fields.second / 2));
    return stamp;
}

}  // namespace ferrodex::stamp
