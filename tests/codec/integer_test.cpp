// Byte order and the integer layouts: cuts, extensions and the unsigned long
// rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <variant>
#include <vector>

#include "byte_text.h"
#include "codec/codec.h"

namespace ferrodex::codec {
namespace {

using test::FromHex;
using test::Spaced;
using test::ToHex;

// Encodes through the codec and returns the bytes as hex text. The buffer starts as 0xAA and not
// zero, so a byte that the encoder failed to write shows up in the text instead of passing for a
// zero byte. The size of the buffer is what tells the encoder the width.
std::string Encoded(std::int32_t value, std::size_t width, std::int32_t byteOrder) {
    std::vector<std::uint8_t> bytes(width, 0xAA);
    EncodeInteger(value, bytes, byteOrder);
    return ToHex(bytes);
}

// The image is changed in place and reversed as a whole, not in pairs: 01 02 03 04 becomes 04 03
// 02 01, not 02 01 04 03.
TEST(ApplyByteOrderTest, MacReversesAndEveryOtherValueKeepsTheImage) {
    struct Case {
        const char* name;
        std::int32_t byteOrder;
        const char* image;
        const char* expected;
    };
    // The last two rows matter to anyone who rewrites the order test: 2 and -1 are nonzero, yet
    // they keep the image, so a plain "nonzero means big-endian" check would fail here.
    const Case cases[] = {
        {"mac width 2", kByteOrderMac, "01 02", "02 01"},
        {"mac width 4", kByteOrderMac, "01 02 03 04", "04 03 02 01"},
        {"mac width 8", kByteOrderMac, "01 02 03 04 05 06 07 08", "08 07 06 05 04 03 02 01"},
        {"win width 4", kByteOrderWin, "01 02 03 04", "01 02 03 04"},
        {"win width 8", kByteOrderWin, "01 02 03 04 05 06 07 08", "01 02 03 04 05 06 07 08"},
        {"order 2 is little-endian", 2, "01 02 03 04", "01 02 03 04"},
        {"order -1 is little-endian", -1, "01 02", "01 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = FromHex(c.image);
        ApplyByteOrder(bytes, c.byteOrder);
        EXPECT_EQ(ToHex(bytes), Spaced(c.expected));
    }
}

// Since a second call undoes the first, the same function can serve both for writing an image and
// for reading it back.
TEST(ApplyByteOrderTest, IsItsOwnInverse) {
    // The fixed seed makes the generator repeat its sequence on every run, so a failure can be
    // reproduced.
    std::mt19937_64 rng(20240611);
    for (std::size_t width : {2U, 4U, 8U}) {
        // 7 stands for the orders that have no constant. Twice unchanged must give the original
        // just as twice reversed does.
        for (std::int32_t byteOrder : {kByteOrderWin, kByteOrderMac, 7}) {
            for (int round = 0; round < 64; ++round) {
                std::vector<std::uint8_t> original(width);
                for (auto& b : original) {
                    // The cast keeps the low 8 bits of the 64-bit draw.
                    b = static_cast<std::uint8_t>(rng());
                }
                std::vector<std::uint8_t> bytes = original;
                ApplyByteOrder(bytes, byteOrder);
                ApplyByteOrder(bytes, byteOrder);
                ASSERT_EQ(bytes, original) << "width " << width << " order " << byteOrder;
            }
        }
    }
}

// The encoder refuses no value for being too wide; the high bits are dropped. 70000 is 0x11170, so
// a short keeps 0x1170, written 70 11 in little-endian. -70000 is 0xFFFEEE90, so a short keeps
// 0xEE90, written 90 EE.
TEST(EncodeIntegerTest, CutsTheTwosComplementToTheWidth) {
    struct Case {
        const char* name;
        std::int32_t value;
        std::size_t width;
        const char* win;
        const char* mac;
    };
    // Several rows come in pairs that share their bytes, such as -1 and 255 in one byte. The sign
    // is not stored, so a reader has to choose the view itself.
    const Case cases[] = {
        {"char -1", -1, 1, "FF", "FF"},
        {"char 255 shares the byte of -1", 255, 1, "FF", "FF"},
        {"char -128", -128, 1, "80", "80"},
        {"char 128 shares the byte of -128", 128, 1, "80", "80"},
        {"char keeps the low 8 bits of 0x1234", 0x1234, 1, "34", "34"},
        {"short 4660", 4660, 2, "34 12", "12 34"},
        {"short -2", -2, 2, "FE FF", "FF FE"},
        {"short -1", -1, 2, "FF FF", "FF FF"},
        {"short 65535 shares the bytes of -1", 65535, 2, "FF FF", "FF FF"},
        {"short -32768", -32768, 2, "00 80", "80 00"},
        {"short keeps the low 16 bits of 70000", 70000, 2, "70 11", "11 70"},
        {"short keeps the low 16 bits of -70000", -70000, 2, "90 EE", "EE 90"},
        {"long 305419896", 305419896, 4, "78 56 34 12", "12 34 56 78"},
        {"long -1", -1, 4, "FF FF FF FF", "FF FF FF FF"},
        {"long minimum", std::numeric_limits<std::int32_t>::min(), 4, "00 00 00 80", "80 00 00 00"},
        {"long maximum", std::numeric_limits<std::int32_t>::max(), 4, "FF FF FF 7F", "7F FF FF FF"},
        {"long -2", -2, 4, "FE FF FF FF", "FF FF FF FE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both orders are checked from one row. At width 1 the two expected texts are equal,
        // because a single byte has nothing to reverse.
        EXPECT_EQ(Encoded(c.value, c.width, kByteOrderWin), Spaced(c.win));
        EXPECT_EQ(Encoded(c.value, c.width, kByteOrderMac), Spaced(c.mac));
        // Only 1 selects big-endian.
        EXPECT_EQ(Encoded(c.value, c.width, 2), Spaced(c.win));
    }
}

// The view decides how the missing high bits are filled: FF becomes -1 when the top bit is copied
// upwards and 255 when zeros are put in.
TEST(DecodeIntegerTest, ExtendsBySignOrByZero) {
    struct Case {
        const char* name;
        const char* bytes;
        std::int32_t byteOrder;
        IntegerView view;
        std::int32_t expected;
    };
    // The order has to be applied before the sign is looked at. The bytes 00 80 are 0x8000 in
    // little-endian, thus -32768, but 0x0080 in big-endian, thus 128. The unsigned rows stop at
    // two bytes, because an unsigned four-byte value may not fit the 32-bit signed result;
    // DecodeUnsignedLong covers that width.
    const Case cases[] = {
        {"signed char FF", "FF", kByteOrderWin, IntegerView::kSigned, -1},
        {"unsigned char FF", "FF", kByteOrderWin, IntegerView::kUnsigned, 255},
        {"signed char 80", "80", kByteOrderMac, IntegerView::kSigned, -128},
        {"unsigned char 80", "80", kByteOrderMac, IntegerView::kUnsigned, 128},
        {"signed char 7F", "7F", kByteOrderMac, IntegerView::kSigned, 127},
        {"signed short FF FF", "FF FF", kByteOrderWin, IntegerView::kSigned, -1},
        {"unsigned short FF FF", "FF FF", kByteOrderWin, IntegerView::kUnsigned, 65535},
        {"signed short win 00 80", "00 80", kByteOrderWin, IntegerView::kSigned, -32768},
        {"signed short mac 00 80", "00 80", kByteOrderMac, IntegerView::kSigned, 128},
        {"unsigned short mac 80 00", "80 00", kByteOrderMac, IntegerView::kUnsigned, 32768},
        {"signed short mac 12 34", "12 34", kByteOrderMac, IntegerView::kSigned, 4660},
        {"signed short win 12 34", "12 34", kByteOrderWin, IntegerView::kSigned, 13330},
        {"signed short mac FF FE", "FF FE", kByteOrderMac, IntegerView::kSigned, -2},
        {"signed long mac", "12 34 56 78", kByteOrderMac, IntegerView::kSigned, 305419896},
        {"signed long win", "78 56 34 12", kByteOrderWin, IntegerView::kSigned, 305419896},
        {"signed long minimum", "80 00 00 00", kByteOrderMac, IntegerView::kSigned,
         std::numeric_limits<std::int32_t>::min()},
        {"signed long -1", "FF FF FF FF", kByteOrderWin, IntegerView::kSigned, -1},
        {"order 3 is little-endian", "00 80", 3, IntegerView::kSigned, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = FromHex(c.bytes);
        EXPECT_EQ(DecodeInteger(bytes, c.view, c.byteOrder), c.expected);
    }
}

// Big-endian is used here because it is the order that needs a reversal. A decoder that reversed
// the caller's buffer in place would leave 78 56 34 12 behind.
TEST(DecodeIntegerTest, LeavesTheCallersBytesAlone) {
    const std::vector<std::uint8_t> bytes = FromHex("12 34 56 78");
    EXPECT_EQ(DecodeInteger(bytes, IntegerView::kSigned, kByteOrderMac), 305419896);
    EXPECT_EQ(ToHex(bytes), "12 34 56 78");
}

// The expected bytes are built by shifts and not by the codec. Otherwise a mistake made alike in
// encoding and decoding would cancel out in the round trip.
TEST(IntegerRoundTripTest, EverySixteenBitValueInBothOrders) {
    for (std::int32_t byteOrder : {kByteOrderWin, kByteOrderMac}) {
        for (std::int32_t value = 0; value <= 0xFFFF; ++value) {
            std::array<std::uint8_t, 2> bytes{};
            EncodeInteger(value, bytes, byteOrder);
            const auto low = static_cast<std::uint8_t>(value & 0xFF);
            const auto high = static_cast<std::uint8_t>(value >> 8);
            const std::array<std::uint8_t, 2> expected =
                byteOrder == kByteOrderMac ? std::array<std::uint8_t, 2>{high, low}
                                           : std::array<std::uint8_t, 2>{low, high};
            // ASSERT ends the test at the first wrong value, which keeps a broken codec from
            // printing many thousands of failures.
            ASSERT_EQ(bytes, expected) << value;
            ASSERT_EQ(DecodeInteger(bytes, IntegerView::kUnsigned, byteOrder), value);
            // Gives the signed reading of the same 16 bits: 65535 - 65536 = -1 and 32768 - 65536 =
            // -32768, while 32767 stays as it is.
            const std::int32_t signedValue = value >= 0x8000 ? value - 0x10000 : value;
            ASSERT_EQ(DecodeInteger(bytes, IntegerView::kSigned, byteOrder), signedValue);

            // The signed and unsigned readings differ by 0x10000, which lies above the low 16
            // bits, so both must encode to the same two bytes.
            std::array<std::uint8_t, 2> fromSigned{};
            EncodeInteger(signedValue, fromSigned, byteOrder);
            ASSERT_EQ(fromSigned, bytes) << signedValue;
        }
    }
}

TEST(IntegerRoundTripTest, SampledLongsInBothOrders) {
    std::mt19937_64 rng(4660);
    for (int round = 0; round < 4096; ++round) {
        // Taking the low 32 bits of the draw first and then reading them as signed lets negative
        // values occur as well as positive ones.
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()));
        std::array<std::uint8_t, 4> win{};
        std::array<std::uint8_t, 4> mac{};
        EncodeInteger(value, win, kByteOrderWin);
        EncodeInteger(value, mac, kByteOrderMac);
        // Compares the two encodings directly, before any decoding. The extra parentheses are
        // needed because the preprocessor would otherwise split the macro's arguments at the
        // commas inside the braces.
        ASSERT_EQ((std::array<std::uint8_t, 4>{mac[3], mac[2], mac[1], mac[0]}), win) << value;
        ASSERT_EQ(DecodeInteger(win, IntegerView::kSigned, kByteOrderWin), value);
        ASSERT_EQ(DecodeInteger(mac, IntegerView::kSigned, kByteOrderMac), value);
    }
}

// The result changes type at 2^31: up to 2147483647 it is an integer, from 2147483648 on a double.
// A double has 53 bits of precision, so it holds every 32-bit value exactly.
TEST(DecodeUnsignedLongTest, IntegerUpToTheSignedMaximumAndFloatAbove) {
    struct Case {
        const char* name;
        const char* bytes;
        std::int32_t byteOrder;
        std::variant<std::int32_t, double> expected;
    };
    // The type depends on the value after the order is applied: 00 00 00 80 is 2147483648.0 in
    // little-endian but the integer 128 in big-endian.
    const Case cases[] = {
        {"mac 7F FF FF FF", "7F FF FF FF", kByteOrderMac, std::int32_t{2147483647}},
        {"mac 80 00 00 00", "80 00 00 00", kByteOrderMac, 2147483648.0},
        {"mac FF FF FF FF", "FF FF FF FF", kByteOrderMac, 4294967295.0},
        {"win 00 00 00 80", "00 00 00 80", kByteOrderWin, 2147483648.0},
        {"win 00 00 00 80 read as mac", "00 00 00 80", kByteOrderMac, std::int32_t{128}},
        {"zero", "00 00 00 00", kByteOrderWin, std::int32_t{0}},
        {"high half 7FFF, low half FFFF", "FF FF FF 7F", kByteOrderWin, std::int32_t{2147483647}},
        {"high half 8000, low half 0001", "80 00 00 01", kByteOrderMac, 2147483649.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = FromHex(c.bytes);
        // The span takes exactly four bytes from data(), so a new row must list four bytes.
        const auto result =
            DecodeUnsignedLong(std::span<const std::uint8_t, 4>(bytes.data(), 4), c.byteOrder);
        // Variants with different alternatives compare unequal anyway. Checking the index first
        // tells a wrong type apart from a wrong number.
        ASSERT_EQ(result.index(), c.expected.index());
        EXPECT_EQ(result, c.expected);
    }
}

TEST(FloatToUnsignedLongTest, TruncatesWithinRange) {
    struct Case {
        const char* name;
        double value;
        std::uint32_t expected;
        const char* winBytes;
    };
    // The fraction is cut, not rounded: 4294967294.9999995 gives 4294967294. -0.0 is accepted
    // because it compares equal to zero.
    const Case cases[] = {
        {"the maximum", 4294967295.0, 4294967295U, "FF FF FF FF"},
        {"above 2^31 keeps its bits", 3000000000.7, 3000000000U, "00 5E D0 B2"},
        {"2^31", 2147483648.0, 2147483648U, "00 00 00 80"},
        {"2.9 drops the fraction", 2.9, 2U, "02 00 00 00"},
        {"0.7 gives 0", 0.7, 0U, "00 00 00 00"},
        {"-0.0 passes the sign test", -0.0, 0U, "00 00 00 00"},
        {"just below the maximum", 4294967294.9999995, 4294967294U, "FE FF FF FF"},
        {"smallest subnormal", 5e-324, 0U, "00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::uint32_t> result = FloatToUnsignedLong(c.value);
        // Must be an ASSERT, since reading an empty optional below would be undefined.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
        // As the write path uses it: the unsigned bits through the integer encoder.
        EXPECT_EQ(Encoded(static_cast<std::int32_t>(*result), 4, kByteOrderWin),
                  Spaced(c.winBytes));
    }
}

// The range applies to the value before its fraction is cut. -0.5 would truncate to 0 and
// 4294967295.5 to the maximum, yet both are refused.
TEST(FloatToUnsignedLongTest, RefusesOutsideZeroToTheMaximumAndNaN) {
    struct Case {
        const char* name;
        double value;
    };
    // The rows sit as close to the limits as a double allows: -5e-324 is the first value below
    // zero and nextafter gives the first above the maximum. NaN compares false with everything, so
    // a check that merely looks for "too small" or "too large" would let it through.
    const Case cases[] = {
        {"-0.5", -0.5},
        {"-1.0", -1.0},
        {"negative subnormal", -5e-324},
        {"4294967295.5", 4294967295.5},
        {"next above the maximum", std::nextafter(4294967295.0, 5e9)},
        {"2^32", 4294967296.0},
        {"+infinity", std::numeric_limits<double>::infinity()},
        {"-infinity", -std::numeric_limits<double>::infinity()},
        {"quiet NaN", std::numeric_limits<double>::quiet_NaN()},
        {"negative NaN", -std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FloatToUnsignedLong(c.value).has_value());
    }
}

}  // namespace
}  // namespace ferrodex::codec
