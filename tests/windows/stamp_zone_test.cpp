// The DOS stamp over kernel32 in the time zone this process was started
// with (TZ): a stamp set is the file time of the zone's rule for that date,
// and a file time reads as that date's local time, clamped to the stamp's
// range. The cases are in zone_cases.inc; each run takes those of its zone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos_services.h"
#include "stamp/stamp_text.h"
#include "support/temp_dir.h"
#include "win32_fixtures.h"

namespace ferrodex::dos {
namespace {

using testing::TempDir;

// Checks that DOS stamps and UTC file times convert into each other by the rules of the zone in
// TZ. SetUp picks the rows of kZoneCases for that zone and makes one file, which the case loops
// stamp again for each row. Each direction is tested against kernel32 directly: a stamp set
// through DosServices is read back as a raw file time, and a raw file time is read back as a
// stamp. Two opposite errors in the conversions therefore cannot cancel out. A row marked kGetOnly
// or kSetOnly is skipped by the test of the other direction.
enum Direction { kBothWays, kGetOnly, kSetOnly };

struct ZoneCase {
    const char* zone;
    const char* local;
    const char* utc;
    Direction direction;
};

constexpr ZoneCase kZoneCases[] = {
#include "zone_cases.inc"
};

// An unset TZ becomes an empty string, since building a std::string from the null pointer getenv()
// answers would be undefined.
const char* ThisZone() {
    const char* zone = std::getenv("TZ");
    return zone != nullptr ? zone : "";
}

// The cases of this zone and those of every zone.
std::vector<ZoneCase> CasesOfThisZone() {
    std::vector<ZoneCase> cases;
    for (const ZoneCase& c : kZoneCases) {
        if (std::string(c.zone) == ThisZone() || std::string(c.zone) == "*") {
            cases.push_back(c);
        }
    }
    return cases;
}

// Rows marked "*" do not count here. SetUp relies on that to fail a run whose zone is missing from
// the table, which would otherwise pass on the shared rows alone.
bool ZoneHasCasesOfItsOwn() {
    for (const ZoneCase& c : kZoneCases) {
        if (std::string(c.zone) == ThisZone()) {
            return true;
        }
    }
    return false;
}

FILETIME FileTimeOf(const char* utcText) {
    const auto fields = stamp::ParseStamp(utcText);
    EXPECT_TRUE(fields.has_value()) << utcText;
    SYSTEMTIME utc{};
    utc.wYear = fields->year;
    utc.wMonth = fields->month;
    utc.wDay = fields->day;
    utc.wHour = fields->hour;
    utc.wMinute = fields->minute;
    utc.wSecond = fields->second;
    FILETIME time{};
    EXPECT_NE(::SystemTimeToFileTime(&utc, &time), 0) << utcText;
    return time;
}

// Gives the same layout as the utc column, so results compare as text. A time that cannot be
// converted gives a text no valid date matches, and the failure message shows it.
std::string UtcTextOf(const FILETIME& time) {
    SYSTEMTIME utc{};
    if (::FileTimeToSystemTime(&time, &utc) == 0) {
        return "(no time)";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u", utc.wYear, utc.wMonth,
                  utc.wDay, utc.wHour, utc.wMinute, utc.wSecond);
    return text;
}

class ZoneStampTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ZoneHasCasesOfItsOwn()) << "no cases for TZ=" << ThisZone();
        cases_ = CasesOfThisZone();
        name_ = dir_.WriteFile("stamped.bin", "x");
    }

    // Sharing only reads means this open fails while another handle can still write the file, so
    // the DOS handle must be closed first.
    FILETIME LastWrite() const {
        FILETIME written{};
        const HANDLE file = ::CreateFileA(name_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_NE(::GetFileTime(file, nullptr, nullptr, &written), 0);
        ::CloseHandle(file);
        return written;
    }

    // Sharing nothing, this open needs every other handle on the file to be closed. The fatal
    // assertion leaves only this helper; the calling test goes on.
    void SetLastWrite(const FILETIME& written) const {
        const HANDLE file = ::CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_NE(::SetFileTime(file, nullptr, nullptr, &written), 0);
        ::CloseHandle(file);
    }

    const DosServices& dos = PlatformDos();
    TempDir dir_;
    std::string name_;
    std::vector<ZoneCase> cases_;
};

TEST_F(ZoneStampTest, SetStampIsTheZonesUtcTimeForThatDate) {
    for (const ZoneCase& c : cases_) {
        if (c.direction == kGetOnly) {
            continue;
        }
        SCOPED_TRACE(c.local);
        const auto fields = stamp::ParseStamp(c.local);
        ASSERT_TRUE(fields.has_value());
        DosHandle handle = 0;
        ASSERT_TRUE(dos.osOpen(name_.c_str(), DosAccess::kReadWrite, &handle));
        // The DOS time word counts seconds in twos, so a row for this test needs an even second to
        // come back unchanged.
        EXPECT_TRUE(dos.osSetStamp(handle, testing::DosStamp(*fields)));
        EXPECT_TRUE(dos.osClose(handle));
        EXPECT_EQ(UtcTextOf(LastWrite()), c.utc);
    }
}

TEST_F(ZoneStampTest, FileTimeReadsAsTheLocalTimeOfThatDateClamped) {
    for (const ZoneCase& c : cases_) {
        if (c.direction == kSetOnly) {
            continue;
        }
        SCOPED_TRACE(c.utc);
        SetLastWrite(FileTimeOf(c.utc));
        DosHandle handle = 0;
        ASSERT_TRUE(dos.osOpen(name_.c_str(), DosAccess::kReadOnly, &handle));
        DosDateTime stamp{};
        EXPECT_TRUE(dos.osGetStamp(handle, &stamp));
        EXPECT_TRUE(dos.osClose(handle));
        EXPECT_EQ(testing::StampTextOf(stamp), c.local);
    }
}

TEST_F(ZoneStampTest, LastFileTimeOfTheCalendarShowsAsTheLastStamp) {
    // The low word comes first, so this is 0x7FFFFFFFFFFFFFFF, tens of thousands of years ahead.
    // The stamp's year is seven bits counted from 1980, which ends at 1980 + 127 = 2107, and its
    // last second is 29 * 2 = 58.
    SetLastWrite(FILETIME{0xFFFFFFFFu, 0x7FFFFFFFu});
    DosHandle handle = 0;
    ASSERT_TRUE(dos.osOpen(name_.c_str(), DosAccess::kReadOnly, &handle));
    DosDateTime stamp{};
    EXPECT_TRUE(dos.osGetStamp(handle, &stamp));
    EXPECT_TRUE(dos.osClose(handle));
    EXPECT_EQ(testing::StampTextOf(stamp), "2107/12/31 23:59:58");
}

}  // namespace
}  // namespace ferrodex::dos
