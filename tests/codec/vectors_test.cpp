// The codec against vectors that Python's struct module computed
// (make_vectors.py writes vectors.inc).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "byte_text.h"
#include "codec/codec.h"

namespace ferrodex::codec {
namespace {

// One row of a table that the include below brings in, which is why the row types are declared
// above it. The tests walk the tables, run the codec on a row's input and compare with its
// expected output; byte images are hex text already in the row's byteOrder.
struct IntegerEncodeVector {
    std::int32_t value;
    int width;
    std::int32_t byteOrder;
    const char* bytes;
};

// The expected value is signed 32-bit for both views, which is wide enough for an unsigned short
// such as 65535.
struct IntegerDecodeVector {
    const char* bytes;
    int width;
    bool isSigned;
    std::int32_t byteOrder;
    std::int32_t value;
};

struct UnsignedLongDecodeVector {
    const char* bytes;
    std::int32_t byteOrder;
    // Tells which alternative of the result is expected. The number itself stays in one unsigned
    // field, which holds values on both sides of 2^31.
    bool isFloat;
    std::uint32_t value;
};

struct FloatToUnsignedLongVector {
    // The double is stored as its 64 bits, so that NaN, -0.0 and subnormals reach the codec
    // exactly, with no decimal text to round them.
    std::uint64_t valueBits;
    // When this is set, the test does not look at result.
    bool refused;
    std::uint32_t result;
};

// Shared by the 64-bit and the 32-bit tables. The input is a 64-bit double in both; what differs
// is the encoder called.
struct FloatEncodeVector {
    std::uint64_t valueBits;
    std::int32_t byteOrder;
    const char* bytes;
};

struct FloatDecodeVector {
    const char* bytes;
    std::int32_t byteOrder;
    char kind;  // 'v' value, 'n' NaN, 'i' infinity
    // Compared just for kind 'v'. For the 32-bit table too, these are the bits of the decoded
    // value as a double: 3F 80 00 00 in big-endian is 1.0, thus 0x3FF0000000000000.
    std::uint64_t valueBits;
};

#include "vectors.inc"

using test::FromHex;
using test::Spaced;
using test::ToHex;

// The index finds the row in its table when a check fails.
std::string Trace(std::size_t index, const char* bytes) {
    return "vector " + std::to_string(index) + " bytes " + Spaced(bytes);
}

char KindLetter(FloatDecodeResult::Kind kind) {
    switch (kind) {
        case FloatDecodeResult::Kind::kValue:
            return 'v';
        case FloatDecodeResult::Kind::kNotANumber:
            return 'n';
        case FloatDecodeResult::Kind::kInfinity:
            return 'i';
    }
    // Reached when the kind matches no case above. '?' is none of the letters used in the tables,
    // so such a result fails the comparison.
    return '?';
}

TEST(StructVectorsTest, IntegerEncode) {
    for (std::size_t i = 0; i < std::size(kIntegerEncodeVectors); ++i) {
        const IntegerEncodeVector& v = kIntegerEncodeVectors[i];
        SCOPED_TRACE(Trace(i, v.bytes) + " value " + std::to_string(v.value));
        // The encoder is given no width apart from the size of this buffer.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(v.width));
        EncodeInteger(v.value, bytes, v.byteOrder);
        EXPECT_EQ(ToHex(bytes), Spaced(v.bytes));
    }
}

TEST(StructVectorsTest, IntegerDecode) {
    for (std::size_t i = 0; i < std::size(kIntegerDecodeVectors); ++i) {
        const IntegerDecodeVector& v = kIntegerDecodeVectors[i];
        SCOPED_TRACE(Trace(i, v.bytes));
        const std::vector<std::uint8_t> bytes = FromHex(v.bytes);
        // Checks the row itself: the decoder takes the width from the number of bytes, so a row
        // whose text and width disagree would test the wrong layout.
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(v.width));
        const IntegerView view = v.isSigned ? IntegerView::kSigned : IntegerView::kUnsigned;
        EXPECT_EQ(DecodeInteger(bytes, view, v.byteOrder), v.value);
    }
}

TEST(StructVectorsTest, UnsignedLongDecode) {
    for (std::size_t i = 0; i < std::size(kUnsignedLongDecodeVectors); ++i) {
        const UnsignedLongDecodeVector& v = kUnsignedLongDecodeVectors[i];
        SCOPED_TRACE(Trace(i, v.bytes));
        const std::vector<std::uint8_t> bytes = FromHex(v.bytes);
        const auto result =
            DecodeUnsignedLong(std::span<const std::uint8_t, 4>(bytes.data(), 4), v.byteOrder);
        if (v.isFloat) {
            // std::get throws on the wrong alternative, so the type has to be settled first.
            ASSERT_TRUE(std::holds_alternative<double>(result));
            EXPECT_EQ(std::get<double>(result), static_cast<double>(v.value));
        } else {
            ASSERT_TRUE(std::holds_alternative<std::int32_t>(result));
            EXPECT_EQ(std::get<std::int32_t>(result), static_cast<std::int32_t>(v.value));
        }
    }
}

TEST(StructVectorsTest, FloatToUnsignedLong) {
    for (std::size_t i = 0; i < std::size(kFloatToUnsignedLongVectors); ++i) {
        const FloatToUnsignedLongVector& v = kFloatToUnsignedLongVectors[i];
        const double value = std::bit_cast<double>(v.valueBits);
        // std::to_string prints six decimals, so a tiny value shows as 0.000000; the index is what
        // identifies the row.
        SCOPED_TRACE("vector " + std::to_string(i) + " value " + std::to_string(value));
        const std::optional<std::uint32_t> result = FloatToUnsignedLong(value);
        if (v.refused) {
            EXPECT_FALSE(result.has_value());
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, v.result);
        }
    }
}

TEST(StructVectorsTest, Float64Encode) {
    for (std::size_t i = 0; i < std::size(kFloat64EncodeVectors); ++i) {
        const FloatEncodeVector& v = kFloat64EncodeVectors[i];
        SCOPED_TRACE(Trace(i, v.bytes));
        const double value = std::bit_cast<double>(v.valueBits);
        // Comparing the bytes makes the sign of zero and the last mantissa bit count.
        EXPECT_EQ(ToHex(EncodeFloat64(value, v.byteOrder)), Spaced(v.bytes));
    }
}

TEST(StructVectorsTest, Float32EncodeWithinTheClampBounds) {
    for (std::size_t i = 0; i < std::size(kFloat32EncodeVectors); ++i) {
        const FloatEncodeVector& v = kFloat32EncodeVectors[i];
        SCOPED_TRACE(Trace(i, v.bytes));
        const double value = std::bit_cast<double>(v.valueBits);
        // The value goes in as a double, so the narrowing to 32 bits happens inside the encoder
        // and the expected bytes cover its rounding too.
        EXPECT_EQ(ToHex(EncodeFloat32(value, v.byteOrder)), Spaced(v.bytes));
    }
}

TEST(StructVectorsTest, Float64Decode) {
    for (std::size_t i = 0; i < std::size(kFloat64DecodeVectors); ++i) {
        const FloatDecodeVector& v = kFloat64DecodeVectors[i];
        SCOPED_TRACE(Trace(i, v.bytes));
        const std::vector<std::uint8_t> bytes = FromHex(v.bytes);
        const FloatDecodeResult result =
            DecodeFloat64(std::span<const std::uint8_t, 8>(bytes.data(), 8), v.byteOrder);
        // Stops before the value is read when the kind is wrong. For NaN and infinity the kind is
        // the whole expectation.
        ASSERT_EQ(KindLetter(result.kind), v.kind);
        if (v.kind == 'v') {
            // Bits are compared because == would accept 0.0 for -0.0.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(result.value), v.valueBits);
        }
    }
}

TEST(StructVectorsTest, Float32Decode) {
    for (std::size_t i = 0; i < std::size(kFloat32DecodeVectors); ++i) {
        const FloatDecodeVector& v = kFloat32DecodeVectors[i];
        SCOPED_TRACE(Trace(i, v.bytes));
        const std::vector<std::uint8_t> bytes = FromHex(v.bytes);
        const FloatDecodeResult result =
            DecodeFloat32(std::span<const std::uint8_t, 4>(bytes.data(), 4), v.byteOrder);
        ASSERT_EQ(KindLetter(result.kind), v.kind);
        if (v.kind == 'v') {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(result.value), v.valueBits);
        }
    }
}

}  // namespace
}  // namespace ferrodex::codec
