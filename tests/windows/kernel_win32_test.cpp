// The kernel calls over kernel32's native files where Windows differs from
// Linux and its guards make the answers the same: a create beside another
// program's handle never empties the file, a zero-count write writes
// nothing, files past the 32-bit range answer failures, and devices are
// refused. Sharing keeps other programs' writers out, which Linux's advisory
// locks do not. The contract suite of both fillings
// (tests/file/kernel_contract_test.cpp) runs over these calls too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "file/file_record.h"
#include "kernel/kernel_file.h"
#include "support/temp_dir.h"
#include "win32_fixtures.h"

namespace ferrodex::kernel {
namespace {

using testing::ByLabel;
using testing::FileSizeOf;
using testing::HeldFile;
using testing::TempDir;

constexpr int kReadDenyWrite = kOpenRead | kShareDenyWrite;
constexpr int kReadWriteDenyWrite = kOpenReadWrite | kShareDenyWrite;

class Win32KernelTest : public ::testing::Test {
protected:
    const KernelFileCalls& k = PlatformKernel();
    TempDir dir;
};

struct HolderCase {
    const char* label;
    DWORD access;
    DWORD sharing;
    friend void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.label; }
};

class Win32OpenBesideHolderTest : public Win32KernelTest,
                                  public ::testing::WithParamInterface<HolderCase> {};

// Another program's handle refuses the read/write open, so the file layer
// goes on to create; the file must come out of that as it was. With the
// kernel's own _lcreat the holder that shares writing would see it emptied.
const HolderCase kHolderCases[] = {
    {"WriterSharingAll", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"WriterSharingRead", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ},
    {"ReaderSharingRead", GENERIC_READ, FILE_SHARE_READ},
    {"ReaderSharingNothing", GENERIC_READ, 0},
};

TEST_P(Win32OpenBesideHolderTest, ReadWriteOpenFailsAndKeepsTheFile) {
    const HolderCase& c = GetParam();
    const std::string name = dir.WriteFile("held.bin", "do not empty me");
    const HeldFile holder(name, c.access, c.sharing);
    ASSERT_TRUE(holder.held());

    file::FileRecord record{};
    file::ErrorText error{};
    EXPECT_EQ(file::FileOpen(name.c_str(), 2, record, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), "Error: couldn't create or open file");
    EXPECT_EQ(record.isOpen, 0);
    EXPECT_EQ(FileSizeOf(name), 15);
}

INSTANTIATE_TEST_SUITE_P(Holders, Win32OpenBesideHolderTest, ::testing::ValuesIn(kHolderCases),
                         ByLabel());

// Windows' sharing keeps out what Linux's advisory locks do not: another
// program's writing open beside any handle of this layer.
TEST_F(Win32KernelTest, AnotherProgramCannotWriteBesideAHandle) {
    const std::string name = dir.WriteFile("guarded.bin", "abc");
    for (const int mode : {kReadDenyWrite, kReadWriteDenyWrite}) {
        SCOPED_TRACE(mode);
        const HFile file = k._lopen(name.c_str(), mode);
        ASSERT_NE(file, kFileError);
        const HeldFile writer(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_FALSE(writer.held());
        EXPECT_EQ(k._lclose(file), 0);
    }
}

TEST_F(Win32KernelTest, RefusesDevicesAndEmptyNames) {
    for (const std::string& name : {std::string("CON"), std::string("")}) {
        SCOPED_TRACE(name);
        const HFile file = k._lopen(name.c_str(), kReadDenyWrite);
        EXPECT_EQ(file, kFileError);
        if (file != kFileError) {
            k._lclose(file);
        }
    }
    EXPECT_EQ(k._lcreat(dir.Path("no/such/folder.bin").c_str(), 0), kFileError);
}

TEST_F(Win32KernelTest, ZeroCountHwriteWritesNothing) {
    const std::string name = dir.WriteFile("keep.bin", "0123456789");
    const HFile file = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(file, kFileError);
    EXPECT_EQ(k._llseek(file, 4, kSeekBegin), 4);
    EXPECT_EQ(k._hwrite(file, "", 0), 0);
    EXPECT_EQ(k._hwrite(file, nullptr, 0), 0);
    EXPECT_EQ(k._llseek(file, 0, kSeekCurrent), 4);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 10);
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(dir.ReadFile("keep.bin"), "0123456789");

    // The same through the file layer: writing no bytes keeps the file.
    file::FileRecord record{};
    file::ErrorText error{};
    ASSERT_EQ(file::FileOpen(name.c_str(), 2, record, error), kMoaOk);
    ASSERT_EQ(file::FileSetPosition(record, 3, error), kMoaOk);
    EXPECT_EQ(file::FileWrite(record, "", 0, error), kMoaOk);
    std::int32_t size = 0;
    EXPECT_EQ(file::FileGetSize(record, size, error), kMoaOk);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(file::FileClose(record, error), kMoaOk);
}

// Files of these sizes, made sparse, where the kernel's _llseek answers a
// negative, a -1 with no error, or a wrapped number.
class Win32BigFileTest : public Win32KernelTest,
                         public ::testing::WithParamInterface<std::int64_t> {
protected:
    std::string MakeFile(std::int64_t size) {
        const std::string name = dir.Path("big.bin");
        const HANDLE made = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(made, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end{};
        end.QuadPart = size;
        EXPECT_NE(::SetFilePointerEx(made, end, nullptr, FILE_BEGIN), 0);
        EXPECT_NE(::SetEndOfFile(made), 0);
        ::CloseHandle(made);
        return name;
    }
};

TEST_P(Win32BigFileTest, SizeOutside32BitsIsAFailureNotAWrongNumber) {
    const std::int64_t size = GetParam();
    const std::string name = MakeFile(size);
    ASSERT_EQ(FileSizeOf(name), size);
    const HFile file = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(file, kFileError);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), -1);
    EXPECT_EQ(k._llseek(file, 0, kSeekCurrent), 0);
    EXPECT_EQ(k._llseek(file, 2147483647, kSeekBegin), 2147483647);
    EXPECT_EQ(k._hwrite(file, "x", 1), -1);
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(FileSizeOf(name), size);

    // The file layer answers as it does on Linux for such a file.
    file::FileRecord record{};
    file::ErrorText error{};
    ASSERT_EQ(file::FileOpen(name.c_str(), 1, record, error), kMoaOk);
    std::int32_t answer = 0;
    EXPECT_EQ(file::FileGetSize(record, answer, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), "Error: trouble checking size");
    EXPECT_EQ(file::FileGetPosition(record, answer, error), kMoaOk);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(file::FileClose(record, error), kMoaOk);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Win32BigFileTest,
                         ::testing::Values(std::int64_t{1} << 31, (std::int64_t{1} << 32) - 1,
                                           std::int64_t{1} << 32, std::int64_t{5} << 30));

TEST_F(Win32KernelTest, LargestSizeIn32BitsIsStillAnswered) {
    const std::string name = dir.Path("edge.bin");
    const HFile created = k._lcreat(name.c_str(), 0);
    ASSERT_NE(created, kFileError);
    EXPECT_EQ(k._llseek(created, 2147483647, kSeekBegin), 2147483647);
    EXPECT_EQ(k._lwrite(created, nullptr, 0), 0);
    EXPECT_EQ(k._llseek(created, 0, kSeekEnd), 2147483647);
    EXPECT_EQ(k._lclose(created), 0);
}

}  // namespace
}  // namespace ferrodex::kernel
