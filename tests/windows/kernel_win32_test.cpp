// The kernel calls over kernel32's native files, under the one handle table:
// sharing, a create that never empties a file (not even beside another
// program's handle), a zero-count write that writes nothing, files past the
// 32-bit range, devices refused, and the read-only mark. Expectations are
// those of the contract suite on Linux (tests/file/kernel_contract_test.cpp,
// which needs POSIX to make its fixtures), except where a case says the
// platforms differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

struct SharingCase {
    const char* label;
    int firstMode;
    int secondMode;
    bool secondOpens;
    friend void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.label; }
};

class Win32KernelSharingTest : public Win32KernelTest,
                               public ::testing::WithParamInterface<SharingCase> {};

// As flock does on Linux: read-only opens coexist, a read/write open
// excludes every other open, whichever comes first.
const SharingCase kSharingCases[] = {
    {"ReadBesideRead", kReadDenyWrite, kReadDenyWrite, true},
    {"ReadWriteBesideRead", kReadDenyWrite, kReadWriteDenyWrite, false},
    {"ReadBesideReadWrite", kReadWriteDenyWrite, kReadDenyWrite, false},
    {"ReadWriteBesideReadWrite", kReadWriteDenyWrite, kReadWriteDenyWrite, false},
};

TEST_P(Win32KernelSharingTest, SecondOpenOfAHeldFile) {
    const SharingCase& c = GetParam();
    const std::string name = dir.WriteFile("shared.bin", "abc");
    const HFile first = k._lopen(name.c_str(), c.firstMode);
    ASSERT_NE(first, kFileError);
    const HFile second = k._lopen(name.c_str(), c.secondMode);
    EXPECT_EQ(second != kFileError, c.secondOpens);
    if (second != kFileError) {
        EXPECT_NE(second, first);
        EXPECT_EQ(k._lclose(second), 0);
    }
    EXPECT_EQ(k._lclose(first), 0);
    // Closing gives the file back.
    const HFile again = k._lopen(name.c_str(), c.secondMode);
    EXPECT_NE(again, kFileError);
    EXPECT_EQ(k._lclose(again), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Win32KernelSharingTest, ::testing::ValuesIn(kSharingCases),
                         ByLabel());

TEST_F(Win32KernelTest, CreateNeverEmptiesAnExistingFile) {
    const std::string name = dir.WriteFile("kept.bin", "precious");
    EXPECT_EQ(k._lcreat(name.c_str(), 0), kFileError);
    EXPECT_EQ(dir.ReadFile("kept.bin"), "precious");

    const std::string fresh = dir.Path("fresh.bin");
    const HFile created = k._lcreat(fresh.c_str(), 0);
    ASSERT_NE(created, kFileError);
    EXPECT_EQ(k._llseek(created, 0, kSeekEnd), 0);
    // A created file is held as a read/write open holds one.
    EXPECT_EQ(k._lopen(fresh.c_str(), kReadDenyWrite), kFileError);
    EXPECT_EQ(k._hwrite(created, "new", 3), 3);
    EXPECT_EQ(k._lclose(created), 0);
    EXPECT_EQ(dir.ReadFile("fresh.bin"), "new");
}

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

TEST_F(Win32KernelTest, ReadOnlyFileOpensForReadingOnly) {
    const std::string name = dir.WriteFile("locked.bin", "read me");
    const testing::ReadOnlyMark mark(name);
    ASSERT_TRUE(mark.set());
    EXPECT_EQ(k._lopen(name.c_str(), kReadWriteDenyWrite), kFileError);
    EXPECT_EQ(k._lcreat(name.c_str(), 0), kFileError);
    const HFile reader = k._lopen(name.c_str(), kReadDenyWrite);
    ASSERT_NE(reader, kFileError);
    EXPECT_EQ(k._hwrite(reader, "x", 1), -1);
    EXPECT_EQ(k._lclose(reader), 0);
    EXPECT_EQ(dir.ReadFile("locked.bin"), "read me");
}

TEST_F(Win32KernelTest, RefusesWhatIsNotADiskFile) {
    for (const std::string& name : {dir.Path(""), dir.Path("missing"), std::string("NUL"),
                                    std::string("CON"), std::string("")}) {
        SCOPED_TRACE(name);
        const HFile file = k._lopen(name.c_str(), kReadDenyWrite);
        EXPECT_EQ(file, kFileError);
        if (file != kFileError) {
            k._lclose(file);
        }
    }
    EXPECT_EQ(k._lopen(nullptr, kReadDenyWrite), kFileError);
    EXPECT_EQ(k._lcreat(nullptr, 0), kFileError);
    EXPECT_EQ(k._lcreat(dir.Path("no/such/folder.bin").c_str(), 0), kFileError);
}

TEST_F(Win32KernelTest, ReadsAndWritesMoveThePositionAndGrowTheFile) {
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

TEST_F(Win32KernelTest, ZeroByteLwriteSetsTheLengthToThePosition) {
    const std::string name = dir.WriteFile("len.bin", std::string(100, 'a'));
    const HFile file = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(file, kFileError);
    EXPECT_EQ(k._llseek(file, 40, kSeekBegin), 40);
    EXPECT_EQ(k._lwrite(file, "", 0), 0);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 40);
    EXPECT_EQ(k._llseek(file, 250, kSeekBegin), 250);
    EXPECT_EQ(k._lwrite(file, nullptr, 0), 0);
    EXPECT_EQ(k._llseek(file, 0, kSeekEnd), 250);
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(FileSizeOf(name), 250);
}

TEST_F(Win32KernelTest, PositionsOutside32BitsFailAndLeaveThePosition) {
    const std::string name = dir.WriteFile("far.bin", "abc");
    const HFile file = k._lopen(name.c_str(), kReadWriteDenyWrite);
    ASSERT_NE(file, kFileError);
    EXPECT_EQ(k._llseek(file, 2147483647, kSeekBegin), 2147483647);
    EXPECT_EQ(k._llseek(file, 1, kSeekCurrent), -1);
    EXPECT_EQ(k._llseek(file, 0, kSeekCurrent), 2147483647);
    // A write that would end past the largest position fails whole.
    EXPECT_EQ(k._hwrite(file, "x", 1), -1);
    EXPECT_EQ(k._lwrite(file, "x", 1), -1);
    EXPECT_EQ(k._llseek(file, -4, kSeekEnd), -1);
    EXPECT_EQ(k._llseek(file, 0, 7), -1);
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(FileSizeOf(name), 3);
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

TEST_F(Win32KernelTest, HandlesAreSmallNumbersOfTheirOwnForEachFile) {
    std::vector<HFile> handles;
    for (int i = 0; i < 5; ++i) {
        const std::string name =
            dir.WriteFile("f" + std::to_string(i), std::string(1, static_cast<char>('a' + i)));
        const HFile file = k._lopen(name.c_str(), kReadDenyWrite);
        ASSERT_NE(file, kFileError);
        EXPECT_GE(file, 1);
        handles.push_back(file);
    }
    for (int i = 0; i < 5; ++i) {
        char byte = 0;
        EXPECT_EQ(k._hread(handles[i], &byte, 1), 1);
        EXPECT_EQ(byte, 'a' + i);
    }
    // A closed number is free for the next open.
    EXPECT_EQ(k._lclose(handles[2]), 0);
    const HFile reused = k._lopen(dir.Path("f0").c_str(), kReadDenyWrite);
    EXPECT_EQ(reused, handles[2]);
    EXPECT_EQ(k._lclose(reused), 0);
    for (int i : {0, 1, 3, 4}) {
        EXPECT_EQ(k._lclose(handles[i]), 0);
    }
}

TEST_F(Win32KernelTest, UnknownHandlesAndBadCountsFail) {
    char buffer[4];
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
    EXPECT_EQ(k._hwrite(file, buffer, -1), -1);
    EXPECT_EQ(k._hwrite(file, buffer, 1), -1);  // opened read-only
    EXPECT_EQ(k._lclose(file), 0);
    EXPECT_EQ(k._lclose(file), kFileError);  // already closed
}

}  // namespace
}  // namespace ferrodex::kernel
