// Byte order and the byte layouts of the integer and float formats. Pure:
// the bytes depend only on the value and the byte order, never on the
// machine's own order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace ferrodex::codec {

inline constexpr std::int32_t kByteOrderWin = 0;  // little-endian, the platform order
inline constexpr std::int32_t kByteOrderMac = 1;  // big-endian

// Exact constants; see the .cpp for their bit patterns.
extern const double kUnsignedLongMax;   // 4294967295.0
extern const double kFloat64MinNormal;  // 2^-1022
extern const double kFloat32MaxBound;   // 3.402823466e+38 as binary64
extern const double kFloat32MinBound;   // 1.175494351e-38 as binary64
extern const float kFloat32MinNormal;   // 2^-126

enum class IntegerView { kSigned, kUnsigned };

struct FloatDecodeResult {
    enum class Kind { kValue, kNotANumber, kInfinity };
    Kind kind;
    double value;  // meaningful for kValue only
};

// Reverses a little-endian image of width 2, 4 or 8 when byteOrder is
// kByteOrderMac; leaves it otherwise. Its own inverse.
void ApplyByteOrder(std::span<std::uint8_t> bytes, std::int32_t byteOrder);

// The low bytes.size() (1, 2 or 4) bytes of value's two's complement, in
// file order. Width 1 ignores the order.
void EncodeInteger(std::int32_t value, std::span<std::uint8_t> bytes, std::int32_t byteOrder);

// Sign- or zero-extends bytes of width 1, 2 or 4 (width 4 signed only).
std::int32_t DecodeInteger(std::span<const std::uint8_t> bytes, IntegerView view,
                           std::int32_t byteOrder);

// An integer 0 to 2147483647, or a float 2147483648.0 to 4294967295.0.
std::variant<std::int32_t, double> DecodeUnsignedLong(std::span<const std::uint8_t, 4> bytes,
                                                      std::int32_t byteOrder);

// Truncates toward zero; empty when the value is not within 0.0 to
// kUnsignedLongMax (a NaN included).
std::optional<std::uint32_t> FloatToUnsignedLong(double value);

std::array<std::uint8_t, 8> EncodeFloat64(double value, std::int32_t byteOrder);
FloatDecodeResult DecodeFloat64(std::span<const std::uint8_t, 8> bytes, std::int32_t byteOrder);

// A value within the binary32 range: never a NaN, an infinity or a nonzero
// value below the normal range.
double ClampForFloat32(double value);
std::array<std::uint8_t, 4> EncodeFloat32(double value, std::int32_t byteOrder);
FloatDecodeResult DecodeFloat32(std::span<const std::uint8_t, 4> bytes, std::int32_t byteOrder);

}  // namespace ferrodex::codec
