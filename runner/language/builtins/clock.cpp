// Date and time text, and the clock text a test sets. The weekday of a set
// clock comes from the calendar, so that a test names the date only.
#include "runner/language/builtins/clock.h"

#include <chrono>
#include <cstdio>

namespace ferrodex::runner::builtins {
namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Takes exactly three characters, so a name must have at least that many; "May", the shortest
// here, just fits.
std::string Abbreviated(const char* name) {
    return std::string(name, 3);
}

}  // namespace

std::string DateText(const CivilTime& time, DateForm form) {
    // Months count from 1 and the table from 0, so month 1 picks "January"; a month below 1 would
    // give a negative index.
    const char* month = kMonths[(time.month - 1) % 12];
    const char* weekday = kWeekdays[time.weekday % 7];
    const std::string year = std::to_string(time.year);
    const std::string day = std::to_string(time.day);
    switch (form) {
        case DateForm::kShort: {
            char twoDigits[4];
            // The remainder of a negative year is negative in C++, so 100 is added and the
            // remainder taken again: 2005 gives 05 and -5 gives 95.
            std::snprintf(twoDigits, sizeof twoDigits, "%02d", ((time.year % 100) + 100) % 100);
            return std::to_string(time.month) + "/" + day + "/" + twoDigits;
        }
        case DateForm::kAbbreviated:
            return Abbreviated(weekday) + ", " + Abbreviated(month) + " " + day + ", " + year;
        case DateForm::kLong:
            break;
    }
    return std::string(weekday) + ", " + month + " " + day + ", " + year;
}

std::string TimeText(const CivilTime& time, TimeForm form) {
    // Midnight and noon both show as 12: hour 0 is 12 AM, 12 is 12 PM and 15 is 3 PM.
    const int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
    char text[16];
    if (form == TimeForm::kLong) {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", hour, time.minute, time.second);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", hour, time.minute);
    }
    return std::string(text) + (time.hour < 12 ? " AM" : " PM");
}

}  // namespace ferrodex::runner::builtins

namespace ferrodex::runner {

std::optional<CivilTime> ClockFromText(std::string_view text) {
    CivilTime t;
    char separator = 0;
    char rest = 0;
    const std::string copy(text);
    // Exactly seven conversions must succeed: an eighth means text follows the seconds. The length
    // of 19 then rules out short fields such as "2024-1-5", which %2d would accept.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &t.year, &t.month, &t.day,
                    &separator, &t.hour, &t.minute, &t.second, &rest) != 7 ||
        (separator != ' ' && separator != 'T') || copy.size() != 19) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)},
                              day{static_cast<unsigned>(t.day)}};
    // ok() refuses dates such as 30 February, and must come before the weekday is worked out from
    // the date.
    if (!date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59 || t.hour < 0 || t.minute < 0 ||
        t.second < 0) {
        return std::nullopt;
    }
    // c_encoding counts from 0 for Sunday, as CivilTime does: 1970-01-01, a Thursday, gives 4.
    t.weekday = static_cast<int>(weekday{sys_days{date}}.c_encoding());
    return t;
}

}  // namespace ferrodex::runner
