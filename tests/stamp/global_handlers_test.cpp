// The global handlers through Call on real files: getting and setting the
// time stamp through both pairs, each failure in its order, deleting, the DOS
// services failing at each call, and the object's own file left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos_faults.h"
#include "lingo/lingo_call.h"
#include "stamp_files.h"
#include "support/lingo_test.h"

namespace ferrodex::stamp {
namespace {

using ferrodex::testing::IsInteger;
using ferrodex::testing::IsString;
using ferrodex::testing::IsSymbol;
using host::Value;
using test::DosFaults;
using test::Exists;
using test::ScopedZone;
using test::SetTimes;
using test::StatOf;
using ::testing::MatchesRegex;
using ::testing::VariantWith;

// Calls the get, set and delete handlers by method number, as a script would, and compares the
// whole answer string, then looks at the file itself with stat to see what really happened.
// Getting and setting exist as two pairs of methods that work on the same modification time, so
// the tests mix the pairs freely. DosFaults sits between handlers and system where a test has to
// count handles or force a failure; it acts while it is in scope, so it is created before the call
// it watches. Expected texts depend on the zone in force, which is UTC until a test switches it.
constexpr int kGetCreation = lingo::kMethodGetFileCreationTime;
constexpr int kSetCreation = lingo::kMethodSetFileCreationTime;
constexpr int kGetModification = lingo::kMethodGetFileModificationTime;
constexpr int kSetModification = lingo::kMethodSetFileModificationTime;
constexpr int kDelete = lingo::kMethodDeleteFile;

// The answers are compared as whole strings, so a change of wording in a handler has to be made
// here as well.
constexpr const char* kFileNameError = "Error: couldn't access filename parameter";
constexpr const char* kTimeStampError = "Error: couldn't access timeStamp parameter";
constexpr const char* kFormError = "Error: time stamp must be in format 'yyyy/mm/dd hh:mm:ss'";
constexpr const char* kOpenReadError = "Error: couldn't open file for read";
constexpr const char* kOpenReadWriteError = "Error: couldn't open file for read/write";
// The handlers take a narrower range than the packed stamp can hold, which runs to 2107. The tests
// set 2099/12/31 with success and have 2150 refused.
constexpr const char* kYearError = "Error: year must be 1980-2099 on Windows";

// Refuses writing even to the superuser, yet opens for reading.
constexpr const char* kUnwritableFile = "/proc/sys/kernel/osrelease";

// Whole seconds, far from the stamps the tests set.
constexpr long long kAccessTime = 1000000000;
// In UTC this is 2004/11/09 11:33:20, an even second, so a get shows it exactly.
constexpr long long kModificationTime = 1100000000;

// Only zone, text and posixTime are read by these tests; the packed date and time stay because the
// shared rows fill all five fields.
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

// Holds one object that Call sends the methods to. Tests that need a second holder of a file make
// their own with NewObject.
class GlobalHandlersTest : public ferrodex::testing::LingoTest {
protected:
    // As a member, the object would otherwise live until the fixture is destroyed, after the base
    // class has torn down. It is released first, so Call must not be used from here on.
    void TearDown() override {
        object_.reset();
        LingoTest::TearDown();
    }
    Value Call(int method, std::vector<Value> args) {
        return CallOn(*object_, method, std::move(args));
    }
    // A file whose two times are kAccessTime and kModificationTime.
    std::string StampedFile(const std::string& name) {
        const std::string path = dir.WriteFile(name, "0123456789");
        // Comes after the write, since writing the content moves the modification time.
        SetTimes(path, kAccessTime, kModificationTime);
        return path;
    }
    // Compares whole seconds. Use it before reading the file's content, because a read may move
    // the access time.
    static void ExpectTimesUnchanged(const std::string& path) {
        EXPECT_EQ(StatOf(path).st_atim.tv_sec, kAccessTime);
        EXPECT_EQ(StatOf(path).st_mtim.tv_sec, kModificationTime);
    }

    // Declared ahead of the object, so UTC is in force when the object is made.
    ScopedZone zone_{"UTC"};
    // Runs while the fixture is being constructed, before SetUp, so NewObject can rely on nothing
    // but the base class's constructor.
    std::unique_ptr<ferrodex::testing::LingoObject> object_ = NewObject();
};

// In each zone, a stamp set through one pair reads back through both, and is
// the POSIX time Python's time.mktime gives for it.
TEST_F(GlobalHandlersTest, StampSetThroughEitherPairReadsBackThroughBoth) {
    const std::string path = StampedFile("stamped.bin");
    // Flipped before its first use: the first row sets through the modification pair, the second
    // through the creation pair, and so on in turn.
    bool throughCreation = true;
    for (const auto& v : kVectors) {
        SCOPED_TRACE(std::string(v.zone) + " " + v.text);
        zone_.Set(v.zone);
        throughCreation = !throughCreation;
        EXPECT_THAT(Call(throughCreation ? kSetCreation : kSetModification, {path, v.text}),
                    IsString("OK"));
        EXPECT_EQ(StatOf(path).st_mtim.tv_sec, v.posixTime);
        // The access time set at the start has to survive the whole series of sets, not just one.
        EXPECT_EQ(StatOf(path).st_atim.tv_sec, kAccessTime);
        EXPECT_THAT(Call(kGetCreation, {path}), IsString(v.text));
        EXPECT_THAT(Call(kGetModification, {path}), IsString(v.text));
    }
}

TEST_F(GlobalHandlersTest, ReadsAStampSetElsewhereInLocalTime) {
    // The content does not matter; each round replaces both times without going through the
    // handlers.
    const std::string path = dir.WriteFile("outside.bin", "x");
    for (const auto& v : kVectors) {
        SCOPED_TRACE(std::string(v.zone) + " " + v.text);
        zone_.Set(v.zone);
        SetTimes(path, 0, v.posixTime + 1);  // an odd second shows as the even one below
        EXPECT_THAT(Call(kGetModification, {path}), IsString(v.text));
    }
}

TEST_F(GlobalHandlersTest, OddSecondIsSetAsTheEvenSecondBelow) {
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        zone_.Set(zone);
        // Made again for each zone, so no stamp is left over from the zone before.
        const std::string path = StampedFile("odd.bin");
        // Seconds are stored halved: 57 becomes 28 and reads back as 56.
        EXPECT_THAT(Call(kSetCreation, {path, "2000/06/15 12:34:57"}), IsString("OK"));
        EXPECT_THAT(Call(kGetModification, {path}), IsString("2000/06/15 12:34:56"));
        EXPECT_THAT(Call(kGetCreation, {path}), IsString("2000/06/15 12:34:56"));
        // Rounding down matters most here, as rounding 59 up would carry the time into the year
        // 2100, which a set refuses.
        EXPECT_THAT(Call(kSetModification, {path, "2099/12/31 23:59:59"}), IsString("OK"));
        EXPECT_THAT(Call(kGetCreation, {path}), IsString("2099/12/31 23:59:58"));
    }
}

// A local time that the clock skips in spring is set an hour on; one that
// it repeats in autumn reads back as set.
TEST_F(GlobalHandlersTest, DaylightSavingChangesReadBackSensibly) {
    const std::string path = StampedFile("dst.bin");
    zone_.Set("Europe/Berlin");
    // Clocks in Berlin jump from 02:00 to 03:00 on this day, so 02:30 does not exist and comes
    // back an hour later.
    EXPECT_THAT(Call(kSetModification, {path, "2021/03/28 02:30:00"}), IsString("OK"));
    EXPECT_THAT(Call(kGetModification, {path}), IsString("2021/03/28 03:30:00"));
    // 02:30 happens twice on this day. The text is the same for both instants, so this shows that
    // the reading is stable, not which of the two was stored.
    EXPECT_THAT(Call(kSetModification, {path, "2021/10/31 02:30:00"}), IsString("OK"));
    EXPECT_THAT(Call(kGetModification, {path}), IsString("2021/10/31 02:30:00"));
    // New York goes through the creation pair where Berlin used the modification pair, so both
    // pairs are seen to handle the change alike.
    zone_.Set("America/New_York");
    EXPECT_THAT(Call(kSetCreation, {path, "2021/03/14 02:30:00"}), IsString("OK"));
    EXPECT_THAT(Call(kGetCreation, {path}), IsString("2021/03/14 03:30:00"));
    EXPECT_THAT(Call(kSetCreation, {path, "2021/11/07 01:30:00"}), IsString("OK"));
    EXPECT_THAT(Call(kGetCreation, {path}), IsString("2021/11/07 01:30:00"));
}

// 29 February passes in every year; where the year has none, the system
// holds 1 March.
TEST_F(GlobalHandlersTest, TwentyNinthOfFebruaryIsTakenInAnyYear) {
    const std::string path = StampedFile("leap.bin");
    // Two adjustments meet here: the day rolls over to 1 March because 2001 is no leap year, and
    // the odd second 1 drops to 0.
    EXPECT_THAT(Call(kSetModification, {path, "2001/02/29 00:00:01"}), IsString("OK"));
    EXPECT_THAT(Call(kGetModification, {path}), IsString("2001/03/01 00:00:00"));
    EXPECT_THAT(Call(kSetModification, {path, "2004/02/29 00:00:01"}), IsString("OK"));
    EXPECT_THAT(Call(kGetModification, {path}), IsString("2004/02/29 00:00:00"));
}

// A row is plain data. Scratch paths are not known until the test runs, so the args carry marks
// that the test replaces before the call.
struct FailureCase {
    const char* name;
    int method;
    std::vector<Value> args;  // "<file>" stands for an existing file, "<missing>" for none
    std::string answer;
    bool reachesSystem;  // whether the handler gets as far as the open or the delete
};

// The rows pin the order of the checks: the name, then the stamp as a parameter, then its form,
// then the open, and the values last. With a missing file, a stamp of the wrong form answers the
// form error and no open is tried, while the year 2150 answers the open error. With an existing
// file, 2150 gets past the open and answers the year error. A new row that breaks two rules must
// expect the answer of the earlier check.
std::vector<FailureCase> FailureCases() {
    // Twenty characters that are no stamp at all, passed as the stamp: the length is refused
    // before the form is looked at.
    const std::string name20(20, 'x');
    // A well-formed stamp of 19 characters with a space after it, so the length alone is what
    // makes it wrong.
    const std::string stamp20 = "2000/06/15 12:34:56 ";
    // Texts holding a zero byte are built with an explicit length, since a plain literal would end
    // at the zero: the mark of six characters, the zero and the x make 8. The stamp with a zero
    // byte is split into two literals because \0 followed directly by 12 would be read as one
    // octal escape; its length is 10 + 1 + 8 = 19, so the zero byte is its only fault. A row with
    // too few args stands for a void parameter.
    return {
        {"get: missing file", kGetCreation, {"<missing>"}, kOpenReadError, true},
        {"get: missing file, other pair", kGetModification, {"<missing>"}, kOpenReadError, true},
        {"get: empty name", kGetCreation, {""}, kOpenReadError, true},
        {"get: a folder", kGetModification, {"<folder>"}, kOpenReadError, true},
        {"get: name an integer", kGetCreation, {std::int32_t{7}}, kFileNameError, false},
        {"get: name void", kGetModification, {}, kFileNameError, false},
        {"get: name a symbol", kGetModification, {host::Symbol{"file"}}, kFileNameError, false},
        {"get: name a float", kGetCreation, {1.5}, kFileNameError, false},
        {"get: zero byte in name",
         kGetCreation,
         {std::string("<file>\0x", 8)},
         kFileNameError,
         false},
        {"set: missing file",
         kSetCreation,
         {"<missing>", "2000/06/15 12:34:56"},
         kOpenReadWriteError,
         true},
        {"set: missing file, bad form",
         kSetModification,
         {"<missing>", "2000-06-15 12:34:56"},
         kFormError,
         false},
        {"set: missing file, value out of range",
         kSetCreation,
         {"<missing>", "2150/01/01 00:00:00"},
         kOpenReadWriteError,
         true},
        {"set: value out of range",
         kSetCreation,
         {"<file>", "2150/01/01 00:00:00"},
         kYearError,
         true},
        {"set: hour out of range",
         kSetModification,
         {"<file>", "1999/06/15 24:00:00"},
         "Error: hour must be 0-23",
         true},
        {"set: 31-day month",
         kSetModification,
         {"<file>", "1999/12/32 00:00:00"},
         "Error: Jan, Mar, May, Jul, Aug, Oct, Dec day must be 1-31",
         true},
        {"set: file refusing writes",
         kSetModification,
         {kUnwritableFile, "2000/06/15 12:34:56"},
         kOpenReadWriteError,
         true},
        {"set: name an integer",
         kSetCreation,
         {std::int32_t{7}, "2000/06/15 12:34:56"},
         kFileNameError,
         false},
        {"set: name an integer, stamp an integer",
         kSetModification,
         {std::int32_t{7}, std::int32_t{7}},
         kFileNameError,
         false},
        {"set: stamp an integer",
         kSetCreation,
         {"<file>", std::int32_t{2000}},
         kTimeStampError,
         false},
        {"set: stamp void", kSetModification, {"<file>"}, kTimeStampError, false},
        {"set: stamp of 20 characters", kSetCreation, {"<file>", stamp20}, kTimeStampError, false},
        {"set: stamp of 20 characters, missing file",
         kSetCreation,
         {"<missing>", name20},
         kTimeStampError,
         false},
        {"set: zero byte in stamp",
         kSetModification,
         {"<file>", std::string("2000/06/15\0"
                                "12:34:56",
                                19)},
         kTimeStampError,
         false},
        {"set: stamp empty", kSetModification, {"<file>", ""}, kFormError, false},
        {"set: stamp too short",
         kSetModification,
         {"<file>", "2000/06/15 12:34:5"},
         kFormError,
         false},
        {"set: byte above 0x7F in stamp",
         kSetCreation,
         {"<file>", "2000/06/15 12:34:5\xB6"},
         kFormError,
         false},
        {"delete: missing file", kDelete, {"<missing>"}, "Error: file not found", true},
        {"delete: missing folder", kDelete, {"<nowhere>"}, "Error: file not found", true},
        {"delete: empty name", kDelete, {""}, "Error: file not found", true},
        {"delete: a folder", kDelete, {"<folder>"}, "Error: can't delete file", true},
        {"delete: a file the system keeps",
         kDelete,
         {"/proc/version"},
         "Error: can't delete file",
         true},
        {"delete: a link loop on the way",
         kDelete,
         {"<loop>"},
         "Error: trouble deleting file",
         true},
        {"delete: name an integer", kDelete, {std::int32_t{7}}, kFileNameError, false},
        {"delete: zero byte in name",
         kDelete,
         {std::string("<file>\0x", 8)},
         kFileNameError,
         false},
    };
}

// Each failure answers its message, closes what it opened, and leaves the
// file and its times as they were.
TEST_F(GlobalHandlersTest, EachFailureAnswersItsMessageAndChangesNothing) {
    const std::string file = StampedFile("existing.bin");
    ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0755), 0);
    // The link leads to itself, so a path through it fails for a reason that is neither a missing
    // file nor a refusal.
    ASSERT_EQ(::symlink("loop", dir.Path("loop").c_str()), 0);
    // Works on its own copy of the value. Integers, symbols and floats pass through as they are,
    // and so does text that starts with no mark, such as the stamps and the /proc names.
    const auto place = [&](Value value) {
        if (auto* text = std::get_if<std::string>(&value)) {
            const std::pair<std::string, std::string> names[] = {
                {"<file>", file},
                {"<missing>", dir.Path("missing.bin")},
                {"<nowhere>", dir.Path("nowhere/missing.bin")},
                {"<folder>", dir.Path("folder")},
                {"<loop>", dir.Path("loop/inside.bin")},
            };
            for (const auto& [mark, path] : names) {
                if (text->rfind(mark, 0) == 0) {
                    *text = path + text->substr(mark.size());
                }
            }
        }
        return value;
    };
    for (const auto& c : FailureCases()) {
        SCOPED_TRACE(c.name);
        std::vector<Value> args;
        for (const Value& arg : c.args) {
            args.push_back(place(arg));
        }
        // New for each row, so the counts start at zero. No fault is set: the services run as
        // usual and are merely counted.
        DosFaults counted;
        EXPECT_THAT(Call(c.method, args), IsString(c.answer));
        EXPECT_EQ(counted.openHandles(), 0);
        // A delete is judged by the remove calls and the other methods by the opens asked for.
        // Failed opens count too, which is why a missing file still reaches the system.
        EXPECT_EQ((c.method == kDelete ? counted.removes() : counted.openCalls()) > 0,
                  c.reachesSystem);
        // Rows with a bad value get as far as opening the file, so this shows that the values are
        // checked before anything is written.
        EXPECT_EQ(counted.setStamps(), 0);
        ExpectTimesUnchanged(file);
        // A set that opens read/write must not leave a new file behind.
        EXPECT_FALSE(Exists(dir.Path("missing.bin")));
    }
    // The content is read once, after the loop, because reading could move the access time that
    // each round checks.
    EXPECT_EQ(dir.ReadFile("existing.bin"), "0123456789");
    EXPECT_TRUE(Exists(dir.Path("folder")));
}

TEST_F(GlobalHandlersTest, FileRefusingWritesStillShowsItsStamp) {
    // The system chooses this file's time, so only the shape is checked; the last digit must be
    // even because of the two-second steps.
    EXPECT_THAT(Call(kGetCreation, {kUnwritableFile}),
                VariantWith<std::string>(
                    MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9][02468]")));
    EXPECT_THAT(Call(kGetModification, {kUnwritableFile}),
                VariantWith<std::string>(::testing::SizeIs(19)));
}

// A name goes to the system unchanged: no character set conversion, nothing
// added; 255 characters fit the buffer, 256 do not.
TEST_F(GlobalHandlersTest, NameReachesTheSystemUnchanged) {
    // Mixes a lone byte 0xE9, which is not valid UTF-8, with a valid UTF-8 pair and the control
    // byte 0x7F, so a conversion from either side would change the name and miss the file.
    const std::string odd = dir.WriteFile("caf\xE9 \xC3\xA9\x7F.bin", "x");
    SetTimes(odd, 0, 961072496);
    EXPECT_THAT(Call(kGetCreation, {odd}), IsString("2000/06/15 12:34:56"));
    EXPECT_THAT(Call(kSetModification, {odd, "2001/01/01 00:00:00"}), IsString("OK"));
    EXPECT_THAT(Call(kGetModification, {odd}), IsString("2001/01/01 00:00:00"));

    const std::string folder = dir.Path("");
    // Fills the path up to 255 characters in all. With a folder of 20 characters that is 20 + 1 +
    // 234. The folder's own path has to be shorter than 254, or the subtraction would wrap round.
    const std::string longest = folder + "/" + std::string(255 - folder.size() - 1, 'n');
    ASSERT_EQ(longest.size(), 255u);
    // WriteFile takes a name inside the folder, so the folder and the slash are cut off again.
    dir.WriteFile(longest.substr(folder.size() + 1), "x");
    SetTimes(longest, 0, 961072496);
    EXPECT_THAT(Call(kGetCreation, {longest}), IsString("2000/06/15 12:34:56"));
    EXPECT_THAT(Call(kSetCreation, {longest, "2001/01/01 00:00:00"}), IsString("OK"));
    // One character more is refused as a bad parameter. Cutting the name to 255 instead would make
    // it the name of the file that exists.
    EXPECT_THAT(Call(kGetCreation, {longest + "x"}), IsString(kFileNameError));
    EXPECT_THAT(Call(kSetCreation, {longest + "x", "2002/01/01 00:00:00"}),
                IsString(kFileNameError));
    EXPECT_THAT(Call(kDelete, {longest + "x"}), IsString(kFileNameError));
    // Still the stamp of 2001: the set to 2002 and the delete, both with the name that was too
    // long, did not fall on the file with the shorter name.
    EXPECT_THAT(Call(kGetCreation, {longest}), IsString("2001/01/01 00:00:00"));
    EXPECT_THAT(Call(kDelete, {longest}), IsString("OK"));
    EXPECT_FALSE(Exists(longest));
}

TEST_F(GlobalHandlersTest, DeleteRemovesTheFile) {
    const std::string path = dir.WriteFile("doomed.bin", "x");
    EXPECT_THAT(Call(kDelete, {path}), IsString("OK"));
    EXPECT_FALSE(Exists(path));
    EXPECT_THAT(Call(kDelete, {path}), IsString("Error: file not found"));
}

// The object's file, position, byte order and limit stay as they were while
// the handlers work, on its own file as on another.
TEST_F(GlobalHandlersTest, ObjectWithAnOpenFileKeepsItAsItWas) {
    const std::string own = StampedFile("own.bin");
    const std::string other = StampedFile("other.bin");
    // Gives each part of the object's state a value that can be told apart later: open for
    // read/write, position 2, Mac byte order and the limit switched off.
    ASSERT_THAT(Call(lingo::kMethodOpenFile, {std::int32_t{2}, own}), IsString("OK"));
    ASSERT_THAT(Call(lingo::kMethodSetFilePosition, {std::int32_t{2}}), IsString("OK"));
    ASSERT_THAT(Call(lingo::kMethodUseMacByteOrder, {}), IsString("OK"));
    ASSERT_THAT(Call(lingo::kMethodRelax64kLimit, {}), IsString("OK"));
    // A reference to the live object, so the checks at the end see its state after all the calls;
    // the handle is copied now for comparison.
    const lingo::CLingo& state = object_->object();
    const auto handle = state.file.handle;

    // The object holds its own file read/write: the handlers' own opens of
    // it meet a sharing violation.
    EXPECT_THAT(Call(kSetCreation, {own, "2010/05/06 07:08:10"}), IsString(kOpenReadWriteError));
    EXPECT_THAT(Call(kGetModification, {own}), IsString(kOpenReadError));
    // The year is out of range too, but the open fails first and decides the answer.
    EXPECT_THAT(Call(kSetModification, {own, "2150/01/01 00:00:00"}),
                IsString(kOpenReadWriteError));
    // The same calls on a file that nobody holds succeed or fail on their own merits, which puts
    // the refusals above down to the sharing.
    EXPECT_THAT(Call(kSetCreation, {other, "2010/05/06 07:08:10"}), IsString("OK"));
    EXPECT_THAT(Call(kGetModification, {other}), IsString("2010/05/06 07:08:10"));
    EXPECT_THAT(Call(kSetModification, {other, "2150/01/01 00:00:00"}), IsString(kYearError));
    EXPECT_THAT(Call(kGetCreation, {dir.Path("missing.bin")}), IsString(kOpenReadError));
    EXPECT_THAT(Call(kDelete, {own}), IsString("Error: can't delete file"));
    EXPECT_THAT(Call(kDelete, {other}), IsString("OK"));

    EXPECT_EQ(state.file.isOpen, 1);
    EXPECT_EQ(state.file.canWrite, 1);
    EXPECT_EQ(state.file.handle, handle);
    EXPECT_EQ(state.byteOrder, 1);
    EXPECT_EQ(state.limit64k, 0);
    // Asked before the read below, which moves the position on.
    EXPECT_THAT(Call(lingo::kMethodGetFilePosition, {}), IsInteger(2));
    // The file holds the digits 0 to 9, so position 2 gives the bytes 0x32 and 0x33. In the other
    // byte order the answer would be 0x3332.
    EXPECT_THAT(Call(lingo::kMethodReadUnsignedShort, {}), IsInteger(0x3233));  // "23", big-endian
    EXPECT_THAT(Call(lingo::kMethodCloseFile, {}), IsString("OK"));
}

TEST_F(GlobalHandlersTest, ObjectWithoutAFileRunsThemJustTheSame) {
    const std::string path = StampedFile("plain.bin");
    EXPECT_THAT(Call(kSetModification, {path, "2010/05/06 07:08:10"}), IsString("OK"));
    EXPECT_THAT(Call(kGetCreation, {path}), IsString("2010/05/06 07:08:10"));
    EXPECT_THAT(Call(kDelete, {path}), IsString("OK"));
    // The handlers open and close a file of their own, and none of that may show in the object's
    // file state.
    EXPECT_EQ(object_->object().file.isOpen, 0);
    EXPECT_THAT(Call(lingo::kMethodGetFilePosition, {}),
                IsString("Error: file has not been opened"));
}

// A file that an object holds open cannot be deleted, read-only or
// read/write: the file and the object's handle stay, and it still reads.
TEST_F(GlobalHandlersTest, DeleteOfAFileAnObjectHoldsOpenIsRefused) {
    // 1 opens the holder's file read-only and 2 read/write; the delete has to be refused for both.
    for (const std::int32_t permissions : {1, 2}) {
        SCOPED_TRACE(permissions);
        const std::string path = dir.WriteFile("held.bin", "held bytes");
        // A second object holds the file while the fixture's object asks for the delete, so the
        // refusal does not depend on the asking object's own state.
        auto holder = NewObject();
        ASSERT_THAT(CallOn(*holder, lingo::kMethodOpenFile, {permissions, path}), IsString("OK"));
        EXPECT_THAT(Call(kDelete, {path}), IsString("Error: can't delete file"));
        EXPECT_EQ(dir.ReadFile("held.bin"), "held bytes");
        EXPECT_THAT(CallOn(*holder, lingo::kMethodReadBytes, {std::int32_t{10}}),
                    IsString("held bytes"));
        EXPECT_THAT(CallOn(*holder, lingo::kMethodCloseFile, {}), IsString("OK"));
        // The same delete goes through once the holder has closed, so the open handle was the
        // reason for the refusal. It also clears the name for the next round.
        EXPECT_THAT(Call(kDelete, {path}), IsString("OK"));
        EXPECT_FALSE(Exists(path));
    }
}

TEST_F(GlobalHandlersTest, GetOpensReadOnlyAndSetReadWrite) {
    const std::string path = StampedFile("access.bin");
    // Created after the file is prepared, so it records just the opens that the two calls below
    // make.
    DosFaults counted;
    EXPECT_THAT(Call(kGetCreation, {path}), IsString("2004/11/09 11:33:20"));
    EXPECT_EQ(counted.lastAccess(), dos::DosAccess::kReadOnly);
    EXPECT_THAT(Call(kSetCreation, {path, "2004/11/09 11:33:22"}), IsString("OK"));
    EXPECT_EQ(counted.lastAccess(), dos::DosAccess::kReadWrite);
    EXPECT_EQ(counted.opens(), 2);
    EXPECT_EQ(counted.openHandles(), 0);
    // One open for each call, under the name exactly as it was passed in.
    EXPECT_EQ(counted.names(), (std::vector<std::string>{path, path}));
}

TEST_F(GlobalHandlersTest, FailingOpenAnswersTheOpenFailureAndClosesNothing) {
    const std::string path = StampedFile("refused.bin");
    DosFaults faults;
    faults.FailOpen();
    EXPECT_THAT(Call(kGetModification, {path}), IsString(kOpenReadError));
    EXPECT_THAT(Call(kSetModification, {path, "2000/06/15 12:34:56"}),
                IsString(kOpenReadWriteError));
    // No handle came out of the failed opens, so a close here would hit a handle that the handler
    // does not own.
    EXPECT_EQ(faults.closes(), 0);
    // The counts cannot be negative, so a sum of zero means that neither service was called.
    EXPECT_EQ(faults.getStamps() + faults.setStamps(), 0);
    ExpectTimesUnchanged(path);
}

TEST_F(GlobalHandlersTest, FailingGetStampClosesTheHandle) {
    const std::string path = StampedFile("unreadable.bin");
    for (const int method : {kGetCreation, kGetModification}) {
        SCOPED_TRACE(method);
        // Made inside the loop, so each method is judged on its own counts.
        DosFaults faults;
        faults.FailGetStamp();
        EXPECT_THAT(Call(method, {path}), IsString("Error: couldn't get time stamp"));
        EXPECT_EQ(faults.opens(), 1);
        // The close has to happen on the failure path as well, or each failed get would use up one
        // handle of the table.
        EXPECT_EQ(faults.closes(), 1);
    }
}

TEST_F(GlobalHandlersTest, FailingSetStampClosesTheHandle) {
    const std::string path = StampedFile("unsettable.bin");
    for (const int method : {kSetCreation, kSetModification}) {
        SCOPED_TRACE(method);
        DosFaults faults;
        faults.FailSetStamp();
        EXPECT_THAT(Call(method, {path, "2000/06/15 12:34:56"}),
                    IsString("Error: couldn't update time stamp"));
        // The count takes in calls that were made to fail, so this shows that the set was tried
        // once and not repeated.
        EXPECT_EQ(faults.setStamps(), 1);
        EXPECT_EQ(faults.opens(), 1);
        EXPECT_EQ(faults.closes(), 1);
        ExpectTimesUnchanged(path);
    }
}

// A failing close changes nothing: the answer already chosen stands.
TEST_F(GlobalHandlersTest, FailingCloseKeepsTheAnswer) {
    const std::string path = StampedFile("sticky.bin");
    DosFaults faults;
    // Stays in force for every call below. The fault still closes the handle underneath and merely
    // answers failure.
    faults.FailClose();
    EXPECT_THAT(Call(kSetCreation, {path, "2000/06/15 12:34:56"}), IsString("OK"));
    EXPECT_THAT(Call(kGetCreation, {path}), IsString("2000/06/15 12:34:56"));
    // The close fails here after an error has already been chosen, and the earlier error is the
    // one answered.
    EXPECT_THAT(Call(kSetCreation, {path, "2150/01/01 00:00:00"}), IsString(kYearError));
    // Now the get and the close fail in the same call, and the answer comes from the get, which
    // failed first.
    faults.FailGetStamp();
    EXPECT_THAT(Call(kGetCreation, {path}), IsString("Error: couldn't get time stamp"));
    // Four calls made four opens and four closes. Failed closes are counted, so this says that a
    // close was tried for each open.
    EXPECT_EQ(faults.openHandles(), 0);
}

TEST_F(GlobalHandlersTest, DeleteAnswersByTheReason) {
    struct Case {
        dos::RemoveResult result;
        const char* answer;
    };
    // The last row is a value outside the named results and must answer like kFailed, so an
    // unexpected result is not reported as success.
    const Case cases[] = {
        {dos::RemoveResult::kRemoved, "OK"},
        {dos::RemoveResult::kNotFound, "Error: file not found"},
        {dos::RemoveResult::kAccessDenied, "Error: can't delete file"},
        {dos::RemoveResult::kFailed, "Error: trouble deleting file"},
        {static_cast<dos::RemoveResult>(-1), "Error: trouble deleting file"},
    };
    const std::string path = dir.WriteFile("kept.bin", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DosFaults faults;
        faults.AnswerRemove(c.result);
        EXPECT_THAT(Call(kDelete, {path}), IsString(c.answer));
        EXPECT_EQ(faults.removes(), 1);
        EXPECT_EQ(faults.names(), std::vector<std::string>{path});
        // The result is made up and the system is not asked, so the file outlives even the row
        // that answers OK and serves every row.
        EXPECT_TRUE(Exists(path));
    }
}

}  // namespace
}  // namespace ferrodex::stamp
