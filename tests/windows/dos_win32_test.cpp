// The DOS services over kernel32: the compatibility-mode open beside the
// kernel layer's handles, delete answers by cause, handle numbers, and the
// stamp's carrying of out-of-calendar fields. Where Linux answers otherwise
// the case says so.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dos/dos_services.h"
#include "kernel/kernel_file.h"
#include "stamp/stamp_text.h"
#include "support/temp_dir.h"
#include "win32_fixtures.h"

namespace ferrodex::dos {
namespace {

using kernel::HFile;
using kernel::kFileError;
using testing::ByLabel;
using testing::HeldFile;
using testing::TempDir;

// Checks the DOS services against real files on Windows, with kernel-layer handles, DOS handles
// and plain Win32 handles competing for the same file. Two tables drive the sharing and deletion
// tests: each case sets up a file and a holder, makes one call, compares the answer, then releases
// the holder and looks again. The other tests cover names that must not open, handle numbers after
// closing, and stamps that are written and read back through one handle. Handles are closed before
// a test ends, because the folder they lie in is removed with the fixture.
constexpr int kReadDenyWrite = kernel::kOpenRead | kernel::kShareDenyWrite;
// Both modes keep others from writing; they differ in what the holder itself may do, and that
// decides whether a read-only open beside it passes.
constexpr int kReadWriteDenyWrite = kernel::kOpenReadWrite | kernel::kShareDenyWrite;

class Win32DosTest : public ::testing::Test {
protected:
    // Taken from PlatformDos() and PlatformKernel() directly, not from Dos() and Kernel(), whose
    // tables the guards of seam_faults.h replace.
    const DosServices& dos = PlatformDos();
    const kernel::KernelFileCalls& k = kernel::PlatformKernel();
    // GoogleTest builds a new fixture for each test and each table case, so every case starts in
    // an empty folder of its own.
    TempDir dir;
};

struct CompatibilityCase {
    const char* label;
    int holderMode;  // a kernel-layer open, as a Lingo object holds its file
    DosAccess access;
    bool opens;
    // Without this GoogleTest would print the parameter as raw bytes.
    friend void PrintTo(const CompatibilityCase& c, std::ostream* out) { *out << c.label; }
};

class Win32DosOpenBesideHolderTest : public Win32DosTest,
                                     public ::testing::WithParamInterface<CompatibilityCase> {};

// As on Linux: the handlers' read/write open (set stamp) is refused beside
// any object holding the file, their read-only open (get stamp) only beside
// an object that writes.
const CompatibilityCase kCompatibilityCases[] = {
    {"ReadBesideReader", kReadDenyWrite, DosAccess::kReadOnly, true},
    {"ReadWriteBesideReader", kReadDenyWrite, DosAccess::kReadWrite, false},
    {"ReadBesideWriter", kReadWriteDenyWrite, DosAccess::kReadOnly, false},
    {"ReadWriteBesideWriter", kReadWriteDenyWrite, DosAccess::kReadWrite, false},
};

TEST_P(Win32DosOpenBesideHolderTest, CompatibilityOpen) {
    const CompatibilityCase& c = GetParam();
    const std::string name = dir.WriteFile("held.bin", "abc");
    // The holder must be open before the DOS open is tried. In ReadWriteBesideReader it only reads
    // but denies writing, so an open that asks for write access is refused, while ReadBesideReader
    // asks only to read and passes.
    const HFile holder = k._lopen(name.c_str(), c.holderMode);
    ASSERT_NE(holder, kFileError);
    DosHandle handle = 0;
    const bool opened = dos.osOpen(name.c_str(), c.access, &handle);
    EXPECT_EQ(opened, c.opens);
    // Only an open that succeeded has a handle to close, and closing it leaves the holder as the
    // only one on the file.
    if (opened) {
        EXPECT_TRUE(dos.osClose(handle));
    }
    // Closing the holder and repeating the same open shows that a refusal came from the holder and
    // not from the file or the access asked for.
    EXPECT_EQ(k._lclose(holder), 0);
    // Once the holder is gone the open succeeds.
    ASSERT_TRUE(dos.osOpen(name.c_str(), c.access, &handle));
    EXPECT_TRUE(dos.osClose(handle));
}

INSTANTIATE_TEST_SUITE_P(Holders, Win32DosOpenBesideHolderTest,
                         ::testing::ValuesIn(kCompatibilityCases), ByLabel());

TEST_F(Win32DosTest, OpensOnlyExistingDiskFiles) {
    DosHandle handle = 0;
    // A missing file, the folder itself, a device and an empty name. Windows itself would open
    // NUL, so the service has to refuse it on its own.
    for (const std::string& name :
         {dir.Path("missing.bin"), dir.Path(""), std::string("NUL"), std::string("")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(dos.osOpen(name.c_str(), DosAccess::kReadOnly, &handle));
        EXPECT_FALSE(dos.osOpen(name.c_str(), DosAccess::kReadWrite, &handle));
    }
    EXPECT_FALSE(dir.Exists("missing.bin"));  // never created
    EXPECT_FALSE(dos.osOpen(nullptr, DosAccess::kReadOnly, &handle));

    const std::string name = dir.WriteFile("plain.bin", "abc");
    // The file exists and could be opened, so the missing place for the handle is the only cause
    // of the refusal.
    EXPECT_FALSE(dos.osOpen(name.c_str(), DosAccess::kReadOnly, nullptr));
}

TEST_F(Win32DosTest, ReadOnlyFileOpensForReadingOnly) {
    const std::string name = dir.WriteFile("locked.bin", "abc");
    const testing::ReadOnlyMark mark(name);
    ASSERT_TRUE(mark.set());
    DosHandle handle = 0;
    // Windows grants no write access to a file marked read-only, so the refusal here and the
    // success below differ only in the access asked for.
    EXPECT_FALSE(dos.osOpen(name.c_str(), DosAccess::kReadWrite, &handle));
    ASSERT_TRUE(dos.osOpen(name.c_str(), DosAccess::kReadOnly, &handle));
    EXPECT_TRUE(dos.osClose(handle));
}

TEST_F(Win32DosTest, HandlesAreSmallNumbersAndUnknownOnesFail) {
    const std::string first = dir.WriteFile("a.bin", "a");
    const std::string second = dir.WriteFile("b.bin", "b");
    DosHandle a = 0;
    DosHandle b = 0;
    ASSERT_TRUE(dos.osOpen(first.c_str(), DosAccess::kReadOnly, &a));
    ASSERT_TRUE(dos.osOpen(second.c_str(), DosAccess::kReadOnly, &b));
    // Both files are open at this point, so their numbers must differ; after a close a number may
    // be given out again.
    EXPECT_NE(a, b);
    EXPECT_GE(a, 1);
    EXPECT_GE(b, 1);
    EXPECT_TRUE(dos.osClose(a));
    EXPECT_TRUE(dos.osClose(b));
    DosDateTime stamp{};
    // Zero lies below the handle numbers checked above, and a and b were closed just before with
    // no open in between, so neither number can belong to another file.
    for (const DosHandle unknown : {DosHandle{0}, a, b, DosHandle{0xFFFF}}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(dos.osGetStamp(unknown, &stamp));
        EXPECT_FALSE(dos.osSetStamp(unknown, DosDateTime{0x0021, 0}));
        EXPECT_FALSE(dos.osClose(unknown));
    }
}

// Fields past the calendar carry over into the next unit, as mktime() does
// on Linux; the value checks of the handlers let only 29 February of a
// common year through.
struct CarryCase {
    stamp::StampFields set;
    const char* reads;
};

TEST_F(Win32DosTest, OutOfCalendarFieldsCarryOver) {
    // February 2001 has 28 days, so its 29th becomes 1 March, while the leap year 2000 keeps the
    // day. Hour 24 of 31 December carries through day, month and year, and month 0 of 2001 steps
    // back to December 2000.
    const CarryCase cases[] = {
        {{2001, 2, 29, 12, 0, 0}, "2001/03/01 12:00:00"},
        {{2000, 2, 29, 12, 0, 0}, "2000/02/29 12:00:00"},
        {{2001, 4, 31, 12, 0, 0}, "2001/05/01 12:00:00"},
        {{2001, 12, 31, 24, 0, 0}, "2002/01/01 00:00:00"},
        {{2001, 13, 1, 12, 0, 0}, "2002/01/01 12:00:00"},
        {{2001, 0, 1, 12, 0, 0}, "2000/12/01 12:00:00"},
    };
    const std::string name = dir.WriteFile("carry.bin", "abc");
    for (const CarryCase& c : cases) {
        SCOPED_TRACE(c.reads);
        DosHandle handle = 0;
        // Setting the stamp needs the read/write open. The file is shared by all cases, but each
        // one sets its own stamp before reading, so their order does not matter.
        ASSERT_TRUE(dos.osOpen(name.c_str(), DosAccess::kReadWrite, &handle));
        EXPECT_TRUE(dos.osSetStamp(handle, testing::DosStamp(c.set)));
        DosDateTime got{};
        EXPECT_TRUE(dos.osGetStamp(handle, &got));
        EXPECT_TRUE(dos.osClose(handle));
        EXPECT_EQ(testing::StampTextOf(got), c.reads);
    }
}

enum class Target { kFile, kReadOnlyFile, kFolder, kMissingFile, kMissingFolder, kEmptyName };
// Who has the file open while it is deleted: a kernel-layer handle, a DOS services handle, or a
// Win32 handle that shares deletion.
enum class Holder { kNone, kObjectReading, kObjectWriting, kHandlerOpen, kSharingDelete };

struct DeleteCase {
    const char* label;
    Target target;
    Holder holder;
    RemoveResult answer;
    bool stays;  // the name is still there afterwards
    friend void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.label; }
};

class Win32DeleteTest : public Win32DosTest, public ::testing::WithParamInterface<DeleteCase> {};

// DeleteFileA's codes: missing file 2, missing folder 3, folder 5, read-only
// file 5, held file 32. On Linux only a handle of this module holds a file
// against deletion; on Windows so does any handle that does not share
// deleting.
const DeleteCase kDeleteCases[] = {
    {"File", Target::kFile, Holder::kNone, RemoveResult::kRemoved, false},
    {"MissingFile", Target::kMissingFile, Holder::kNone, RemoveResult::kNotFound, false},
    {"MissingFolder", Target::kMissingFolder, Holder::kNone, RemoveResult::kNotFound, false},
    {"EmptyName", Target::kEmptyName, Holder::kNone, RemoveResult::kNotFound, false},
    {"Folder", Target::kFolder, Holder::kNone, RemoveResult::kAccessDenied, true},
    {"ReadOnlyFile", Target::kReadOnlyFile, Holder::kNone, RemoveResult::kAccessDenied, true},
    {"HeldByReader", Target::kFile, Holder::kObjectReading, RemoveResult::kAccessDenied, true},
    {"HeldByWriter", Target::kFile, Holder::kObjectWriting, RemoveResult::kAccessDenied, true},
    {"HeldByHandler", Target::kFile, Holder::kHandlerOpen, RemoveResult::kAccessDenied, true},
    {"HeldSharingDelete", Target::kFile, Holder::kSharingDelete, RemoveResult::kRemoved, false},
};

// Prepares the target, then the holder, and only then deletes. The checks after the delete do not
// stop the test, so the holder is released whatever the answer was.
TEST_P(Win32DeleteTest, AnswersByCause) {
    const DeleteCase& c = GetParam();
    std::string name;
    switch (c.target) {
        case Target::kFile:
        case Target::kReadOnlyFile:
            name = dir.WriteFile("victim.bin", "abc");
            break;
        case Target::kFolder:
            name = dir.Path("folder");
            ASSERT_NE(::CreateDirectoryA(name.c_str(), nullptr), 0);
            break;
        case Target::kMissingFile:
            name = dir.Path("missing.bin");
            break;
        // The folder "missing" is never made, so the path already fails at its folder and not at
        // the file; both causes must answer kNotFound.
        case Target::kMissingFolder:
            name = dir.Path("missing\\victim.bin");
            break;
        case Target::kEmptyName:
            break;
    }
    // Lives until the end of the test, so the mark is in place for the delete and is not dropped
    // before the last check.
    std::optional<testing::ReadOnlyMark> mark;
    if (c.target == Target::kReadOnlyFile) {
        mark.emplace(name);
        ASSERT_TRUE(mark->set());
    }

    HFile object = kFileError;
    DosHandle handler = 0;
    // Set only by the open below, so the cleanup closes a DOS handle only in the case that opened
    // one.
    bool handlerOpen = false;
    std::optional<HeldFile> sharer;
    switch (c.holder) {
        case Holder::kNone:
            break;
        case Holder::kObjectReading:
        case Holder::kObjectWriting:
            object =
                k._lopen(name.c_str(),
                         c.holder == Holder::kObjectReading ? kReadDenyWrite : kReadWriteDenyWrite);
            ASSERT_NE(object, kFileError);
            break;
        case Holder::kHandlerOpen:
            handlerOpen = dos.osOpen(name.c_str(), DosAccess::kReadOnly, &handler);
            ASSERT_TRUE(handlerOpen);
            break;
        case Holder::kSharingDelete:
            // FILE_SHARE_DELETE is what sets this case apart from the other holders: with it
            // Windows accepts the delete while the handle is still open.
            sharer.emplace(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
            ASSERT_TRUE(sharer->held());
            break;
    }

    EXPECT_EQ(dos.osRemove(name.c_str()), c.answer);
    if (object != kFileError) {
        EXPECT_EQ(k._lclose(object), 0);
    }
    if (handlerOpen) {
        EXPECT_TRUE(dos.osClose(handler));
    }
    // Windows may keep the name of a deleted file until its last handle closes, so the holder has
    // to go before the name is looked up.
    sharer.reset();
    // Looks at the disk as well as the answer: a refused delete must leave the file or folder
    // there. The empty name has no attributes, so it counts as gone.
    EXPECT_EQ(::GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES, c.stays);
}

INSTANTIATE_TEST_SUITE_P(Causes, Win32DeleteTest, ::testing::ValuesIn(kDeleteCases), ByLabel());

TEST_F(Win32DosTest, NoNameIsNotFound) {
    // A null name must get the same answer as a missing file.
    EXPECT_EQ(dos.osRemove(nullptr), RemoveResult::kNotFound);
}

}  // namespace
}  // namespace ferrodex::dos
