// The contract of the DOS services, run against every native filling: the
// stamp as local time, its range, daylight saving, the last-access time,
// opening, and delete with its sharing rule.
#include "dos/dos_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

#include "dos/native_dos.h"
#include "kernel/kernel_file.h"
#include "stamp/stamp_text.h"
#include "stamp_files.h"

namespace ferrodex::dos {
namespace {

using stamp::PackedStamp;
using stamp::test::Exists;
using stamp::test::ScopedZone;
using stamp::test::ScratchDir;
using stamp::test::SetTimes;
using stamp::test::StatOf;

// Runs the open, get, set, close and delete services on real scratch files and checks the outcome
// from outside with stat, so that a wrong conversion in the set cannot hide behind the same
// mistake in the get. Each parameter installs its native calls before the test body, and TearDown
// takes them out again. The stamp helpers wrap a whole round of open, use and close, so a test
// working through them holds no handle between steps. The time zone is state the tests switch as
// they go, so a zone has to be set before a stamp is written or read under it.
const DosServices& Os() {
    return PlatformDos();
}

// The stamp of a file as the get service sees it; fails the test if it
// cannot be read.
PackedStamp ReadStamp(const std::string& path) {
    DosHandle handle = 0;
    // Starts from values other than zero, so that a get which reports success without writing
    // anything does not pass for an all-zero stamp.
    DosDateTime packed{0xDEAD, 0xBEEF};
    EXPECT_TRUE(Os().osOpen(path.c_str(), DosAccess::kReadOnly, &handle)) << path;
    EXPECT_TRUE(Os().osGetStamp(handle, &packed));
    EXPECT_TRUE(Os().osClose(handle));
    return PackedStamp{packed.date, packed.time};
}

// Opens read/write because the set needs it. The ASSERT ends this helper alone: the calling test
// is marked failed but runs on, with the file's old time still in place.
void WriteStamp(const std::string& path, PackedStamp packed) {
    DosHandle handle = 0;
    ASSERT_TRUE(Os().osOpen(path.c_str(), DosAccess::kReadWrite, &handle)) << path;
    EXPECT_TRUE(Os().osSetStamp(handle, DosDateTime{packed.date, packed.time}));
    EXPECT_TRUE(Os().osClose(handle));
}

std::string Shown(PackedStamp packed) {
    // The text is copied into the returned string before the temporary from FormatStamp goes away.
    return stamp::FormatStamp(packed).data();
}

// A text that does not parse fails the test and gives an empty stamp, so the optional is not read
// without a value.
PackedStamp StampOf(const char* text) {
    const auto fields = stamp::ParseStamp(text);
    EXPECT_TRUE(fields.has_value()) << text;
    return fields ? stamp::PackStamp(*fields) : PackedStamp{};
}

// One row of the shared table: the packed date and time must stand for posixTime in the given
// zone. The tests add one second to posixTime and expect the same stamp, so each row has to fall
// on an even second.
struct Vector {
    const char* zone;
    const char* text;
    long long posixTime;
    std::uint16_t date;
    std::uint16_t time;
};
const Vector kVectors[] = {
#include "stamp_vectors.inc"
};

// A platform's native files, under the one handle table.
struct Filling {
    const char* name;
    // A function instead of a reference, so the native calls are looked up in SetUp and not while
    // the parameters are being built.
    const NativeDosCalls& (*calls)();
};

// The installed calls outlive the fixture object, so TearDown has to clear them or they would
// carry over into the next test. The zone starts as UTC, which fixes the expected numbers for
// tests that do not choose one.
class DosServicesTest : public ::testing::TestWithParam<Filling> {
protected:
    void SetUp() override { SetNativeDos(&GetParam().calls()); }
    void TearDown() override { SetNativeDos(nullptr); }

    ScopedZone zone_{"UTC"};
    ScratchDir dir_;
};

// Local times and POSIX times from Python's time.mktime in each zone.
TEST_P(DosServicesTest, StampIsTheModificationTimeInLocalTime) {
    const std::string path = dir_.File("vectors.bin");
    for (const auto& v : kVectors) {
        SCOPED_TRACE(std::string(v.zone) + " " + v.text);
        zone_.Set(v.zone);
        WriteStamp(path, {v.date, v.time});
        EXPECT_EQ(StatOf(path).st_mtim.tv_sec, v.posixTime);
        EXPECT_EQ(StatOf(path).st_mtim.tv_nsec, 0);

        // Sets the time by the system's own call, so the read below is checked apart from the set
        // above it.
        SetTimes(path, 0, v.posixTime);
        EXPECT_EQ(ReadStamp(path), (PackedStamp{v.date, v.time}));
        // The odd second after it shows as the same even second.
        SetTimes(path, 0, v.posixTime + 1);
        EXPECT_EQ(ReadStamp(path), (PackedStamp{v.date, v.time}));
    }
}

TEST_P(DosServicesTest, SettingKeepsTheLastAccessTime) {
    const std::string path = dir_.File("access.bin");
    // The two times differ from each other and from the stamp set next, so swapping or overwriting
    // the access time would show.
    SetTimes(path, 1000000000, 1100000000);
    WriteStamp(path, StampOf("2000/06/15 12:34:56"));
    EXPECT_EQ(StatOf(path).st_atim.tv_sec, 1000000000);
    EXPECT_EQ(StatOf(path).st_mtim.tv_sec, 961072496);
}

TEST_P(DosServicesTest, TimesOutsideTheStampsYearsShowAsTheNearestStamp) {
    struct Case {
        const char* zone;
        long long posixTime;
        const char* shown;
    };
    // Both ends are clamped, and the limit is judged in local time. 4354819200 is 2108/01/01
    // 00:00:00 in UTC and so shows as the last stamp, yet in New York it is still 19:00 on
    // 2107/12/31 and shows as itself. The last stamp ends in 58 because seconds are held in steps
    // of two.
    const Case cases[] = {
        {"UTC", 0, "1980/01/01 00:00:00"},
        {"UTC", -1000000000000LL, "1980/01/01 00:00:00"},
        {"UTC", 315532799, "1980/01/01 00:00:00"},
        {"UTC", 315532800, "1980/01/01 00:00:00"},
        {"UTC", 315532803, "1980/01/01 00:00:02"},
        // 1980/01/01 00:00:00 in Berlin is 1979/12/31 23:00:00 UTC.
        {"Europe/Berlin", 315529199, "1980/01/01 00:00:00"},
        {"Europe/Berlin", 315529200, "1980/01/01 00:00:00"},
        {"UTC", 4354819199LL, "2107/12/31 23:59:58"},
        {"UTC", 4354819200LL, "2107/12/31 23:59:58"},
        {"UTC", 7258118400LL, "2107/12/31 23:59:58"},
        {"UTC", 1000000000000LL, "2107/12/31 23:59:58"},
        {"America/New_York", 4354819200LL, "2107/12/31 19:00:00"},
    };
    const std::string path = dir_.File("range.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.posixTime));
        zone_.Set(c.zone);
        SetTimes(path, 0, c.posixTime);
        EXPECT_EQ(Shown(ReadStamp(path)), c.shown);
    }
}

// Berlin: clocks go from 02:00 to 03:00 on 2021-03-28 and from 03:00 back to
// 02:00 on 2021-10-31; New York: 2021-03-14 and 2021-11-07.
TEST_P(DosServicesTest, DaylightSavingGapsMoveOnAndRepeatsTakeTheFirst) {
    struct Case {
        const char* zone;
        const char* set;
        long long posixTime;  // from calendar.timegm
        const char* shown;
    };
    // A skipped time is read with the offset from before the change: 02:30 in Berlin at UTC+1 is
    // 01:30 UTC, 1616895000, which shows as 03:30 at UTC+2. A repeated time takes the earlier
    // instant: 02:30 on 31 October becomes 00:30 UTC, 1635640200, not 01:30 UTC.
    const Case cases[] = {
        {"Europe/Berlin", "2021/03/28 02:30:00", 1616895000, "2021/03/28 03:30:00"},
        {"Europe/Berlin", "2021/03/28 02:00:00", 1616893200, "2021/03/28 03:00:00"},
        {"Europe/Berlin", "2021/03/28 01:59:58", 1616893198, "2021/03/28 01:59:58"},
        {"Europe/Berlin", "2021/10/31 02:30:00", 1635640200, "2021/10/31 02:30:00"},
        {"Europe/Berlin", "2021/10/31 03:00:00", 1635645600, "2021/10/31 03:00:00"},
        {"America/New_York", "2021/03/14 02:30:00", 1615707000, "2021/03/14 03:30:00"},
        {"America/New_York", "2021/11/07 01:30:00", 1636263000, "2021/11/07 01:30:00"},
    };
    const std::string path = dir_.File("dst.bin");
    // Earlier conversions on either side of the change must not sway which
    // instant a repeated time becomes.
    const char* primers[] = {"2021/07/01 12:00:00", "2021/01/01 12:00:00"};
    for (const char* primer : primers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.zone) + " " + c.set + " after " + primer);
            zone_.Set(c.zone);
            // The primer is written under the same zone, once from summer time and once from
            // winter time; the second write then replaces it.
            WriteStamp(path, StampOf(primer));
            WriteStamp(path, StampOf(c.set));
            EXPECT_EQ(StatOf(path).st_mtim.tv_sec, c.posixTime);
            EXPECT_EQ(Shown(ReadStamp(path)), c.shown);
        }
    }
}

TEST_P(DosServicesTest, DateThatDoesNotExistIsSetAsTheDayAfter) {
    const std::string path = dir_.File("leap.bin");
    // The packed day is just a number up to 31, so 29 February 2001 packs without complaint and
    // the conversion to a system time rolls it over to 1 March.
    WriteStamp(path, StampOf("2001/02/29 00:00:00"));
    EXPECT_EQ(Shown(ReadStamp(path)), "2001/03/01 00:00:00");
    WriteStamp(path, StampOf("2000/02/29 23:59:58"));
    EXPECT_EQ(Shown(ReadStamp(path)), "2000/02/29 23:59:58");
}

TEST_P(DosServicesTest, OpenTakesOnlyExistingRegularFiles) {
    DosHandle handle = 0;
    const std::string missing = dir_.Path("missing.bin");
    EXPECT_FALSE(Os().osOpen(missing.c_str(), DosAccess::kReadOnly, &handle));
    EXPECT_FALSE(Os().osOpen(missing.c_str(), DosAccess::kReadWrite, &handle));
    // The read/write open must not create the file it failed to find.
    EXPECT_FALSE(Exists(missing));
    // An empty name under the scratch folder gives the folder itself, which is not a regular file.
    EXPECT_FALSE(Os().osOpen(dir_.Path("").c_str(), DosAccess::kReadOnly, &handle));
    EXPECT_FALSE(Os().osOpen("", DosAccess::kReadOnly, &handle));
    EXPECT_FALSE(Os().osOpen(nullptr, DosAccess::kReadOnly, &handle));

    // Refuses writing even to the superuser.
    EXPECT_FALSE(Os().osOpen("/proc/sys/kernel/osrelease", DosAccess::kReadWrite, &handle));
    ASSERT_TRUE(Os().osOpen("/proc/sys/kernel/osrelease", DosAccess::kReadOnly, &handle));
    EXPECT_TRUE(Os().osClose(handle));
}

TEST_P(DosServicesTest, ServicesOnAClosedHandleFail) {
    const std::string path = dir_.File("closed.bin");
    DosHandle handle = 0;
    // Opened read/write, so the set further down can fail for the closed handle and not for lack
    // of access.
    ASSERT_TRUE(Os().osOpen(path.c_str(), DosAccess::kReadWrite, &handle));
    ASSERT_TRUE(Os().osClose(handle));
    DosDateTime packed{};
    EXPECT_FALSE(Os().osGetStamp(handle, &packed));
    EXPECT_FALSE(Os().osSetStamp(handle, DosDateTime{0x2821, 0}));
    EXPECT_FALSE(Os().osClose(handle));
}

TEST_P(DosServicesTest, RemoveSortsTheSystemsReasons) {
    const std::string file = dir_.File("plain.bin");
    ASSERT_EQ(::mkdir(dir_.Path("folder").c_str(), 0755), 0);
    // The link points at itself, so any path that goes through it cannot be resolved.
    ASSERT_EQ(::symlink("loop", dir_.Path("loop").c_str()), 0);
    struct Case {
        const char* what;
        std::string name;
        RemoveResult answer;
    };
    // A missing part anywhere in the path counts as not found, and so does a plain file used as a
    // folder. Reasons that are neither absence nor refusal, such as the link loop or a name one
    // byte over NAME_MAX, come out as kFailed.
    const Case cases[] = {
        {"missing file", dir_.Path("missing.bin"), RemoveResult::kNotFound},
        {"missing folder", dir_.Path("nowhere/missing.bin"), RemoveResult::kNotFound},
        {"a file as a folder", file + "/inside.bin", RemoveResult::kNotFound},
        {"empty name", "", RemoveResult::kNotFound},
        {"a folder", dir_.Path("folder"), RemoveResult::kAccessDenied},
        {"a file the system keeps", "/proc/version", RemoveResult::kAccessDenied},
        {"a link loop on the way", dir_.Path("loop/inside.bin"), RemoveResult::kFailed},
        {"a name too long", dir_.Path(std::string(NAME_MAX + 1, 'n')), RemoveResult::kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Os().osRemove(c.name.c_str()), c.answer);
    }
    EXPECT_TRUE(Exists(dir_.Path("folder")));
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(Os().osRemove(file.c_str()), RemoveResult::kRemoved);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(Os().osRemove(file.c_str()), RemoveResult::kNotFound);
}

// Open through the kernel layer, a file is in use and cannot be deleted;
// once closed it can.
TEST_P(DosServicesTest, RemoveRefusesAFileHeldOpen) {
    for (const int mode : {kernel::kOpenRead, kernel::kOpenReadWrite}) {
        SCOPED_TRACE(mode);
        // Written anew in each round, because the round before ended by deleting it.
        const std::string path = dir_.File("held.bin", "held bytes");
        const kernel::HFile held = kernel::PlatformKernel()._lopen(path.c_str(), mode);
        ASSERT_NE(held, kernel::kFileError);
        EXPECT_EQ(Os().osRemove(path.c_str()), RemoveResult::kAccessDenied);
        EXPECT_TRUE(Exists(path));
        char bytes[10] = {};
        // Reading after the refused delete shows that the attempt left the holder's handle and the
        // bytes intact.
        EXPECT_EQ(kernel::PlatformKernel()._hread(held, bytes, 10), 10);
        EXPECT_EQ(std::string(bytes, 10), "held bytes");
        EXPECT_EQ(kernel::PlatformKernel()._lclose(held), 0);
        EXPECT_EQ(Os().osRemove(path.c_str()), RemoveResult::kRemoved);
        EXPECT_FALSE(Exists(path));
    }
}

// Deleting a link deletes the link, even when its target is held open.
TEST_P(DosServicesTest, RemoveDeletesALinkNotItsTarget) {
    const std::string target = dir_.File("target.bin");
    const std::string link = dir_.Path("link.bin");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // The target is held so that a sharing check which followed the link would refuse the delete
    // and fail the test.
    const kernel::HFile held = kernel::PlatformKernel()._lopen(target.c_str(), kernel::kOpenRead);
    ASSERT_NE(held, kernel::kFileError);
    EXPECT_EQ(Os().osRemove(link.c_str()), RemoveResult::kRemoved);
    EXPECT_FALSE(Exists(link));
    EXPECT_TRUE(Exists(target));
    EXPECT_EQ(kernel::PlatformKernel()._lclose(held), 0);
}

// Another platform's calls are covered by adding a Filling here. Its name becomes the end of the
// test name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Fillings, DosServicesTest,
                         ::testing::Values(Filling{"Platform", PlatformNativeDos}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace ferrodex::dos
