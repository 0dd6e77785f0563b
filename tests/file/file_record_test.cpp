// The file record's operations on real files, and each failure of the
// kernel calls beneath them.
#include "file/file_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/kernel_faults.h"
#include "support/temp_dir.h"

namespace ferrodex::file {
namespace {

using testing::KernelCall;
using testing::KernelFaults;
using testing::TempDir;

// Gives a test one record, one error text and a temporary directory. A test usually calls
// OpenSized, runs operations on the record and then checks the code, the message and the position
// or size. Position and Size pass the same error text to the calls they make, so a test has to
// check an operation's message before it calls them.
class FileRecordTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Tests may leave the file open, and those that closed it are skipped here. TearDown runs
        // before the members are destroyed, so the handle is closed while dir still exists.
        if (file.isOpen != 0) {
            FileClose(file, error);
        }
    }

    // Opens a file of `size` bytes 0, 1, 2, ... for reading and writing.
    void OpenSized(int size, std::int32_t permissions = 2) {
        std::string bytes;
        for (int i = 0; i < size; ++i) {
            // Byte i has the value i, so the first byte of a read shows the position it was taken
            // from.
            bytes.push_back(static_cast<char>(i));
        }
        name = dir.WriteFile("data.bin", bytes);
        // ASSERT needs a function that returns void and leaves just this helper, which is why the
        // helper gives back nothing.
        ASSERT_EQ(FileOpen(name.c_str(), permissions, file, error), kMoaOk) << error.c_str();
    }

    std::int32_t Position() {
        // Starts at -1, which is no valid position, so a call that left the number unset cannot
        // look like a position of 0.
        std::int32_t position = -1;
        EXPECT_EQ(FileGetPosition(file, position, error), kMoaOk);
        return position;
    }
    std::int32_t Size() {
        std::int32_t size = -1;
        EXPECT_EQ(FileGetSize(file, size, error), kMoaOk);
        return size;
    }

    TempDir dir;
    std::string name;
    FileRecord file{};
    ErrorText error{};
};

TEST_F(FileRecordTest, PermissionsOutsideOneAndTwoLeaveTheRecordAlone) {
    name = dir.WriteFile("x.bin", "x");
    for (std::int32_t permissions : {0, 3, -1, 2147483647}) {
        SCOPED_TRACE(permissions);
        // The 7 and the 9 are marks that no successful open put there. They must survive, which
        // shows that the permissions are checked before the record is written.
        file = FileRecord{0, 7, 9};
        EXPECT_EQ(FileOpen(name.c_str(), permissions, file, error), ErrFileOp);
        EXPECT_STREQ(error.c_str(), "Error: permissions must be 1 (read only) or 2 (read/write)");
        EXPECT_EQ(file.canWrite, 7);
        EXPECT_EQ(file.handle, 9);
    }
    // Drops the made-up handle before the teardown sees the record.
    file = FileRecord{};
}

TEST_F(FileRecordTest, ReadWriteCreatesAMissingFileAndReadOnlyDoesNot) {
    const std::string missing = dir.Path("new.bin");
    // Read-only must not create the file as a side effect, so both the record and the directory
    // are checked after the failure.
    EXPECT_EQ(FileOpen(missing.c_str(), 1, file, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), "Error: couldn't create or open file");
    EXPECT_EQ(file.isOpen, 0);
    EXPECT_EQ(file.handle, 0);
    EXPECT_FALSE(dir.Exists("new.bin"));

    // The record can be opened again after a failed open.
    ASSERT_EQ(FileOpen(missing.c_str(), 2, file, error), kMoaOk);
    EXPECT_STREQ(error.c_str(), "OK");
    EXPECT_EQ(file.isOpen, 1);
    EXPECT_EQ(file.canWrite, 1);
    EXPECT_TRUE(dir.Exists("new.bin"));
    EXPECT_EQ(Size(), 0);
}

// Opening for read/write includes a step that can create the file. This test holds that step to
// leaving an existing file's 100 bytes in place.
TEST_F(FileRecordTest, ReadWriteOpenKeepsContentsAndStartsAtZero) {
    OpenSized(100);
    EXPECT_EQ(file.canWrite, 1);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(Size(), 100);
    ASSERT_EQ(FileClose(file, error), kMoaOk);
    // Asks the file system after the close, so the size does not depend on the record's own
    // report.
    EXPECT_EQ(std::filesystem::file_size(name), 100u);
}

TEST_F(FileRecordTest, SecondOpenOfAnOpenRecordIsRefusedAndKeepsTheFile) {
    OpenSized(10);
    // The handle is remembered because a second open that replaced it would lose the first file.
    // Size() below then shows that the old handle still works.
    const kernel::HFile handle = file.handle;
    EXPECT_EQ(FileOpen(name.c_str(), 1, file, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), "Error: file already open");
    EXPECT_EQ(file.isOpen, 1);
    EXPECT_EQ(file.handle, handle);
    EXPECT_EQ(Size(), 10);
}

TEST_F(FileRecordTest, AFileHeldForWritingRefusesAnotherRecord) {
    OpenSized(10);
    FileRecord other{};
    // The read/write attempt is the one that could create or empty the file, so it is tried as
    // well as the read-only one.
    EXPECT_EQ(FileOpen(name.c_str(), 2, other, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), "Error: couldn't create or open file");
    EXPECT_EQ(FileOpen(name.c_str(), 1, other, error), ErrFileOp);
    EXPECT_EQ(other.isOpen, 0);
    // The refused create step did not empty the file.
    EXPECT_EQ(Size(), 10);
}

// The first close sets the handle back to 0. The second is refused with a message of its own,
// which differs from the "no file structure is open" of the other operations.
TEST_F(FileRecordTest, CloseTwiceAnswersNoFileIsOpen) {
    OpenSized(1);
    EXPECT_EQ(FileClose(file, error), kMoaOk);
    EXPECT_STREQ(error.c_str(), "OK");
    EXPECT_EQ(file.handle, 0);
    EXPECT_EQ(FileClose(file, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), "Error: no file is open");
}

TEST_F(FileRecordTest, ReadsAreClippedAtTheEndOfTheFile) {
    OpenSized(100);
    struct Case {
        std::int32_t position;
        std::int32_t wanted;
        std::int32_t got;
    };
    // A read gets the smaller of what is wanted and what is left: at 95 of 100 bytes a read of 10
    // gets 5. Reading at the very end gets 0 bytes and is still a success.
    const Case cases[] = {
        {95, 10, 5}, {100, 10, 0}, {0, 0, 0}, {0, 100, 100}, {50, 128, 50}, {99, 128, 1},
    };
    // Must hold the largest count wanted in the table, 128.
    char buffer[128];
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " " << c.wanted);
        ASSERT_EQ(FileSetPosition(file, c.position, error), kMoaOk);
        // The count goes in as the number wanted and comes back as the number read, so it is set
        // afresh for each row.
        std::int32_t count = c.wanted;
        ASSERT_EQ(FileRead(file, buffer, count, error), kMoaOk) << error.c_str();
        EXPECT_STREQ(error.c_str(), "OK");
        EXPECT_EQ(count, c.got);
        // The position moves by the bytes read, not by those wanted.
        EXPECT_EQ(Position(), c.position + c.got);
        if (c.got > 0) {
            EXPECT_EQ(buffer[0], static_cast<char>(c.position));
        }
    }
}

TEST_F(FileRecordTest, WritesOverwriteInTheMiddleAndExtendAtTheEnd) {
    OpenSized(4);
    // Starting from 00 01 02 03, writing AB at 1 replaces two bytes and leaves 03 in place.
    // Writing CDE at 4, the end, lengthens the file to 7 bytes.
    ASSERT_EQ(FileSetPosition(file, 1, error), kMoaOk);
    ASSERT_EQ(FileWrite(file, "AB", 2, error), kMoaOk);
    ASSERT_EQ(FileSetPosition(file, 4, error), kMoaOk);
    ASSERT_EQ(FileWrite(file, "CDE", 3, error), kMoaOk);
    EXPECT_STREQ(error.c_str(), "OK");
    EXPECT_EQ(Position(), 7);
    // A write of nothing succeeds and changes nothing.
    ASSERT_EQ(FileWrite(file, "", 0, error), kMoaOk);
    EXPECT_EQ(Size(), 7);
    ASSERT_EQ(FileClose(file, error), kMoaOk);
    // The length is given because the expected text begins with a zero byte, where a plain C
    // string would end.
    EXPECT_EQ(dir.ReadFile("data.bin"), std::string("\0AB\3CDE", 7));
}

TEST_F(FileRecordTest, PositionsAtTheBoundaries) {
    OpenSized(100);
    ASSERT_EQ(FileSetPosition(file, 30, error), kMoaOk);
    // The rows run in order on one open file, so after also depends on the rows before: the first
    // moves from 30 to 100, and the refused ones stay at 100.
    struct Case {
        std::int32_t position;
        const char* message;
        std::int32_t after;
    };
    // The position may equal the size, which is where appending starts; one more is refused. The
    // smallest integer is written as a subtraction because 2147483648 alone does not fit a 32-bit
    // int.
    const Case cases[] = {
        {100, "OK", 100},
        {101, "Error: position larger than file size", 100},
        {-1, "Error: negative file position", 100},
        {-2147483647 - 1, "Error: negative file position", 100},
        {2147483647, "Error: position larger than file size", 100},
        {0, "OK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The code is not checked, since the table mixes moves that succeed with moves that are
        // refused; the message tells them apart.
        FileSetPosition(file, c.position, error);
        EXPECT_STREQ(error.c_str(), c.message);
        EXPECT_EQ(Position(), c.after);
    }
}

// A refused move leaves the position where it was, also away from the end.
TEST_F(FileRecordTest, ARefusedMoveFromTheMiddleKeepsThePosition) {
    OpenSized(100);
    // In the test above, the refused moves start at the end of the file. There a move that looked
    // up the size by going to the end and did not return would go unnoticed; from 30 it shows.
    for (const std::int32_t position : {101, 2147483647, -1}) {
        SCOPED_TRACE(position);
        ASSERT_EQ(FileSetPosition(file, 30, error), kMoaOk);
        EXPECT_EQ(FileSetPosition(file, position, error), ErrFileOp);
        EXPECT_EQ(Position(), 30);
    }
}

TEST_F(FileRecordTest, SettingTheSizeCutsOrLengthensAndKeepsAValidPosition) {
    struct Case {
        std::int32_t position;
        std::int32_t size;
        std::int32_t positionAfter;
    };
    // The position afterwards is the smaller of the old position and the new size: 70 with size 40
    // becomes 40, while 10 with size 40 stays 10. Lengthening to 200 leaves 70 alone.
    const Case cases[] = {{70, 40, 40}, {10, 40, 10}, {70, 200, 70}, {70, 0, 0}, {100, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " -> " << c.size);
        // Starts the row from 100 bytes again. The close at the end of the loop is needed for
        // this, because an open record refuses to be opened.
        OpenSized(100);
        ASSERT_EQ(FileSetPosition(file, c.position, error), kMoaOk);
        ASSERT_EQ(FileSetSize(file, c.size, error), kMoaOk) << error.c_str();
        EXPECT_STREQ(error.c_str(), "OK");
        EXPECT_EQ(Size(), c.size);
        EXPECT_EQ(Position(), c.positionAfter);
        ASSERT_EQ(FileClose(file, error), kMoaOk);
        EXPECT_EQ(std::filesystem::file_size(name), static_cast<std::uintmax_t>(c.size));
    }
    OpenSized(100);
    // The size is refused before anything is cut, so the file keeps its 100 bytes.
    EXPECT_EQ(FileSetSize(file, -1, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), "Error: negative file size");
    EXPECT_EQ(Size(), 100);
}

// The size is found with seeks on the same handle, so the position has to be put back afterwards.
// 17 is neither the start nor the end, so a missing return shows.
TEST_F(FileRecordTest, AskingForTheSizeNeverMovesThePosition) {
    OpenSized(50);
    ASSERT_EQ(FileSetPosition(file, 17, error), kMoaOk);
    EXPECT_EQ(Size(), 50);
    EXPECT_EQ(Position(), 17);
}

TEST_F(FileRecordTest, EveryOperationOnAClosedRecordSaysSo) {
    char buffer[4];
    std::int32_t number = 0;
    std::int32_t count = 4;
    const char* closed = "Error: no file structure is open";
    EXPECT_EQ(FileWrite(file, "ab", 2, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), closed);
    EXPECT_EQ(FileRead(file, buffer, count, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), closed);
    EXPECT_EQ(FileGetPosition(file, number, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), closed);
    // -5 would be refused on an open record too, with another message, so this shows which check
    // comes first.
    EXPECT_EQ(FileSetPosition(file, -5, error), ErrFileOp);  // before the range check
    EXPECT_STREQ(error.c_str(), closed);
    EXPECT_EQ(FileGetSize(file, number, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), closed);
    EXPECT_EQ(FileSetSize(file, -5, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), closed);
}

// Each kernel call that fails reaches its own message.
struct FaultCase {
    const char* name;
    KernelCall call;
    int skip;  // calls of that kind that succeed first
    const char* message;
};

// Picks the branch of the switch in the test below. Opening appears twice because the two
// permissions reach different kernel calls: creating for read/write, opening for read-only.
enum class Operation {
    kOpenReadWrite,
    kOpenReadOnly,
    kClose,
    kWrite,
    kRead,
    kGetPosition,
    kSetPosition,
    kGetSize,
    kSetSize
};

struct OperationFaults {
    Operation operation;
    FaultCase fault;
};

// Takes the record, the error text and the helpers from FileRecordTest and adds one row of
// kOperationFaults per test.
class FileRecordFaultTest : public FileRecordTest,
                            public ::testing::WithParamInterface<OperationFaults> {};

TEST_P(FileRecordFaultTest, AnswersTheMessageOfTheFailingCall) {
    const OperationFaults& param = GetParam();
    const bool opens =
        param.operation == Operation::kOpenReadWrite || param.operation == Operation::kOpenReadOnly;
    // The opening operations need a closed record; the others need an open file with a known
    // position.
    if (!opens) {
        OpenSized(100);
        // A read near the end comes back short, so that it asks for the size.
        const std::int32_t start = param.operation == Operation::kRead ? 96 : 60;
        ASSERT_EQ(FileSetPosition(file, start, error), kMoaOk);
    }
    // Declared after the setup, so that the seeks and opens made there do not use up the calls to
    // be skipped.
    KernelFaults faults;
    faults.Fail(param.fault.call, param.fault.skip, opens ? -1 : 1);
    char buffer[8];
    std::int32_t number = 0;
    MoaError code = kMoaOk;
    switch (param.operation) {
        case Operation::kOpenReadWrite:
            code = FileOpen(dir.Path("new.bin").c_str(), 2, file, error);
            break;
        case Operation::kOpenReadOnly:
            // The file has to exist, or the open would fail with the same message without the
            // fault.
            name = dir.WriteFile("ro.bin", "abc");
            code = FileOpen(name.c_str(), 1, file, error);
            break;
        case Operation::kClose:
            code = FileClose(file, error);
            EXPECT_EQ(file.isOpen, 0);  // closed even when the kernel refused
            EXPECT_NE(file.handle, 0);  // the refused handle is kept
            break;
        case Operation::kWrite:
            code = FileWrite(file, "abcd", 4, error);
            break;
        case Operation::kRead:
            // number is the count wanted on the way in; for the position and size queries it takes
            // the answer.
            number = 8;
            code = FileRead(file, buffer, number, error);
            break;
        case Operation::kGetPosition:
            code = FileGetPosition(file, number, error);
            break;
        case Operation::kSetPosition:
            code = FileSetPosition(file, 10, error);
            break;
        case Operation::kGetSize:
            code = FileGetSize(file, number, error);
            break;
        case Operation::kSetSize:
            code = FileSetSize(file, 40, error);
            break;
    }
    EXPECT_EQ(code, ErrFileOp);
    EXPECT_STREQ(error.c_str(), param.fault.message);
    // Several faults lead to the same message, so this confirms that the planned call was reached
    // and failed.
    EXPECT_TRUE(faults.Fired());
    // A failed open has to leave the record as a closed one, so that it can be used for another
    // open.
    if (opens) {
        EXPECT_EQ(file.isOpen, 0);
        EXPECT_EQ(file.handle, 0);
    }
}

// The skip counts record the order of the seeks inside an operation. A short read seeks for the
// position, then the size, then back, so skipping 0, 1 or 2 hits one of these. Adding, dropping or
// reordering a seek in the file operations shifts these numbers. Setting the size has no row for
// its first seek, because that failure is tolerated; the next test covers it.
const OperationFaults kOperationFaults[] = {
    {Operation::kOpenReadWrite,
     {"OpenAndCreate", KernelCall::kCreate, 0, "Error: couldn't create or open file"}},
    {Operation::kOpenReadOnly,
     {"Open", KernelCall::kOpen, 0, "Error: couldn't create or open file"}},
    {Operation::kClose, {"Close", KernelCall::kClose, 0, "Error: couldn't close file"}},
    {Operation::kWrite, {"Write", KernelCall::kWrite, 0, "Error: couldn't write data"}},
    {Operation::kRead, {"ReadPosition", KernelCall::kSeek, 0, "Error: trouble checking position"}},
    {Operation::kRead, {"ReadSize", KernelCall::kSeek, 1, "Error: trouble checking size"}},
    {Operation::kRead, {"ReadReturn", KernelCall::kSeek, 2, "Error: trouble checking size"}},
    {Operation::kRead, {"ReadData", KernelCall::kRead, 0, "Error: couldn't read data"}},
    {Operation::kGetPosition,
     {"GetPosition", KernelCall::kSeek, 0, "Error: couldn't get file position"}},
    {Operation::kSetPosition,
     {"SetPositionOld", KernelCall::kSeek, 0, "Error: trouble checking position"}},
    {Operation::kSetPosition,
     {"SetPositionSize", KernelCall::kSeek, 1, "Error: trouble checking size"}},
    {Operation::kSetPosition,
     {"SetPositionMove", KernelCall::kSeek, 2, "Error: trouble positioning"}},
    {Operation::kGetSize,
     {"GetSizePosition", KernelCall::kSeek, 0, "Error: trouble checking position"}},
    {Operation::kGetSize, {"GetSizeEnd", KernelCall::kSeek, 1, "Error: trouble checking size"}},
    {Operation::kSetSize, {"SetSizeMove", KernelCall::kSeek, 1, "Error: can't set file size"}},
    {Operation::kSetSize, {"SetSizeFlush", KernelCall::kWriteShort, 0, "Error: can't flush file"}},
    {Operation::kSetSize,
     {"SetSizeReturn", KernelCall::kSeek, 2, "Error: trouble positioning after setting size"}},
};

INSTANTIATE_TEST_SUITE_P(KernelFailures, FileRecordFaultTest, ::testing::ValuesIn(kOperationFaults),
                         [](const auto& testInfo) {
                             // The fault's name becomes part of the test's name, so it has to be
                             // unique in the table and made of letters, digits or underscores.
                             return std::string(testInfo.param.fault.name);
                         });

// Setting the size first asks for the position in order to return there. When that fails, the
// operation goes on and ends at the new size, 60, instead of the old position, 10.
TEST_F(FileRecordTest, ASizeChangeWhosePositionCannotBeTakenReturnsToTheNewSize) {
    OpenSized(100);
    ASSERT_EQ(FileSetPosition(file, 10, error), kMoaOk);
    {
        // The inner block ends the faults before Position and Size make seeks of their own.
        KernelFaults faults;
        faults.Fail(KernelCall::kSeek, 0, 1);
        ASSERT_EQ(FileSetSize(file, 60, error), kMoaOk) << error.c_str();
    }
    EXPECT_EQ(Position(), 60);
    EXPECT_EQ(Size(), 60);
}

TEST_F(FileRecordTest, AShortWriteIsAFailure) {
    OpenSized(0);
    KernelFaults faults;
    // The platform writes, then the call reports fewer bytes: replace the write.
    static constexpr auto shortWrite = [](kernel::HFile, const void*, std::int32_t count) {
        return count - 1;
    };
    // Starts from a copy of the platform's table, so the write is the one call that differs.
    kernel::KernelFileCalls calls = kernel::PlatformKernel();
    calls._hwrite = shortWrite;
    kernel::SetKernel(&calls);
    // EXPECT and not ASSERT, because the test has to reach the reset at its end even when this
    // check fails.
    EXPECT_EQ(FileWrite(file, "abcd", 4, error), ErrFileOp);
    EXPECT_STREQ(error.c_str(), "Error: couldn't write data");
    // The table is a local variable whose address was handed out, so it is withdrawn before the
    // variable goes away. The teardown still has to close the file after that.
    kernel::SetKernel(nullptr);
}

}  // namespace
}  // namespace ferrodex::file
