// What opening a file does to its times, on every platform: openFile and the
// handlers' own opens leave the last-access and last-write times as they
// were; setting a stamp changes the last-write time alone. (Windows' own
// device check, GetFileType, sets the last-access time to now under Wine.)
#include "support/file_times.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "lingo/lingo_call.h"
#include "support/lingo_test.h"

namespace ferrodex::lingo {
namespace {

using testing::FileTimes;
using testing::FileTimesOf;
using testing::IsInteger;
using testing::IsString;
using ::testing::Optional;
using ::testing::StartsWith;
using ::testing::VariantWith;

// Whole seconds in 2001 and 2004, far from now and from the stamp set below;
// last access before last write, which relatime would update on a read.
constexpr FileTimes kTimes = {1000000000, 1100000000};
// The stamp of kTimes.written, 2004/11/09 11:33:20 UTC, in any zone.
constexpr const char* kWrittenMonth = "2004/11/";

struct TimesCase {
    const char* label;
    int method;
    std::int32_t permissions;  // of openFile
    friend void PrintTo(const TimesCase& c, std::ostream* out) { *out << c.label; }
};

const TimesCase kCases[] = {
    {"ReadOnlyOpen", kMethodOpenFile, 1},
    {"ReadWriteOpen", kMethodOpenFile, 2},
    {"GetModificationTime", kMethodGetFileModificationTime, 0},
    {"GetCreationTime", kMethodGetFileCreationTime, 0},
    {"SetModificationTime", kMethodSetFileModificationTime, 0},
};

class FileTimesTest : public testing::LingoTest, public ::testing::WithParamInterface<TimesCase> {};

TEST_P(FileTimesTest, LastAccessStaysAsItWas) {
    const TimesCase& c = GetParam();
    const std::string path = dir.WriteFile("timed.bin", "0123456789");
    ASSERT_TRUE(testing::SetFileTimes(path, kTimes));
    ASSERT_THAT(FileTimesOf(path), Optional(kTimes));
    auto object = NewObject();
    switch (c.method) {
        case kMethodOpenFile:
            EXPECT_THAT(CallOn(*object, kMethodOpenFile, {c.permissions, path}), IsString("OK"));
            EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(10));
            EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
            break;
        case kMethodSetFileModificationTime:
            EXPECT_THAT(CallOn(*object, c.method, {path, "2010/06/15 12:00:00"}), IsString("OK"));
            break;
        default:
            EXPECT_THAT(CallOn(*object, c.method, {path}),
                        VariantWith<std::string>(StartsWith(kWrittenMonth)));
    }
    const auto after = FileTimesOf(path);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->accessed, kTimes.accessed);
    if (c.method == kMethodSetFileModificationTime) {
        EXPECT_NE(after->written, kTimes.written);
    } else {
        EXPECT_EQ(after->written, kTimes.written);
    }
    EXPECT_EQ(dir.ReadFile("timed.bin"), "0123456789");
}

INSTANTIATE_TEST_SUITE_P(Calls, FileTimesTest, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

}  // namespace
}  // namespace ferrodex::lingo
