// The time stamp text: unpacking, formatting, the form check, the value checks
// in their order, and packing.
#include "stamp/stamp_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ferrodex::stamp {
namespace {

// Exercises the conversion between packed 16-bit date and time words and their 19-character text,
// in both directions. Text passes through ParseStamp, which looks only at the layout, then
// CheckStamp, which answers null or the message for the first bad value, and then PackStamp.
// FormatStamp and UnpackStamp go the other way and accept any bit pattern, even month 0 or hour
// 31. Seconds are stored halved, so an odd second comes back one lower. The tests combine tables
// of chosen edge cases, a sweep over every date word and a table of generated vectors.
std::string Text(const StampText& text) {
    return std::string(text.data());
}

// What setting a text and reading it back shows: the form message, the first
// value message, or the text the packed stamp formats to.
std::string SetAndShow(const char* text) {
    // Packing comes last because the words have few bits per field: a value such as hour 99 does
    // not fit the 5 bits it gets, so only fields that passed both checks reach PackStamp.
    const auto fields = ParseStamp(text);
    if (!fields) {
        return kStampFormatError;
    }
    if (const char* message = CheckStamp(*fields)) {
        return message;
    }
    return Text(FormatStamp(PackStamp(*fields)));
}

TEST(StampTextTest, WorkedExamplePacksAndFormatsBack) {
    // The date word is (2000 - 1980) << 9 | 6 << 5 | 15 = 0x28CF. The time word is 12 << 11 | 34
    // << 5 | 57 / 2 = 0x645C, where 57 / 2 gives 28, so the text shows second 56.
    const StampFields fields{2000, 6, 15, 12, 34, 57};
    EXPECT_EQ(CheckStamp(fields), nullptr);
    const PackedStamp packed = PackStamp(fields);
    EXPECT_EQ(packed.date, 0x28CF);
    EXPECT_EQ(packed.time, 0x645C);
    EXPECT_EQ(Text(FormatStamp(packed)), "2000/06/15 12:34:56");
}

struct FormatCase {
    const char* name;
    std::uint16_t date;
    std::uint16_t time;
    const char* text;
};

TEST(StampTextTest, FormatsStoredFieldsAsTheyAre) {
    // All ones gives the top of each field: year 1980 + 127, month 15, day 31, hour 31, minute 63
    // and second 31 * 2 = 62. The last two rows give neighbouring fields different values, so a
    // wrong shift or mask shows in the text.
    const FormatCase cases[] = {
        {"all zero", 0x0000, 0x0000, "1980/00/00 00:00:00"},
        {"all ones", 0xFFFF, 0xFFFF, "2107/15/31 31:63:62"},
        {"first of 1980", 0x0021, 0x0000, "1980/01/01 00:00:00"},
        {"worked example", 0x28CF, 0x645C, "2000/06/15 12:34:56"},
        {"each time field alone", 0x0021, (7 << 11) | (8 << 5) | 9, "1980/01/01 07:08:18"},
        {"each date field alone", (45 << 9) | (10 << 5) | 3, 0, "2025/10/03 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StampText text = FormatStamp({c.date, c.time});
        EXPECT_EQ(Text(text), c.text);
        // Text() stops at the first zero byte, so the terminator's exact position is checked
        // separately.
        EXPECT_EQ(text[kStampTextLength], '\0');
    }
}

TEST(StampTextTest, UnpackGivesEachFieldFromItsBits) {
    EXPECT_EQ(UnpackStamp({0xFFFF, 0xFFFF}), (StampFields{2107, 15, 31, 31, 63, 62}));
    EXPECT_EQ(UnpackStamp({0x0000, 0x0000}), (StampFields{1980, 0, 0, 0, 0, 0}));
    EXPECT_EQ(UnpackStamp({0x28CF, 0x645C}), (StampFields{2000, 6, 15, 12, 34, 56}));
}

// Every date word with a few time words: the text is always 19 characters in
// the layout, and reading it gives back exactly the unpacked fields.
TEST(StampTextTest, EveryPackedStampFormatsToATextThatParsesBack) {
    // 0xBF7D is 23:59:58, the latest valid time. 0x07E0 has minute 63 with hour and second 0, so
    // it parses but fails the value checks.
    const std::uint16_t times[] = {0x0000, 0xFFFF, 0x645C, 0xBF7D, 0x0001, 0x07E0};
    // The counter is wider than the date word: a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (std::uint32_t date = 0; date <= 0xFFFF; ++date) {
        for (const std::uint16_t time : times) {
            const PackedStamp packed{static_cast<std::uint16_t>(date), time};
            const StampText text = FormatStamp(packed);
            ASSERT_EQ(std::strlen(text.data()), kStampTextLength) << date << " " << time;
            const auto fields = ParseStamp(text.data());
            ASSERT_TRUE(fields.has_value()) << text.data();
            ASSERT_EQ(*fields, UnpackStamp(packed)) << text.data();
            // Only valid fields are packed again. The seconds came from a packed word and are
            // even, so nothing is lost and the words must match exactly.
            if (CheckStamp(*fields) == nullptr) {
                ASSERT_EQ(PackStamp(*fields), packed) << text.data();
            }
        }
    }
}

struct TextCase {
    const char* text;
    const char* shows;  // the message, or the text read back after setting
};

TEST(StampTextTest, SettingATextShowsItsFirstFailureOrItsStoredStamp) {
    // Rows with several faults pin the order of the checks: year, month, day, hour, minute,
    // second. For example, 1999/13/00 25:61:61 reports only the month. February allows 29 in every
    // year, so 2001/02/29 is accepted.
    const TextCase cases[] = {
        {"2001/02/29 00:00:01", "2001/02/29 00:00:00"},
        {"2000/02/29 23:59:59", "2000/02/29 23:59:58"},
        {"2000/02/30 00:00:00", "Error: Feb day must be 1-29"},
        {"1999/04/31 00:00:00", "Error: Sep, Apr, Jun, Nov day must be 1-30"},
        {"1999/01/31 00:00:00", "1999/01/31 00:00:00"},
        {"1999/01/32 00:00:00", "Error: Jan, Mar, May, Jul, Aug, Oct, Dec day must be 1-31"},
        {"1979/12/31 23:59:59", "Error: year must be 1980-2099 on Windows"},
        {"2100/01/01 00:00:00", "Error: year must be 1980-2099 on Windows"},
        {"2107/12/31 23:59:58", "Error: year must be 1980-2099 on Windows"},
        {"1980/01/01 00:00:00", "1980/01/01 00:00:00"},
        {"2099/12/31 23:59:59", "2099/12/31 23:59:58"},
        {"1999/13/00 25:61:61", "Error: month must be 1-12"},
        {"1999/00/15 12:00:00", "Error: month must be 1-12"},
        {"1999/02/00 25:00:00", "Error: day less than 1"},
        {"1999/02/30 25:00:00", "Error: Feb day must be 1-29"},
        {"1999/06/15 24:00:00", "Error: hour must be 0-23"},
        {"1999/06/15 24:60:60", "Error: hour must be 0-23"},
        {"1999/06/15 23:60:00", "Error: minute must be 0-59"},
        {"1999/06/15 23:60:60", "Error: minute must be 0-59"},
        {"1999/06/15 23:59:60", "Error: second must be 0-59"},
        {"1999/06/15 00:00:00", "1999/06/15 00:00:00"},
        {"0000/00/00 00:00:00", "Error: year must be 1980-2099 on Windows"},
        {"9999/99/99 99:99:99", "Error: year must be 1980-2099 on Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SetAndShow(c.text), c.shows);
    }
}

// The day's upper bound of every month, just inside and just outside.
TEST(StampTextTest, DayBoundDependsOnTheMonth) {
    // February's 29 holds for 2001 too, since the day check ignores leap years.
    const int lastDay[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        const auto m = static_cast<std::uint16_t>(month);
        const auto last = static_cast<std::uint16_t>(lastDay[month - 1]);
        EXPECT_EQ(CheckStamp({2001, m, last, 0, 0, 0}), nullptr);
        EXPECT_EQ(CheckStamp({2001, m, 1, 0, 0, 0}), nullptr);
        EXPECT_STREQ(CheckStamp({2001, m, 0, 0, 0, 0}), "Error: day less than 1");
        // The bound alone selects the message, because months of equal length share one text.
        const char* expected = last == 29   ? "Error: Feb day must be 1-29"
                               : last == 30 ? "Error: Sep, Apr, Jun, Nov day must be 1-30"
                                            : "Error: Jan, Mar, May, Jul, Aug, Oct, Dec day "
                                              "must be 1-31";
        // last + 1 is computed as int, and brace initialisation refuses to narrow it without the
        // cast.
        EXPECT_STREQ(CheckStamp({2001, m, static_cast<std::uint16_t>(last + 1), 0, 0, 0}),
                     expected);
        EXPECT_STREQ(CheckStamp({2001, m, 99, 0, 0, 0}), expected);
    }
}

// Range checks are left to CheckStamp, so month 0 or hour 99 must still parse. The differing
// numbers in the last line would reveal swapped fields.
TEST(StampTextTest, ParseReadsTheSixNumbersUnchecked) {
    EXPECT_EQ(ParseStamp("0000/00/00 00:00:00"), (StampFields{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ParseStamp("9999/99/99 99:99:99"), (StampFields{9999, 99, 99, 99, 99, 99}));
    EXPECT_EQ(ParseStamp("1234/56/78 90:12:34"), (StampFields{1234, 56, 78, 90, 12, 34}));
}

TEST(StampTextTest, TextOutOfTheLayoutFailsTheFormCheck) {
    // Each text breaks the layout in its own way: separator, length, sign, blank or non-digit. The
    // full-width digit is a split literal because a hex escape takes in every hex digit after it,
    // so the 999 would otherwise join \x91.
    const char* const texts[] = {
        "1999-06-15 12:00:00",
        "1999/6/15 12:00:00",
        "1999/06/15T12:00:00",
        "",
        "1999/06/15 12:00:0",
        "1999/06/15 12:00:00 ",
        "1999/06/15 12:00:001",
        " 1999/06/15 12:00:00",
        "1999/06/15  12:00:00",
        "1999/06/15 12.00.00",
        "+999/06/15 12:00:00",
        "1999/-6/15 12:00:00",
        "1999/06/15 12:00: 0",
        "1999/06/1a 12:00:00",
        "1999/06/15\t12:00:00",
        "1999/06/15 12:00:0\xB9",  // a byte above 0x7F is no digit
        ("\xEF\xBC\x91"
         "999/06/15 12:00:00"),  // a full-width digit one
        "1999/06/15 12:00",
        "1999/06/15",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseStamp(text).has_value());
        // The message is spelled out here, while SetAndShow returns the constant, so a change to
        // the constant's wording fails this test.
        EXPECT_EQ(SetAndShow(text), "Error: time stamp must be in format 'yyyy/mm/dd hh:mm:ss'");
    }
    EXPECT_FALSE(ParseStamp(nullptr).has_value());
}

// Packing and formatting take no time zone, so the test below compares only text, date and time.
struct Vector {
    const char* zone;
    const char* text;
    long long posixTime;
    std::uint16_t date;
    std::uint16_t time;
};
// The included lines land inside the braces, so they must be initialisers for Vector and nothing
// else.
const Vector kVectors[] = {
#include "stamp_vectors.inc"
};

// Packed words computed independently (make_stamp_vectors.py) for texts of
// every month and hour.
TEST(StampTextTest, PacksAndFormatsLikeTheGeneratedVectors) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.text);
        const auto fields = ParseStamp(v.text);
        // ASSERT leaves the test at once, so the empty optional is not dereferenced below.
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(CheckStamp(*fields), nullptr);
        const PackedStamp packed = PackStamp(*fields);
        EXPECT_EQ(packed.date, v.date);
        EXPECT_EQ(packed.time, v.time);
        // Formatting starts from the expected words, not the computed ones, so a packing error
        // cannot hide a formatting error. It also means a vector's text needs an even second:
        // 12:00:01 would come back as 12:00:00.
        EXPECT_EQ(Text(FormatStamp({v.date, v.time})), v.text);
    }
}

}  // namespace
}  // namespace ferrodex::stamp
