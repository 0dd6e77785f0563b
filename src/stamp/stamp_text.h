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

// The value checks' messages, in the order CheckStamp makes the checks.
inline constexpr const char* kYearRangeError = "Error: year must be 1980-2099 on Windows";
inline constexpr const char* kMonthRangeError = "Error: month must be 1-12";
inline constexpr const char* kFebDayError = "Error: Feb day must be 1-29";
inline constexpr const char* kThirtyDayMonthError = "Error: Sep, Apr, Jun, Nov day must be 1-30";
inline constexpr const char* kThirtyOneDayMonthError =
    "Error: Jan, Mar, May, Jul, Aug, Oct, Dec day must be 1-31";
inline constexpr const char* kDayBelowOneError = "Error: day less than 1";
inline constexpr const char* kHourRangeError = "Error: hour must be 0-23";
inline constexpr const char* kMinuteRangeError = "Error: minute must be 0-59";
inline constexpr const char* kSecondRangeError = "Error: second must be 0-59";

// The years that may be set. The packed date could hold up to 2107; setting
// stops at 2099.
inline constexpr std::uint16_t kFirstSettableYear = 1980;
inline constexpr std::uint16_t kLastSettableYear = 2099;

// Every field as stored, even out of calendar range (month 0, hour 31...).
StampFields UnpackStamp(PackedStamp stamp);
// Always exactly 19 characters, seconds always even.
StampText FormatStamp(PackedStamp stamp);
// Empty on the form failure (answered with kStampFormatError). Reads the six
// numbers without comparing them with calendar or clock.
std::optional<StampFields> ParseStamp(const char* text);
// The message of the first value check that fails, or null when all pass.
// February allows day 29 in every year.
const char* CheckStamp(const StampFields& fields);
// For fields that passed CheckStamp; an odd second is stored as the even
// second below it.
PackedStamp PackStamp(const StampFields& fields);

}  // namespace ferrodex::stamp
