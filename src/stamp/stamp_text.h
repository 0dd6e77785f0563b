// The time stamp text "yyyy/mm/dd hh:mm:ss" and the packed file date and
// time it stands for. Pure: opens no file and touches no host value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace ferrodex::stamp {

// The MS-DOS packed date and time, local time, 2-second resolution.
struct PackedStamp {
    std::uint16_t date;
    std::uint16_t time;
    friend bool operator==(const PackedStamp&, const PackedStamp&) = default;
};

struct StampFields {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    friend bool operator==(const StampFields&, const StampFields&) = default;
};

inline constexpr std::size_t kStampTextLength = 19;
inline constexpr std::size_t kStampBufferSize = kStampTextLength + 1;
using StampText = std::array<char, kStampBufferSize>;  // zero-terminated

inline constexpr const char* kStampFormatError =
    "Error: time stamp must be in format 'yyyy/mm/dd hh:mm:ss'";

StampFields UnpackStamp(PackedStamp stamp);
StampText FormatStamp(PackedStamp stamp);
// Empty on the form failure (answered with kStampFormatError).
std::optional<StampFields> ParseStamp(const char* text);
// The message of the first value check that fails, or null when all pass.
const char* CheckStamp(const StampFields& fields);
PackedStamp PackStamp(const StampFields& fields);

}  // namespace ferrodex::stamp
