// The portable half of the kernel's file calls over native files that fail
// on demand: what each failure leaves of the handle and its position, and
// the handle table running full.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel_file.h"
#include "kernel/native_file.h"
#include "support/child_process.h"
#include "support/seam_faults.h"
#include "support/temp_dir.h"

namespace ferrodex::kernel {
namespace {

using testing::OpenDescriptorCount;
using testing::ScopedFault;
using testing::TempDir;

constexpr int kReadWrite = kOpenReadWrite | kShareDenyWrite;

class HandleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        name = dir.WriteFile("data.bin", "0123456789");
        file = k._lopen(name.c_str(), kReadWrite);
        ASSERT_NE(file, kFileError);
        ASSERT_EQ(k._llseek(file, 4, kSeekBegin), 4);
    }
    void TearDown() override {
        if (file != kFileError) {
            k._lclose(file);
        }
    }
    std::int32_t Position() { return k._llseek(file, 0, kSeekCurrent); }

    const KernelFileCalls& k = PlatformKernel();
    TempDir dir;
    std::string name;
    HFile file = kFileError;
};

TEST_F(HandleTableTest, AFailedReadOrWriteKeepsThePosition) {
    char buffer[4];
    {
        ScopedFault<&NativeFileCalls::readAt> read;
        read.Fail();
        EXPECT_EQ(k._hread(file, buffer, 4), -1);
        EXPECT_EQ(Position(), 4);
    }
    {
        ScopedFault<&NativeFileCalls::writeAt> write;
        write.Fail();
        EXPECT_EQ(k._hwrite(file, "ab", 2), -1);
        EXPECT_EQ(Position(), 4);
    }
    EXPECT_EQ(dir.ReadFile("data.bin"), "0123456789");
}

// A write the system stops part way moves the position past what it wrote.
TEST_F(HandleTableTest, APartWrittenWriteMovesByThePart) {
    ScopedFault<&NativeFileCalls::writeAt> write;
    write.Answer(1);
    EXPECT_EQ(k._hwrite(file, "abc", 3), 1);
    EXPECT_EQ(Position(), 5);
    // Nothing written at all is a failure, and moves nothing.
    write.Answer(0);
    EXPECT_EQ(k._hwrite(file, "abc", 3), -1);
    EXPECT_EQ(Position(), 5);
}

TEST_F(HandleTableTest, ASizeNotObtainedFailsTheSeekFromTheEndOnly) {
    ScopedFault<&NativeFileCalls::size> size;
    size.Fail();
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), -1);
    EXPECT_EQ(Position(), 4);
    EXPECT_EQ(k._llseek(file, 2, kSeekCurrent), 6);
    EXPECT_EQ(size.calls(), 1);
}

TEST_F(HandleTableTest, AFailedResizeAnswersFailureAndKeepsTheFile) {
    ScopedFault<&NativeFileCalls::resize> resize;
    resize.Fail();
    EXPECT_EQ(k._lwrite(file, "", 0), -1);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 10);
}

// A close the system refuses still ends the handle and its descriptor.
TEST_F(HandleTableTest, AFailedCloseStillReleasesTheHandle) {
    const int before = OpenDescriptorCount();
    {
        ScopedFault<&NativeFileCalls::close> close;
        close.Fail();
        EXPECT_EQ(k._lclose(file), kFileError);
    }
    EXPECT_EQ(OpenDescriptorCount(), before - 1);
    char buffer[1];
    EXPECT_EQ(k._hread(file, buffer, 1), -1);
    EXPECT_EQ(k._lclose(file), kFileError);
    file = kFileError;
}

TEST_F(HandleTableTest, AFailedOpenTakesNothing) {
    const int before = OpenDescriptorCount();
    ScopedFault<&NativeFileCalls::open> open;
    open.Fail();
    const std::string other = dir.WriteFile("other.bin", "x");
    EXPECT_EQ(k._lopen(other.c_str(), kReadWrite), kFileError);
    ScopedFault<&NativeFileCalls::create> create;
    create.Fail();
    EXPECT_EQ(k._lcreat(dir.Path("new.bin").c_str(), 0), kFileError);
    EXPECT_FALSE(dir.Exists("new.bin"));
    EXPECT_EQ(OpenDescriptorCount(), before);
    // The failures were the injected ones: the file opens now.
    const HFile again = k._lopen(other.c_str(), kReadWrite);
    ASSERT_NE(again, kFileError);
    EXPECT_EQ(k._lclose(again), 0);
}

// Handles are 16-bit: once 32767 are open the next open fails and gives its
// native file back. The native files here are numbers, not descriptors.
TEST(HandleTableLimitTest, TheTableRunsFullAtTheLargestHandle) {
    ScopedFault<&NativeFileCalls::open> open;
    ScopedFault<&NativeFileCalls::close> close;
    open.Answer(1000);
    close.Answer(true);
    const KernelFileCalls& k = PlatformKernel();
    std::vector<HFile> handles;
    for (;;) {
        const HFile handle = k._lopen("anything", kOpenRead);
        if (handle == kFileError) {
            break;
        }
        handles.push_back(handle);
    }
    EXPECT_EQ(handles.size(), 32767u);
    EXPECT_EQ(handles.back(), 32767);
    EXPECT_EQ(close.calls(), 1);  // the one that found no handle
    for (const HFile handle : handles) {
        k._lclose(handle);
    }
    EXPECT_EQ(close.calls(), 32768);
}

// A closed file's handle is free again: more open and close cycles than
// there are handles all work, on a real file, each reading what it holds.
TEST(HandleTableLimitTest, ClosedHandlesAreGivenOutAgain) {
    TempDir dir;
    const std::string name = dir.WriteFile("again.bin", "xyz");
    const KernelFileCalls& k = PlatformKernel();
    int failed = 0;
    for (int cycle = 0; cycle < 33000; ++cycle) {
        const HFile handle = k._lopen(name.c_str(), kOpenRead);
        char byte = 0;
        if (handle == kFileError || k._hread(handle, &byte, 1) != 1 || byte != 'x' ||
            k._lclose(handle) != 0) {
            ++failed;
        }
    }
    EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace ferrodex::kernel
