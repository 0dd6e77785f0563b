// Byte layouts of the integer and float formats. Every multi-byte value is
// built as its little-endian image with unsigned shifts and then put into
// file order, so the host machine's own byte order never shows.
#include "codec/codec.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>

namespace ferrodex::codec {

namespace {

// The constants are fixed bit patterns, not decimal literals, so that no
// compiler's decimal conversion can move them.
constexpr double kUnsignedLongMaxValue = std::bit_cast<double>(std::uint64_t{0x41EFFFFFFFE00000});
constexpr double kFloat64MinNormalValue = std::bit_cast<double>(std::uint64_t{0x0010000000000000});
constexpr double kFloat32MaxBoundValue = std::bit_cast<double>(std::uint64_t{0x47EFFFFFDFF07036});
constexpr double kFloat32MinBoundValue = std::bit_cast<double>(std::uint64_t{0x38100000000A639B});
constexpr float kFloat32MinNormalValue = std::bit_cast<float>(std::uint32_t{0x00800000});

static_assert(kUnsignedLongMaxValue == 4294967295.0);
static_assert(kFloat64MinNormalValue == std::numeric_limits<double>::min());
static_assert(kFloat32MinNormalValue == std::numeric_limits<float>::min());
static_assert(kFloat32MaxBoundValue < static_cast<double>(std::numeric_limits<float>::max()));
static_assert(static_cast<float>(kFloat32MaxBoundValue) == std::numeric_limits<float>::max());
static_assert(kFloat32MinBoundValue > static_cast<double>(std::numeric_limits<float>::min()));
static_assert(static_cast<float>(kFloat32MinBoundValue) == std::numeric_limits<float>::min());

constexpr std::uint64_t kFloat64ExponentMask = 0x7FF0000000000000;
constexpr std::uint64_t kFloat64FractionMask = 0x000FFFFFFFFFFFFF;
constexpr std::uint32_t kFloat32ExponentMask = 0x7F800000;
constexpr std::uint32_t kFloat32FractionMask = 0x007FFFFF;

// The bits of a little-endian image in file order, at most 8 bytes.
// Reads the bytes in place, from the far end when the order is reversed (as
// ApplyByteOrder would), so that no image is copied first.
std::uint64_t ReadLittleEndian(std::span<const std::uint8_t> bytes, std::int32_t byteOrder) {
    const std::size_t width = std::min<std::size_t>(bytes.size(), 8);
    const bool reversed = byteOrder == kByteOrderMac;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::uint8_t byte = bytes[reversed ? width - 1 - i : i];
        bits |= std::uint64_t{byte} << (8 * i);
    }
    return bits;
}

// The low bytes.size() bytes of bits, in file order.
void WriteLittleEndian(std::uint64_t bits, std::span<std::uint8_t> bytes, std::int32_t byteOrder) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = i < 8 ? static_cast<std::uint8_t>(bits >> (8 * i)) : std::uint8_t{0};
    }
    ApplyByteOrder(bytes, byteOrder);
}

}  // namespace

const double kUnsignedLongMax = kUnsignedLongMaxValue;
const double kFloat64MinNormal = kFloat64MinNormalValue;
const double kFloat32MaxBound = kFloat32MaxBoundValue;
const double kFloat32MinBound = kFloat32MinBoundValue;
const float kFloat32MinNormal = kFloat32MinNormalValue;

void ApplyByteOrder(std::span<std::uint8_t> bytes, std::int32_t byteOrder) {
    // Only 1 selects big-endian; every other value is the platform order.
    if (byteOrder == kByteOrderMac) {
        std::reverse(bytes.begin(), bytes.end());
    }
}

void EncodeInteger(std::int32_t value, std::span<std::uint8_t> bytes, std::int32_t byteOrder) {
    // The callers have checked the range; the cut itself neither rounds nor saturates.
    WriteLittleEndian(std::bit_cast<std::uint32_t>(value),
                      bytes.first(std::min<std::size_t>(bytes.size(), 4)), byteOrder);
}

std::int32_t DecodeInteger(std::span<const std::uint8_t> bytes, IntegerView view,
                           std::int32_t byteOrder) {
    const std::size_t width = std::min<std::size_t>(bytes.size(), 4);
    const auto bits = static_cast<std::uint32_t>(ReadLittleEndian(bytes.first(width), byteOrder));
    switch (view) {
        case IntegerView::kSigned: {
            if (width == 0) {
                return 0;
            }
            // Moving the value's sign bit up to bit 31 and shifting back sign-extends it.
            const std::size_t unusedBits = 32 - 8 * width;
            return std::bit_cast<std::int32_t>(bits << unusedBits) >> unusedBits;
        }
        case IntegerView::kUnsigned:
            return std::bit_cast<std::int32_t>(bits);
    }
    return 0;
}

std::variant<std::int32_t, double> DecodeUnsignedLong(std::span<const std::uint8_t, 4> bytes,
                                                      std::int32_t byteOrder) {
    const auto bits = static_cast<std::uint32_t>(ReadLittleEndian(bytes, byteOrder));
    if ((bits >> 16) <= 0x7FFF) {
        return static_cast<std::int32_t>(bits);
    }
    // Above the signed range the value travels as a float, which holds it exactly.
    return static_cast<double>(bits);
}

std::optional<std::uint32_t> FloatToUnsignedLong(double value) {
    // Written as "not at least zero" so that a NaN is refused here.
    if (!(value >= 0.0)) {
        return std::nullopt;
    }
    if (value > kUnsignedLongMaxValue) {
        return std::nullopt;
    }
    // Through a 64-bit intermediate so that values from 2^31 upward keep their bits.
    const auto wide = static_cast<std::int64_t>(value);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide) & 0xFFFFFFFF);
}

std::array<std::uint8_t, 8> EncodeFloat64(double value, std::int32_t byteOrder) {
    std::array<std::uint8_t, 8> bytes{};
    WriteLittleEndian(std::bit_cast<std::uint64_t>(value), bytes, byteOrder);
    return bytes;
}

FloatDecodeResult DecodeFloat64(std::span<const std::uint8_t, 8> bytes, std::int32_t byteOrder) {
    const std::uint64_t bits = ReadLittleEndian(bytes, byteOrder);
    if ((bits & kFloat64ExponentMask) == kFloat64ExponentMask) {
        if ((bits & kFloat64FractionMask) == 0) {
            return {FloatDecodeResult::Kind::kInfinity, 0.0};
        }
        return {FloatDecodeResult::Kind::kNotANumber, 0.0};
    }
    const double value = std::bit_cast<double>(bits);
    // A subnormal value reads as the smallest normal value of its sign.
    if (value >= kFloat64MinNormalValue) {
        return {FloatDecodeResult::Kind::kValue, value};
    }
    if (value > 0.0) {
        return {FloatDecodeResult::Kind::kValue, kFloat64MinNormalValue};
    }
    if (value <= -kFloat64MinNormalValue) {
        return {FloatDecodeResult::Kind::kValue, value};
    }
    if (value < 0.0) {
        return {FloatDecodeResult::Kind::kValue, -kFloat64MinNormalValue};
    }
    return {FloatDecodeResult::Kind::kValue, value};
}

double ClampForFloat32(double value) {
    if (value > kFloat32MaxBoundValue) {
        return kFloat32MaxBoundValue;
    }
    // Written as "not at least" so that a NaN ends at the negative bound.
    if (!(value >= -kFloat32MaxBoundValue)) {
        return -kFloat32MaxBoundValue;
    }
    if (value <= -kFloat32MinBoundValue) {
        return value;
    }
    if (value < 0.0) {
        return -kFloat32MinBoundValue;
    }
    if (value <= 0.0) {
        return value;
    }
    if (value >= kFloat32MinBoundValue) {
        return value;
    }
    return kFloat32MinBoundValue;
}

std::array<std::uint8_t, 4> EncodeFloat32(double value, std::int32_t byteOrder) {
    // Narrowing rounds to nearest, ties to even, under the default rounding mode.
    const auto narrow = static_cast<float>(ClampForFloat32(value));
    std::array<std::uint8_t, 4> bytes{};
    WriteLittleEndian(std::bit_cast<std::uint32_t>(narrow), bytes, byteOrder);
    return bytes;
}

FloatDecodeResult DecodeFloat32(std::span<const std::uint8_t, 4> bytes, std::int32_t byteOrder) {
    const auto bits = static_cast<std::uint32_t>(ReadLittleEndian(bytes, byteOrder));
    if ((bits & kFloat32ExponentMask) == kFloat32ExponentMask) {
        if ((bits & kFloat32FractionMask) == 0) {
            return {FloatDecodeResult::Kind::kInfinity, 0.0};
        }
        return {FloatDecodeResult::Kind::kNotANumber, 0.0};
    }
    const float value = std::bit_cast<float>(bits);
    float result = value;
    if (value >= kFloat32MinNormalValue) {
        result = value;
    } else if (value > 0.0F) {
        result = kFloat32MinNormalValue;
    } else if (value <= -kFloat32MinNormalValue) {
        result = value;
    } else if (value < 0.0F) {
        result = -kFloat32MinNormalValue;
    }
    // Widening to binary64 is exact.
    return {FloatDecodeResult::Kind::kValue, static_cast<double>(result)};
}

}  // namespace ferrodex::codec
