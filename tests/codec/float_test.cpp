// The float layouts: bit-for-bit float64 writes, the float32 clamp and
// narrowing, and the classification of float reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "byte_text.h"
#include "codec/codec.h"

namespace ferrodex::codec {
namespace {

using test::FromHex;
using test::Spaced;
using test::ToHex;
using Kind = FloatDecodeResult::Kind;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lets a table name values that have no plain literal, such as a NaN with a chosen payload or a
// given subnormal.
double FromBits(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}
// Comparing bits is stricter than comparing doubles: 0.0 == -0.0 holds although the signs differ,
// and a NaN is unequal even to itself.
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// `hex` must spell at least eight bytes, because the span covers eight whatever the vector holds.
// The vector is a named local so that its bytes outlive the decode call.
FloatDecodeResult Decode64(const char* hex, std::int32_t byteOrder) {
    const std::vector<std::uint8_t> bytes = FromHex(hex);
    return DecodeFloat64(std::span<const std::uint8_t, 8>(bytes.data(), 8), byteOrder);
}

// The same for four bytes: `hex` must spell at least that many.
FloatDecodeResult Decode32(const char* hex, std::int32_t byteOrder) {
    const std::vector<std::uint8_t> bytes = FromHex(hex);
    return DecodeFloat32(std::span<const std::uint8_t, 4>(bytes.data(), 4), byteOrder);
}

TEST(CodecConstantsTest, HaveTheirExactBitPatterns) {
    // This is 4294967295.0: the exponent field 0x41E means 2^31, and the 31 leading one bits of
    // the fraction make it 2^32 - 1.
    EXPECT_EQ(Bits(kUnsignedLongMax), 0x41EFFFFFFFE00000U);
    EXPECT_EQ(Bits(kFloat64MinNormal), 0x0010000000000000U);
    // The bound lies slightly below the largest binary32, which is 0x47EFFFFFE0000000 as binary64.
    // The gap is 0xF8FCA steps of binary64, far less than half a binary32 step (2^28 of them), so
    // the bound still narrows to 7F 7F FF FF.
    EXPECT_EQ(Bits(kFloat32MaxBound), 0x47EFFFFFDFF07036U);
    // This bound lies slightly above 2^-126, which is 0x3810000000000000, and narrows back to it.
    // The smallest binary32 normal is thus itself below the lower bound.
    EXPECT_EQ(Bits(kFloat32MinBound), 0x38100000000A639BU);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kFloat32MinNormal), 0x00800000U);
    // The bounds are the decimal limits of the clamp, as binary64.
    EXPECT_EQ(kFloat32MaxBound, 3.402823466e+38);
    EXPECT_EQ(kFloat32MinBound, 1.175494351e-38);
}

// Writing does not classify: infinities, NaN payloads and subnormals go out as they are, although
// a read would not hand all of them back unchanged.
TEST(EncodeFloat64Test, WritesTheBitsUnchanged) {
    struct Case {
        const char* name;
        std::uint64_t bits;
        const char* mac;
    };
    // The NaN entries are quiet ones, with payload bytes that differ from each other, so a swapped
    // or dropped byte shows in the output.
    const Case cases[] = {
        {"1.0", 0x3FF0000000000000, "3F F0 00 00 00 00 00 00"},
        {"-0.0", 0x8000000000000000, "80 00 00 00 00 00 00 00"},
        {"+infinity", 0x7FF0000000000000, "7F F0 00 00 00 00 00 00"},
        {"-infinity", 0xFFF0000000000000, "FF F0 00 00 00 00 00 00"},
        {"quiet NaN with a payload", 0x7FF8000000ABCDEF, "7F F8 00 00 00 AB CD EF"},
        {"negative NaN with a payload", 0xFFF8123456789ABC, "FF F8 12 34 56 78 9A BC"},
        {"smallest subnormal", 0x0000000000000001, "00 00 00 00 00 00 00 01"},
        {"largest negative subnormal", 0x800FFFFFFFFFFFFF, "80 0F FF FF FF FF FF FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double value = FromBits(c.bits);
        EXPECT_EQ(ToHex(EncodeFloat64(value, kByteOrderMac)), Spaced(c.mac));
        // The Windows expectation is the Mac one reversed, so each case needs a single spelling:
        // 3F F0 00 00 00 00 00 00 becomes 00 00 00 00 00 00 F0 3F.
        std::vector<std::uint8_t> win = FromHex(c.mac);
        std::reverse(win.begin(), win.end());
        EXPECT_EQ(ToHex(EncodeFloat64(value, kByteOrderWin)), ToHex(win));
    }
}

TEST(DecodeFloat64Test, ClassifiesByTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        const char* mac;
        Kind kind;
        std::uint64_t valueBits;  // for Kind::kValue
    };
    // With all exponent bits set, a zero fraction means infinity and any other fraction a NaN.
    // With no exponent bit set, a zero passes through with its sign, while a non-zero fraction is
    // raised to the smallest normal of the same sign: 00 0F FF FF FF FF FF FF gives
    // 0x0010000000000000.
    const Case cases[] = {
        {"+infinity", "7F F0 00 00 00 00 00 00", Kind::kInfinity, 0},
        {"-infinity", "FF F0 00 00 00 00 00 00", Kind::kInfinity, 0},
        {"quiet NaN", "7F F8 00 00 00 00 00 00", Kind::kNotANumber, 0},
        {"negative quiet NaN", "FF F8 00 00 00 00 00 00", Kind::kNotANumber, 0},
        {"signalling NaN", "7F F0 00 00 00 00 00 01", Kind::kNotANumber, 0},
        {"largest payload NaN", "FF FF FF FF FF FF FF FF", Kind::kNotANumber, 0},
        {"1.0", "3F F0 00 00 00 00 00 00", Kind::kValue, 0x3FF0000000000000},
        {"largest finite", "7F EF FF FF FF FF FF FF", Kind::kValue, 0x7FEFFFFFFFFFFFFF},
        {"smallest normal", "00 10 00 00 00 00 00 00", Kind::kValue, 0x0010000000000000},
        {"negative smallest normal", "80 10 00 00 00 00 00 00", Kind::kValue, 0x8010000000000000},
        {"smallest subnormal", "00 00 00 00 00 00 00 01", Kind::kValue, 0x0010000000000000},
        {"largest subnormal", "00 0F FF FF FF FF FF FF", Kind::kValue, 0x0010000000000000},
        {"negative smallest subnormal", "80 00 00 00 00 00 00 01", Kind::kValue,
         0x8010000000000000},
        {"negative largest subnormal", "80 0F FF FF FF FF FF FF", Kind::kValue, 0x8010000000000000},
        {"+0.0", "00 00 00 00 00 00 00 00", Kind::kValue, 0x0000000000000000},
        {"-0.0 keeps its sign", "80 00 00 00 00 00 00 00", Kind::kValue, 0x8000000000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatDecodeResult mac = Decode64(c.mac, kByteOrderMac);
        // A wrong kind ends the whole test here, because comparing the value would then mean
        // nothing.
        ASSERT_EQ(mac.kind, c.kind);
        // For an infinity or a NaN only the kind is checked; the 0 in those rows is a filler and
        // not an expected value.
        if (c.kind == Kind::kValue) {
            EXPECT_EQ(Bits(mac.value), c.valueBits);
        }
        std::vector<std::uint8_t> win = FromHex(c.mac);
        std::reverse(win.begin(), win.end());
        const FloatDecodeResult fromWin =
            DecodeFloat64(std::span<const std::uint8_t, 8>(win.data(), 8), kByteOrderWin);
        ASSERT_EQ(fromWin.kind, c.kind);
        if (c.kind == Kind::kValue) {
            EXPECT_EQ(Bits(fromWin.value), c.valueBits);
        }
    }
}

TEST(DecodeFloat64Test, WindowsOrderPutsTheSignByteLast) {
    const FloatDecodeResult result = Decode64("00 00 00 00 00 00 F0 3F", kByteOrderWin);
    ASSERT_EQ(result.kind, Kind::kValue);
    EXPECT_EQ(result.value, 1.0);
    // The same bytes in Mac order are a tiny subnormal, raised to the smallest normal.
    const FloatDecodeResult asMac = Decode64("00 00 00 00 00 00 F0 3F", kByteOrderMac);
    ASSERT_EQ(asMac.kind, Kind::kValue);
    // In Mac order the bytes read as 0x000000000000F03F: the exponent field is zero and the
    // fraction is not, which makes it a subnormal.
    EXPECT_EQ(asMac.value, kFloat64MinNormal);
}

TEST(Float64RoundTripTest, SampledFiniteNormalValuesComeBackBitForBit) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937_64 rng(305419896);
    int checked = 0;
    while (checked < 4096) {
        const std::uint64_t bits = rng();
        const double value = FromBits(bits);
        // Subnormals are left out because a read raises them, infinities and NaNs because they do
        // not come back as kValue. About 2046 of 2048 patterns pass, so the loop ends quickly.
        if (!std::isnormal(value)) {
            continue;
        }
        ++checked;
        // Encoding and decoding use the same order, so this proves only that they agree. An error
        // made alike in both would pass here; the fixed byte tables above pin the actual layout.
        for (std::int32_t byteOrder : {kByteOrderWin, kByteOrderMac}) {
            const std::array<std::uint8_t, 8> bytes = EncodeFloat64(value, byteOrder);
            const FloatDecodeResult result = DecodeFloat64(bytes, byteOrder);
            ASSERT_EQ(result.kind, Kind::kValue);
            ASSERT_EQ(Bits(result.value), bits);
        }
    }
}

// The groups follow the order in which the clamp's rules apply. The order matters for NaN: it is
// not above the upper bound, so the first rule passes it by, and it is not at least the negative
// upper bound either, so the second turns it into -maxBound, whatever its sign.
TEST(ClampForFloat32Test, EachOfTheSevenTests) {
    const double maxBound = kFloat32MaxBound;
    const double minBound = kFloat32MinBound;
    // Both limits widen exactly, and both fall just outside the bounds: the largest binary32 is
    // above maxBound and the smallest normal is below minBound. The clamp therefore changes them,
    // as their rows expect.
    const auto floatMax = static_cast<double>(std::numeric_limits<float>::max());
    const auto floatMinNormal = static_cast<double>(std::numeric_limits<float>::min());
    struct Case {
        const char* name;
        double value;
        double expected;
    };
    const Case cases[] = {
        // 1: above the upper bound.
        {"1e39", 1e39, maxBound},
        {"+infinity", kInf, maxBound},
        {"largest binary32", floatMax, maxBound},
        {"next above the upper bound", std::nextafter(maxBound, kInf), maxBound},
        // 2: not at least the negative upper bound, NaN included.
        {"-1e39", -1e39, -maxBound},
        {"-infinity", -kInf, -maxBound},
        {"quiet NaN", kNaN, -maxBound},
        {"negative NaN", -kNaN, -maxBound},
        {"NaN with a payload", FromBits(0x7FF0000000000123), -maxBound},
        {"next below the negative upper bound", std::nextafter(-maxBound, -kInf), -maxBound},
        // 3: at most the negative lower bound.
        {"negative upper bound", -maxBound, -maxBound},
        {"-1.0", -1.0, -1.0},
        {"negative lower bound", -minBound, -minBound},
        // 4: negative, above the negative lower bound.
        {"-1e-45", -1e-45, -minBound},
        {"negative smallest binary32 normal", -floatMinNormal, -minBound},
        {"next above the negative lower bound", std::nextafter(-minBound, 0.0), -minBound},
        {"negative subnormal binary64", -5e-324, -minBound},
        // 5: zeros.
        {"+0.0", 0.0, 0.0},
        {"-0.0", -0.0, -0.0},
        // 6: at least the lower bound.
        {"lower bound", minBound, minBound},
        {"1.0", 1.0, 1.0},
        {"upper bound", maxBound, maxBound},
        // 7: between 0 and the lower bound.
        {"1e-45", 1e-45, minBound},
        {"smallest binary32 normal", floatMinNormal, minBound},
        {"next below the lower bound", std::nextafter(minBound, 0.0), minBound},
        {"subnormal binary64", 5e-324, minBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bits tell the two zeros apart and show a single binary64 step. The neighbours made
        // with nextafter depend on that, since they narrow to the same binary32 as the bound
        // itself.
        EXPECT_EQ(Bits(ClampForFloat32(c.value)), Bits(c.expected));
    }
}

TEST(EncodeFloat32Test, ClampsThenNarrowsToNearestEven) {
    // This is 2^128 - 2^104. Adding 2^103 gives the midpoint to 2^128, where a tie would go to
    // infinity; clamping first brings the value down to the bound, which narrows to the largest
    // finite number.
    const auto floatMax = static_cast<double>(std::numeric_limits<float>::max());
    struct Case {
        const char* name;
        double value;
        const char* mac;
    };
    // Above 1 the binary32 step is 2^-23, so 1 + 2^-24 is a tie between significands ending in 0
    // and 1 and goes to the even one, 3F 80 00 00. 1 + 3 * 2^-24 lies between 1 and 2 and goes to
    // 3F 80 00 02. From 2^24 on the step is 2: 16777219 is halfway between 16777218 and 16777220
    // and becomes the latter. Just below 2^32 the step is 256, so 4294967295.0 rounds up.
    const Case cases[] = {
        {"1e39", 1e39, "7F 7F FF FF"},
        {"+infinity", kInf, "7F 7F FF FF"},
        {"largest binary32", floatMax, "7F 7F FF FF"},
        // Plain narrowing would round this one up to infinity.
        {"halfway above the largest binary32", floatMax + std::ldexp(1.0, 103), "7F 7F FF FF"},
        {"-1e39", -1e39, "FF 7F FF FF"},
        {"-infinity", -kInf, "FF 7F FF FF"},
        {"quiet NaN takes the negative bound", kNaN, "FF 7F FF FF"},
        {"negative NaN", -kNaN, "FF 7F FF FF"},
        {"1e-45", 1e-45, "00 80 00 00"},
        {"-1e-45", -1e-45, "80 80 00 00"},
        {"binary32 subnormal value", 1e-40, "00 80 00 00"},
        {"+0.0", 0.0, "00 00 00 00"},
        {"-0.0", -0.0, "80 00 00 00"},
        {"1.0", 1.0, "3F 80 00 00"},
        {"0.1", 0.1, "3D CC CC CD"},
        {"4294967295.0 rounds up to 2^32", 4294967295.0, "4F 80 00 00"},
        {"tie between 1 and its successor goes down to even", 1.0 + std::ldexp(1.0, -24),
         "3F 80 00 00"},
        {"tie above an odd significand goes up to even", 1.0 + 3 * std::ldexp(1.0, -24),
         "3F 80 00 02"},
        {"just above a tie goes up", 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -50),
         "3F 80 00 01"},
        {"2^24 + 1 ties down to 2^24", 16777217.0, "4B 80 00 00"},
        {"2^24 + 3 ties up to 2^24 + 4", 16777219.0, "4B 80 00 02"},
        {"negative tie goes to even", -(1.0 + 3 * std::ldexp(1.0, -24)), "BF 80 00 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToHex(EncodeFloat32(c.value, kByteOrderMac)), Spaced(c.mac));
        // The Windows bytes are again derived by reversal, so clamping and rounding must give the
        // same number in both orders.
        std::vector<std::uint8_t> win = FromHex(c.mac);
        std::reverse(win.begin(), win.end());
        EXPECT_EQ(ToHex(EncodeFloat32(c.value, kByteOrderWin)), ToHex(win));
    }
}

TEST(DecodeFloat32Test, ClassifiesAndWidens) {
    struct Case {
        const char* name;
        const char* mac;
        Kind kind;
        double value;  // for Kind::kValue
    };
    // Subnormals are judged as binary32, before widening. The smallest one, 2^-149, would be an
    // ordinary normal number as binary64, so a check after widening would miss it instead of
    // raising it to 2^-126.
    const double minNormal = std::ldexp(1.0, -126);
    // Widening is exact, so the value expected for 3D CC CC CD is the full decimal expansion of
    // that binary32 and not 0.1, whose nearest binary64 is a different number.
    const Case cases[] = {
        {"+infinity", "7F 80 00 00", Kind::kInfinity, 0},
        {"-infinity", "FF 80 00 00", Kind::kInfinity, 0},
        {"quiet NaN", "7F C0 00 00", Kind::kNotANumber, 0},
        {"negative quiet NaN", "FF C0 00 00", Kind::kNotANumber, 0},
        {"signalling NaN", "7F 80 00 01", Kind::kNotANumber, 0},
        {"NaN with every fraction bit", "7F FF FF FF", Kind::kNotANumber, 0},
        {"1.0", "3F 80 00 00", Kind::kValue, 1.0},
        {"0.1 widens exactly", "3D CC CC CD", Kind::kValue, 0.100000001490116119384765625},
        {"largest binary32", "7F 7F FF FF", Kind::kValue, 3.4028234663852886e+38},
        {"negative largest binary32", "FF 7F FF FF", Kind::kValue, -3.4028234663852886e+38},
        {"smallest normal", "00 80 00 00", Kind::kValue, minNormal},
        {"negative smallest normal", "80 80 00 00", Kind::kValue, -minNormal},
        {"smallest subnormal", "00 00 00 01", Kind::kValue, minNormal},
        {"largest subnormal", "00 7F FF FF", Kind::kValue, minNormal},
        {"negative smallest subnormal", "80 00 00 01", Kind::kValue, -minNormal},
        {"negative largest subnormal", "80 7F FF FF", Kind::kValue, -minNormal},
        {"+0.0", "00 00 00 00", Kind::kValue, 0.0},
        {"-0.0 keeps its sign", "80 00 00 00", Kind::kValue, -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatDecodeResult mac = Decode32(c.mac, kByteOrderMac);
        ASSERT_EQ(mac.kind, c.kind);
        if (c.kind == Kind::kValue) {
            // Comparing bits makes the -0.0 row meaningful, as a lost sign would still pass an
            // ordinary comparison.
            EXPECT_EQ(Bits(mac.value), Bits(c.value));
        }
        std::vector<std::uint8_t> win = FromHex(c.mac);
        std::reverse(win.begin(), win.end());
        const FloatDecodeResult fromWin =
            DecodeFloat32(std::span<const std::uint8_t, 4>(win.data(), 4), kByteOrderWin);
        ASSERT_EQ(fromWin.kind, c.kind);
        if (c.kind == Kind::kValue) {
            EXPECT_EQ(Bits(fromWin.value), Bits(c.value));
        }
    }
}

TEST(Float32RoundTripTest, SampledNormalBinary32ValuesComeBackExactly) {
    std::mt19937_64 rng(1000);
    int checked = 0;
    while (checked < 4096) {
        // The cast keeps the low 32 bits of each 64-bit draw, which covers all binary32 patterns.
        const auto bits = static_cast<std::uint32_t>(rng());
        const float value = std::bit_cast<float>(bits);
        // Tested as a float, so binary32 subnormals are skipped; as doubles they would count as
        // normal, and the write would change them.
        if (!std::isnormal(value)) {
            continue;
        }
        ++checked;
        for (std::int32_t byteOrder : {kByteOrderWin, kByteOrderMac}) {
            // The clamp may move the very largest and smallest normals, but its bounds narrow back
            // to exactly those numbers, so exact equality holds for the whole normal range.
            const std::array<std::uint8_t, 4> bytes =
                EncodeFloat32(static_cast<double>(value), byteOrder);
            const FloatDecodeResult result = DecodeFloat32(bytes, byteOrder);
            ASSERT_EQ(result.kind, Kind::kValue);
            // The pattern is printed in hex on failure, so the value can be rebuilt exactly.
            ASSERT_EQ(Bits(result.value), Bits(static_cast<double>(value))) << std::hex << bits;
        }
    }
}

TEST(Float32RoundTripTest, EveryWriteReadsBackAsAValue) {
    // The write never produces an infinity, a NaN or a subnormal value.
    std::mt19937_64 rng(1001);
    // No draw is filtered out, so NaNs, infinities and subnormals may go in too. Binary64 has
    // about eight times the exponent range of binary32, so roughly seven draws in eight are
    // clamped.
    for (int round = 0; round < 4096; ++round) {
        const double value = FromBits(rng());
        const std::array<std::uint8_t, 4> bytes = EncodeFloat32(value, kByteOrderWin);
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Windows order stores the low byte first, so byte i belongs at bit 8 * i: FF FF 7F 7F
            // gives 0x7F7FFFFF. The byte is widened to 32 unsigned bits before the shift, since as
            // an int a high byte moved by 24 could reach the sign bit.
            bits |= std::uint32_t{bytes[i]} << (8 * i);
        }
        // Bits 23 to 30 hold the exponent; 0x7F7FFFFF gives 0xFE, the highest finite one. The raw
        // bits are examined because DecodeFloat32 raises subnormals and would hide one that had
        // been written.
        const std::uint32_t exponent = (bits >> 23) & 0xFF;
        // The mask drops the sign bit, so -0.0 counts as zero too. Any other pattern with exponent
        // 0 is a subnormal, and exponent 0xFF is an infinity or a NaN.
        const bool isZero = (bits & 0x7FFFFFFF) == 0;
        ASSERT_TRUE(isZero || (exponent != 0 && exponent != 0xFF))
            << std::hex << Bits(value) << " gave " << bits;
    }
}

}  // namespace
}  // namespace ferrodex::codec
