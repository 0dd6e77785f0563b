// Single numbers at the file's position and the byte-order setting. A write
// checks the file, fetches and checks its argument, encodes it in a local
// buffer and writes it; a read fills a local buffer and decodes it. Nothing
// is allocated here beyond the answer the host makes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <variant>

#include "codec/codec.h"
#include "file/file_record.h"
#include "lingo/handlers.h"

namespace ferrodex::lingo {

namespace {

constexpr const char* kNegativeInteger = "Error: integer supplied can't be negative";
constexpr const char* kFloatOutOfRange = "Error: float value supplied must be 0.0 to 4294967295.0";
constexpr const char* kReadSizeMismatch = "Error: read size mismatch";
constexpr const char* kNotANumber = "Error: Not-a-Number";
constexpr const char* kInfinity = "Error: Infinity";

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// How a write gets its argument: an integer, a float, or either, the float
// tried first (writeUnsignedLong). Each has its own refusal.
enum class Fetch { kInteger, kFloat, kEither };

const char* FetchMessage(Fetch fetch) {
    switch (fetch) {
        case Fetch::kInteger:
            return "Error: theValue not an integer";
        case Fetch::kFloat:
            return "Error: theValue not a float";
        case Fetch::kEither:
            return "Error: not an integer or float";
    }
    return "";
}

enum class Encoding { kInteger, kFloat64, kFloat32 };

// An integer range, inclusive, tested as signed 32-bit; no message: none.
struct Range {
    std::int32_t min;
    std::int32_t max;
    const char* message;
};

struct WriteMethod {
    Fetch fetch;
    Range range;  // integers only: a float argument has no range of its own
    Encoding encoding;
    std::size_t width;
};

// writeChar and writeShort take the union of the signed and unsigned ranges of
// their width: a negative value is stored as its two's complement.
// writeUnsignedLong's float range is the codec's, its integer range 0 and up.
constexpr Range kCharRange{-128, 255, "Error: value must be -128 to 255"};
constexpr Range kShortRange{-32768, 65535, "Error: value must be -32768 to 65535"};
constexpr Range kNotNegative{0, kInt32Max, kNegativeInteger};
constexpr Range kAny{kInt32Min, kInt32Max, nullptr};

// clang-format off
//                                  fetch            range         encoding            width
constexpr WriteMethod kWriteChar   {Fetch::kInteger, kCharRange,   Encoding::kInteger, 1};
constexpr WriteMethod kWriteShort  {Fetch::kInteger, kShortRange,  Encoding::kInteger, 2};
constexpr WriteMethod kWriteLong   {Fetch::kInteger, kAny,         Encoding::kInteger, 4};
constexpr WriteMethod kWriteULong  {Fetch::kEither,  kNotNegative, Encoding::kInteger, 4};
constexpr WriteMethod kWriteFloat  {Fetch::kFloat,   kAny,         Encoding::kFloat64, 8};
constexpr WriteMethod kWriteFloat32{Fetch::kFloat,   kAny,         Encoding::kFloat32, 4};
// clang-format on

// The fetched argument: an integer for the integer encodings (writeUnsignedLong's
// float already converted to its 32-bit pattern), a float for the float ones.
struct Argument {
    std::int32_t integer = 0;
    double number = 0.0;
};

// Fetches and range-checks theValue; answers the refusal's text, or null.
const char* FetchArgument(LingoCall& call, const WriteMethod& method, Argument& argument) {
    switch (method.fetch) {
        case Fetch::kFloat:
            return call.GetFloat(1, argument.number) ? nullptr : FetchMessage(method.fetch);
        case Fetch::kEither: {
            double number = 0.0;
            if (call.GetFloat(1, number)) {
                const std::optional<std::uint32_t> bits = codec::FloatToUnsignedLong(number);
                if (!bits) {
                    return kFloatOutOfRange;
                }
                argument.integer = static_cast<std::int32_t>(*bits);
                return nullptr;
            }
            break;
        }
        case Fetch::kInteger:
            break;
    }
    if (!call.GetInteger(1, argument.integer)) {
        return FetchMessage(method.fetch);
    }
    if (method.range.message != nullptr &&
        (argument.integer < method.range.min || argument.integer > method.range.max)) {
        return method.range.message;
    }
    return nullptr;
}

void Write(LingoCall& call, const WriteMethod& method) {
    CLingo& self = call.self();
    if (self.file.canWrite == 0) {
        call.SetResultString(kNotOpenForWriting);
        return;
    }
    Argument argument;
    if (const char* refusal = FetchArgument(call, method, argument)) {
        call.SetResultString(refusal);
        return;
    }

    std::array<std::uint8_t, 8> buffer{};
    const std::span<std::uint8_t> bytes(buffer.data(), method.width);
    switch (method.encoding) {
        case Encoding::kInteger:
            codec::EncodeInteger(argument.integer, bytes, self.byteOrder);
            break;
        case Encoding::kFloat64:
            buffer = codec::EncodeFloat64(argument.number, self.byteOrder);
            break;
        case Encoding::kFloat32: {
            const std::array<std::uint8_t, 4> encoded =
                codec::EncodeFloat32(argument.number, self.byteOrder);
            std::copy(encoded.begin(), encoded.end(), buffer.begin());
            break;
        }
    }

    file::ErrorText error;
    file::FileWrite(self.file, buffer.data(), static_cast<std::int32_t>(method.width), error);
    call.SetResultString(error.c_str());
}

// Reads `bytes.size()` bytes at the position. False when the answer is
// already set: the file layer's message, or a mismatch at the end of the file
// (the bytes that were there have been consumed).
bool ReadExactly(LingoCall& call, std::span<std::uint8_t> bytes) {
    const auto width = static_cast<std::int32_t>(bytes.size());
    std::int32_t count = width;
    file::ErrorText error;
    if (file::FileRead(call.self().file, bytes.data(), count, error) != kMoaOk) {
        call.SetResultString(error.c_str());
        return false;
    }
    if (count != width) {
        call.SetResultString(kReadSizeMismatch);
        return false;
    }
    return true;
}

void ReadInteger(LingoCall& call, std::size_t width, codec::IntegerView view) {
    std::array<std::uint8_t, 4> buffer{};
    const std::span<std::uint8_t> bytes(buffer.data(), width);
    if (!ReadExactly(call, bytes)) {
        return;
    }
    call.SetResultInteger(codec::DecodeInteger(bytes, view, call.self().byteOrder));
}

void AnswerFloat(LingoCall& call, const codec::FloatDecodeResult& decoded) {
    switch (decoded.kind) {
        case codec::FloatDecodeResult::Kind::kValue:
            call.SetResultFloat(decoded.value);
            return;
        case codec::FloatDecodeResult::Kind::kNotANumber:
            call.SetResultString(kNotANumber);
            return;
        case codec::FloatDecodeResult::Kind::kInfinity:
            call.SetResultString(kInfinity);
            return;
    }
}

}  // namespace

void HandleWriteChar(LingoCall& call) {
    Write(call, kWriteChar);
}
void HandleWriteShort(LingoCall& call) {
    Write(call, kWriteShort);
}
void HandleWriteSignedLong(LingoCall& call) {
    Write(call, kWriteLong);
}
void HandleWriteUnsignedLong(LingoCall& call) {
    Write(call, kWriteULong);
}
void HandleWriteFloat(LingoCall& call) {
    Write(call, kWriteFloat);
}
void HandleWriteFloat32(LingoCall& call) {
    Write(call, kWriteFloat32);
}

void HandleReadChar(LingoCall& call) {
    ReadInteger(call, 1,
                call.methodNumber() == kMethodReadSignedChar ? codec::IntegerView::kSigned
                                                             : codec::IntegerView::kUnsigned);
}

void HandleReadShort(LingoCall& call) {
    ReadInteger(call, 2,
                call.methodNumber() == kMethodReadSignedShort ? codec::IntegerView::kSigned
                                                              : codec::IntegerView::kUnsigned);
}

void HandleReadSignedLong(LingoCall& call) {
    ReadInteger(call, 4, codec::IntegerView::kSigned);
}

void HandleReadUnsignedLong(LingoCall& call) {
    std::array<std::uint8_t, 4> bytes{};
    if (!ReadExactly(call, bytes)) {
        return;
    }
    // Above 2147483647 the value no longer fits a Lingo integer: it goes as a float.
    const std::variant<std::int32_t, double> value =
        codec::DecodeUnsignedLong(bytes, call.self().byteOrder);
    if (const auto* integer = std::get_if<std::int32_t>(&value)) {
        call.SetResultInteger(*integer);
    } else {
        call.SetResultFloat(std::get<double>(value));
    }
}

void HandleReadFloat(LingoCall& call) {
    std::array<std::uint8_t, 8> bytes{};
    if (!ReadExactly(call, bytes)) {
        return;
    }
    AnswerFloat(call, codec::DecodeFloat64(bytes, call.self().byteOrder));
}

void HandleReadFloat32(LingoCall& call) {
    std::array<std::uint8_t, 4> bytes{};
    if (!ReadExactly(call, bytes)) {
        return;
    }
    AnswerFloat(call, codec::DecodeFloat32(bytes, call.self().byteOrder));
}

// usePlatformByteOrder (13) and useWinByteOrder (15): the platform order is
// the Windows order.
void HandleUseWinByteOrder(LingoCall& call) {
    call.self().byteOrder = codec::kByteOrderWin;
    call.SetResultString("OK");
}

void HandleUseMacByteOrder(LingoCall& call) {
    call.self().byteOrder = codec::kByteOrderMac;
    call.SetResultString("OK");
}

}  // namespace ferrodex::lingo
