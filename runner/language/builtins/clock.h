// The date and the time of day as an English (United States) system shows
// them to the host: "9/7/91", "Sat, Sep 7, 1991", "Saturday, September 7,
// 1991"; "1:05 PM", "1:05:09 PM".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/language/builtin_registry.h"

namespace ferrodex::runner::builtins {

enum class DateForm { kShort, kAbbreviated, kLong };
enum class TimeForm { kShort, kLong };

std::string DateText(const CivilTime& time, DateForm form);
std::string TimeText(const CivilTime& time, TimeForm form);

}  // namespace ferrodex::runner::builtins
