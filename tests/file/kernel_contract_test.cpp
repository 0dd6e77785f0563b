// The contract of the kernel's file calls, run against every native-file
// filling: sharing, exclusive create, only regular files, the read-only
// attribute, sizes that follow the file, 32-bit limits and the zero-byte
// write that sets a length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/kernel_file.h"
#include "kernel/native_file.h"
#include "support/temp_dir.h"

namespace ferrodex::kernel {
namespace {

using testing::TempDir;

constexpr int kReadDenyWrite = kOpenRead | kShareDenyWrite;
constexpr int kReadWriteDenyWrite = kOpenReadWrite | kShareDenyWrite;

// A platform's native files, under the one handle table.
struct Filling {
    const char* name;
    const NativeFileCalls& (*calls)();
};

class KernelContractTest : public ::testing::TestWithParam<Filling> {
protected:
    void SetUp() override { SetNativeFiles(&GetParam().calls()); }
    void TearDown() override { SetNativeFiles(nullptr); }

    const KernelFileCalls& k = PlatformKernel();
    TempDir dir;
};

TEST_P(KernelContractTest, ReadOnlyOpensShareAndReadWriteOpensExcludeEveryOther) {
    const std::string name = dir.WriteFile("shared.bin", "abc");
    const HFile first = k._lopen(name.c_str(), kReadDenyWrite);
    const HFile second = k._lopen(name.c_str(), kReadDenyWrite);
    ASSERT_NE(first, kFileError);
    ASSERT_NE(second, kFileError);
    EXPECT_NE(first, second);
    EXPECT_EQ(k._lopen(name.c_str(), kReadWriteDenyWrite), kFileError);
    EXPECT_EQ(k._lclose(first), 0);
    EXPECT_EQ(k._lclose(second), 0);

    const HFile writer = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(writer, kFileError);
    EXPECT_EQ(k._lopen(name.c_str(), kReadDenyWrite), kFileError);
    EXPECT_EQ(k._lopen(name.c_str(), kReadWriteDenyWrite), kFileError);
    EXPECT_EQ(k._lclose(writer), 0);
    // Closing gives the file back.
    const HFile again = k._lopen(name.c_str(), kReadWriteDenyWrite);
    EXPECT_NE(again, kFileError);
    EXPECT_EQ(k._lclose(again), 0);
}

TEST_P(KernelContractTest, CreateNeverEmptiesAnExistingFile) {
    const std::string name = dir.WriteFile("kept.bin", "precious");
    EXPECT_EQ(k._lcreat(name.c_str(), 0), kFileError);
    EXPECT_EQ(dir.ReadFile("kept.bin"), "precious");

    const std::string fresh = dir.Path("fresh.bin");
    const HFile created = k._lcreat(fresh.c_str(), 0);
    ASSERT_NE(created, kFileError);
    EXPECT_EQ(k._llseek(created, 0, kSeekEnd), 0);
    // A created file is held for writing: nobody else may open it.
    EXPECT_EQ(k._lopen(fresh.c_str(), kReadDenyWrite), kFileError);
    EXPECT_EQ(k._lclose(created), 0);
}

// Nothing but a regular file opens, and nothing waits: a FIFO without a
// writer is refused at once.
TEST_P(KernelContractTest, RefusesWhatIsNotARegularFile) {
    std::vector<std::string> names = {dir.Path(""), dir.Path("missing")};
#ifdef _WIN32
    names.push_back("NUL");  // a device; Windows keeps no FIFO in a folder
#else
    const std::string fifo = dir.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    names.push_back(fifo);
    names.push_back("/dev/null");
#endif
    for (const std::string& name : names) {
        for (const int mode : {kReadDenyWrite, kReadWriteDenyWrite}) {
            SCOPED_TRACE(name + " " + std::to_string(mode));
            EXPECT_EQ(k._lopen(name.c_str(), mode), kFileError);
        }
    }
    EXPECT_EQ(k._lopen(nullptr, kReadDenyWrite), kFileError);
    EXPECT_EQ(k._lcreat(nullptr, 0), kFileError);
}

// No write permission bit: read-only for every user, the superuser too.
TEST_P(KernelContractTest, AFileWithoutWriteBitsOpensForReadingOnly) {
    const std::string name = dir.WriteFile("marked.bin", "marked");
    ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
    EXPECT_EQ(k._lopen(name.c_str(), kReadWriteDenyWrite), kFileError);
    const HFile reader = k._lopen(name.c_str(), kReadDenyWrite);
    ASSERT_NE(reader, kFileError);
    EXPECT_EQ(k._lclose(reader), 0);
}

#ifndef _WIN32
// The size is the file's as it is now, whatever another program did to it;
// reads stop at the real end. (On Windows no other program writes beside
// the handle: its sharing mode refuses them.)
TEST_P(KernelContractTest, TheSizeFollowsOtherWriters) {
    const std::string name = dir.WriteFile("shared.bin", "0123456789");
    const HFile file = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(file, kFileError);
    const int other = ::open(name.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::write(other, "ABC", 3), 3);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 13);
    ASSERT_EQ(::ftruncate(other, 4), 0);
    ::close(other);
    EXPECT_EQ(k._llseek(file, 2, kSeekBegin), 2);
    char buffer[8];
    EXPECT_EQ(k._hread(file, buffer, 8), 2);
    EXPECT_EQ(k._llseek(file, 0, kSeekCurrent), 4);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 4);
    EXPECT_EQ(k._lclose(file), 0);
}
#endif

TEST_P(KernelContractTest, ReadsAndWritesMoveThePositionAndGrowTheFile) {
    const std::string name = dir.WriteFile("rw.bin", "0123456789");
    const HFile file = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(file, kFileError);
    char buffer[16] = {};
    EXPECT_EQ(k._hread(file, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(k._llseek(file, 0, kSeekCurrent), 4);
    EXPECT_EQ(k._hwrite(file, "ab", 2), 2);
    EXPECT_EQ(k._llseek(file, -1, kSeekEnd), 9);
    EXPECT_EQ(k._hwrite(file, "XYZ", 3), 3);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 12);
    EXPECT_EQ(k._hread(file, buffer, 5), 0);  // at the end
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(dir.ReadFile("rw.bin"), "0123ab678XYZ");
}

TEST_P(KernelContractTest, ZeroByteWriteSetsTheLengthToThePosition) {
    const std::string name = dir.WriteFile("len.bin", std::string(100, 'a'));
    const HFile file = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(file, kFileError);
    EXPECT_EQ(k._llseek(file, 40, kSeekBegin), 40);
    EXPECT_EQ(k._lwrite(file, "", 0), 0);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 40);
    EXPECT_EQ(k._llseek(file, 250, kSeekBegin), 250);
    EXPECT_EQ(k._lwrite(file, "", 0), 0);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 250);
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(std::filesystem::file_size(name), 250u);
}

TEST_P(KernelContractTest, PositionsOutside32BitsFailAndLeaveThePosition) {
    const std::string name = dir.WriteFile("far.bin", "abc");
    const HFile file = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(file, kFileError);
    EXPECT_EQ(k._llseek(file, 2147483647, kSeekBegin), 2147483647);
    EXPECT_EQ(k._llseek(file, 1, kSeekCurrent), -1);
    EXPECT_EQ(k._llseek(file, 0, kSeekCurrent), 2147483647);
    // A write that would end past the largest position fails whole.
    EXPECT_EQ(k._hwrite(file, "x", 1), -1);
    EXPECT_EQ(k._llseek(file, -4, kSeekEnd), -1);
    EXPECT_EQ(k._llseek(file, 0, 7), -1);
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(std::filesystem::file_size(name), 3u);
}

// A position before the start fails, from each origin, and the position
// stays where it was: a failure's -1 alone would not tell a seek to -1.
TEST_P(KernelContractTest, PositionsBeforeTheStartFailAndLeaveThePosition) {
    const std::string name = dir.WriteFile("near.bin", "abc");
    const HFile file = k._lopen(name.c_str(), kReadDenyWrite);
    ASSERT_NE(file, kFileError);
    const struct {
        std::int32_t offset;
        int origin;
    } kCases[] = {
        {-1, kSeekBegin},   {-2, kSeekBegin}, {-2147483647 - 1, kSeekBegin}, {-3, kSeekCurrent},
        {-4, kSeekCurrent}, {-4, kSeekEnd},   {-2147483647 - 1, kSeekEnd},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
        ASSERT_EQ(k._llseek(file, 2, kSeekBegin), 2);
        EXPECT_EQ(k._llseek(file, c.offset, c.origin), -1);
        EXPECT_EQ(k._llseek(file, 0, kSeekCurrent), 2);
        char byte = 0;
        EXPECT_EQ(k._hread(file, &byte, 1), 1);
        EXPECT_EQ(byte, 'c');
    }
    // The start itself is a position.
    EXPECT_EQ(k._llseek(file, -2, kSeekCurrent), 1);
    EXPECT_EQ(k._llseek(file, -3, kSeekEnd), 0);
    EXPECT_EQ(k._lclose(file), 0);
}

TEST_P(KernelContractTest, UnknownHandlesAndBadCountsFail) {
    char buffer[4] = {};
    for (HFile handle : {HFile{0}, HFile{-1}, HFile{77}, HFile{32767}}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(k._hread(handle, buffer, 1), -1);
        EXPECT_EQ(k._hwrite(handle, buffer, 1), -1);
        EXPECT_EQ(k._llseek(handle, 0, kSeekCurrent), -1);
        EXPECT_EQ(k._lwrite(handle, buffer, 0), -1);
        EXPECT_EQ(k._lclose(handle), kFileError);
    }
    const std::string name = dir.WriteFile("count.bin", "abc");
    const HFile file = k._lopen(name.c_str(), kReadDenyWrite);
    ASSERT_NE(file, kFileError);
    EXPECT_EQ(k._hread(file, buffer, -1), -1);
    EXPECT_EQ(k._hwrite(file, buffer, 1), -1);  // opened read-only
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(k._lclose(file), kFileError);  // already closed
}

INSTANTIATE_TEST_SUITE_P(Fillings, KernelContractTest,
                         ::testing::Values(Filling{"Platform", PlatformNativeFiles}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace ferrodex::kernel
