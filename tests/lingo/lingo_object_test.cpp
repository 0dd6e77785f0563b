// The Lingo object through Call: creation, the gate, dispatch, openFile,
// closeFile and the position and size methods, on real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lingo/clingo.h"
#include "lingo/lingo_call.h"
#include "support/kernel_faults.h"
#include "support/lingo_test.h"

namespace ferrodex::lingo {
namespace {

using host::HostOp;
using host::Value;
using testing::IsInteger;
using testing::IsString;
using testing::IsSymbol;
using testing::IsVoid;
using testing::LingoObject;

// The gate's answer, compared in full. readBytes is the exception among the gated methods: it
// answers the symbol fileNotOpened instead of this text.
constexpr const char* kNotOpened = "Error: file has not been opened";

// Each test drives a method by its number through CallOn and checks both the answer and what is
// left on the object or on disk, since a refused call must leave both as they were.
class LingoObjectTest : public testing::LingoTest {
protected:
    // A file of `size` bytes opened through openFile.
    std::unique_ptr<LingoObject> OpenedOn(const std::string& fileName, int size,
                                          std::int32_t permissions = 2) {
        // Every byte is 'z', so a size of 5 gives "zzzzz", which a test can read back to see that
        // nothing was written. The size must not be negative: the cast would turn -1 into an
        // enormous length.
        return OpenWith(std::string(static_cast<std::size_t>(size), 'z'), permissions, fileName);
    }
};

TEST_F(LingoObjectTest, CreationSetsTheDefaults) {
    auto object = NewObject();
    EXPECT_EQ(object->createCode(), kMoaOk);
    EXPECT_EQ(object->object().limit64k, 1);
    EXPECT_EQ(object->object().byteOrder, 0);
    EXPECT_EQ(object->object().file.isOpen, 0);
    EXPECT_NE(object->object().valueApi, nullptr);
    EXPECT_NE(object->object().memApi, nullptr);
}

// The host need not clear the instance: creation writes every default.
TEST_F(LingoObjectTest, CreationSetsTheDefaultsOverLeftoverBytes) {
    // With these fills, a field that creation forgot to write would keep nonzero bytes, so isOpen
    // or byteOrder would not read 0. More than one fill is needed because a single one could
    // happen to match an expected value.
    for (int fill : {0x01, 0x80, 0xA5, 0xFF}) {
        SCOPED_TRACE(fill);
        // Built directly rather than through NewObject, so that the fill byte can be passed in.
        LingoObject object(host, static_cast<std::uint8_t>(fill));
        ASSERT_EQ(object.createCode(), kMoaOk);
        EXPECT_EQ(object.object().limit64k, 1);
        EXPECT_EQ(object.object().byteOrder, 0);
        EXPECT_EQ(object.object().file.isOpen, 0);
        // It behaves as a new object: no file, then Windows byte order.
        EXPECT_THAT(CallOn(object, kMethodCloseFile), IsString(kNotOpened));
        EXPECT_THAT(CallOn(object, kMethodOpenFile, {2, dir.Path("fill.bin")}), IsString("OK"));
        // Each pass opens the same fill.bin, and from the second pass on it holds the two bytes of
        // the pass before. Emptying it first means the final comparison sees just this pass's
        // write.
        EXPECT_THAT(CallOn(object, kMethodSetFileSize, {0}), IsString("OK"));
        EXPECT_THAT(CallOn(object, kMethodWriteShort, {0x1234}), IsString("OK"));
        EXPECT_THAT(CallOn(object, kMethodCloseFile), IsString("OK"));
        // Windows order puts the low byte first: 0x1234 is stored as 0x34, then 0x12. A leftover
        // big-endian flag would give the two bytes the other way round.
        EXPECT_EQ(dir.ReadFile("fill.bin"), "\x34\x12");
    }
}

TEST_F(LingoObjectTest, CreationFailsWithoutEitherHostInterfaceAndHoldsNothing) {
    // One interface is refused per pass. Whichever one creation did obtain must be released again,
    // so both reference counts have to be back at 0 after the failure.
    for (HostOp op : {HostOp::kQueryValueApi, HostOp::kQueryMemoryApi}) {
        SCOPED_TRACE(static_cast<int>(op));
        host.Fail(op);
        auto object = NewObject();
        EXPECT_EQ(object->createCode(), ErrNoInterface);
        EXPECT_EQ(host.ValueApiRefs(), 0);
        EXPECT_EQ(host.MemoryApiRefs(), 0);
        // Without this the fault from the first pass would carry into the second, which would then
        // no longer test one refusal alone.
        host.ClearFaults();
    }
}

TEST_F(LingoObjectTest, CreationWithoutACallbackFails) {
    // The instance is taken raw from the host because the callback has to be nulled after
    // allocation but before MoaCreate_CLingo runs.
    InstanceHeader* instance = host.NewInstance(sizeof(CLingo));
    auto* object = reinterpret_cast<CLingo*>(instance);
    object->header.hostCallback = nullptr;
    EXPECT_EQ(MoaCreate_CLingo(object), ErrNoInterface);
    // The test allocated this instance itself, so it must also hand it back; no LingoObject owns
    // it.
    host.FreeInstance(instance);
}

TEST_F(LingoObjectTest, GatedMethodsAnswerFileNotOpenedWithoutAFile) {
    auto object = NewObject();
    // The list includes numbers such as 33 and -1, which set no result on an object with a file
    // open. Here they get the gate's answer, so the gate comes before the lookup of the method.
    // The last entry is the lowest 32-bit integer, written as a subtraction because 2147483648
    // does not fit an int literal.
    for (std::int32_t method : {2,  3,  4,  5,  7,  8,  9,  10, 13,   14, 15,
                                16, 20, 22, 25, 26, 27, 33, 34, 1000, -1, -2147483647 - 1}) {
        SCOPED_TRACE(method);
        EXPECT_THAT(CallOn(*object, method, {}), IsString(kNotOpened));
        // A refusal is an ordinary answer to the script; the call itself still reports success to
        // the host.
        EXPECT_EQ(host.LastCallCode(), kMoaOk);
    }
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {10}), IsSymbol("fileNotOpened"));
    // The gate answered before any handler could change the state.
    EXPECT_EQ(object->object().byteOrder, 0);
    EXPECT_EQ(object->object().limit64k, 1);
}

TEST_F(LingoObjectTest, NewAndNumbersBeyondTheTableSetNoResult) {
    // The file must be open, or the gate would answer these numbers before dispatch is reached.
    auto object = OpenedOn("a.bin", 3);
    EXPECT_THAT(CallOn(*object, kMethodNew, {}), IsVoid());
    EXPECT_THAT(CallOn(*object, 33, {}), IsVoid());
    EXPECT_THAT(CallOn(*object, 500, {}), IsVoid());
    EXPECT_THAT(CallOn(*object, -1, {}), IsVoid());
    EXPECT_EQ(host.LastCallCode(), kMoaOk);
}

TEST_F(LingoObjectTest, OpenFileChecksTheNameFirstThenThePermissions) {
    auto object = NewObject();
    const std::string existing = dir.WriteFile("e.bin", "abc");
    const std::string nameMessage =
        "Error: fileName is not a string, or is too large (256 characters maximum)";
    // Both arguments are Value rather than integer and string, so a row can pass the wrong type
    // for either.
    struct Case {
        const char* label;
        Value permissions;
        Value fileName;
        std::string answer;
    };
    // The "void name" row has both arguments wrong and expects the name message, which fixes the
    // order of the checks. 256 characters is one too many for a 256-byte buffer that also needs a
    // terminator. In the zero-byte row, the part before the zero is the path of an existing file,
    // so a name cut short there would open it and answer OK. Permissions of 2.0 are refused
    // although the number is whole.
    const Case cases[] = {
        {"integer name", 2, 42, nameMessage},
        {"void name", host::Void{}, host::Void{}, nameMessage},
        {"symbol name", 2, host::Symbol{"data"}, nameMessage},
        {"float name", 2, 1.5, nameMessage},
        {"256-character name", 2, std::string(256, 'a'), nameMessage},
        {"name with a zero byte", 2, existing + std::string(1, '\0') + "x", nameMessage},
        {"float permissions", 2.0, existing, "Error: couldn't access permissions"},
        {"string permissions", std::string("2"), existing, "Error: couldn't access permissions"},
        {"permissions 0", 0, existing,
         "Error: permissions must be 1 (read only) or 2 (read/write)"},
        {"permissions 3", 3, existing,
         "Error: permissions must be 1 (read only) or 2 (read/write)"},
        {"missing read-only", 1, dir.Path("missing.bin"), "Error: couldn't create or open file"},
        {"empty name", 2, std::string(), "Error: couldn't create or open file"},
        {"a folder", 2, dir.Path("."), "Error: couldn't create or open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THAT(CallOn(*object, kMethodOpenFile, {c.permissions, c.fileName}),
                    IsString(c.answer));
        // One object serves all the rows, so a refused open that left it marked open would also
        // spoil the later rows that get past the argument checks.
        EXPECT_EQ(object->object().file.isOpen, 0);
    }
    // A read-only open must not create the file it fails to find.
    EXPECT_FALSE(dir.Exists("missing.bin"));
    EXPECT_EQ(dir.ReadFile("e.bin"), "abc");
}

TEST_F(LingoObjectTest, A255CharacterNameIsAccepted) {
    auto object = NewObject();
    // Longest name that fits the 256-byte buffer: relative to a folder we
    // enter, so the path stays within the file system's name limit.
    const std::string name(255, 'n');
    // The working directory belongs to the whole process, so it is saved here and put back below
    // for the tests that follow.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path(""));
    // EXPECT rather than ASSERT matters here: an ASSERT that failed would return from the test
    // before the working directory is restored.
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {2, name}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(dir.Exists(name));
}

TEST_F(LingoObjectTest, OpenFileIgnoresTheMacintoshCreatorAndType) {
    auto object = NewObject();
    // The third and fourth arguments are an integer and a symbol, and neither their presence nor
    // their type changes the answer.
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {2, dir.Path("m.bin"), 99, host::Symbol{"x"}}),
                IsString("OK"));
    EXPECT_TRUE(dir.Exists("m.bin"));
}

TEST_F(LingoObjectTest, OpenFileOnAnOpenObjectKeepsTheOpenFile) {
    auto object = OpenedOn("first.bin", 7);
    // The two files differ in size, 2 bytes against 7, so the size query below tells which one the
    // object holds.
    dir.WriteFile("second.bin", "12");
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {2, dir.Path("second.bin")}),
                IsString("Error: file already open"));
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(7));
}

// On an object that holds a file, openFile still answers a bad name or bad
// permissions first, and only then that a file is open; the file held, and
// its read-only mode, stay as they were.
TEST_F(LingoObjectTest, OpenFileOnAnOpenObjectChecksItsArgumentsFirst) {
    // Opened read-only, so that a refused openFile asking for read/write would show if it changed
    // the mode: setFileSize would then answer OK and shrink the file.
    auto object = OpenedOn("held.bin", 7, 1);
    const std::string other = dir.WriteFile("other.bin", "12");
    const std::string missing = dir.Path("missing.bin");
    struct Case {
        const char* label;
        Value permissions;
        Value fileName;
        std::string answer;
    };
    // The object is open in every row, so the first four rows each have two reasons to be refused
    // and must name the argument. The last row would create missing.bin if the open were tried
    // before the check for an open file.
    const Case cases[] = {
        {"integer name", 2, 42,
         "Error: fileName is not a string, or is too large (256 characters maximum)"},
        {"float permissions", 1.5, other, "Error: couldn't access permissions"},
        {"permissions 0", 0, other, "Error: permissions must be 1 (read only) or 2 (read/write)"},
        {"permissions 3", 3, missing, "Error: permissions must be 1 (read only) or 2 (read/write)"},
        {"read-only", 1, other, "Error: file already open"},
        {"read/write", 2, other, "Error: file already open"},
        {"read/write, missing", 2, missing, "Error: file already open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THAT(CallOn(*object, kMethodOpenFile, {c.permissions, c.fileName}),
                    IsString(c.answer));
        EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(7));
        EXPECT_THAT(CallOn(*object, kMethodSetFileSize, {1}),
                    IsString("Error: file is not open for writing"));
    }
    EXPECT_FALSE(dir.Exists("missing.bin"));
    EXPECT_EQ(dir.ReadFile("other.bin"), "12");
}

TEST_F(LingoObjectTest, ReadWriteOpenCreatesAndKeepsContents) {
    auto object = NewObject();
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {2, dir.Path("made.bin")}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(0));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    EXPECT_TRUE(dir.Exists("made.bin"));

    // The second half reuses the object after its close, this time on a file that has contents: a
    // read/write open must start at position 0 and must not cut the file.
    dir.WriteFile("kept.bin", "contents");
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {2, dir.Path("kept.bin")}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodGetFilePosition), IsInteger(0));
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(8));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    EXPECT_EQ(dir.ReadFile("kept.bin"), "contents");
}

TEST_F(LingoObjectTest, CloseFileClosesAndTheGateAnswersTheSecondClose) {
    auto object = OpenedOn("c.bin", 1);
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    EXPECT_EQ(object->object().file.isOpen, 0);
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString(kNotOpened));
    // The gate covers the other methods after a close too, so a stale size is never answered.
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsString(kNotOpened));
    // And it opens again.
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {1, dir.Path("c.bin")}), IsString("OK"));
}

TEST_F(LingoObjectTest, PositionMethods) {
    auto object = OpenedOn("p.bin", 100);
    // `after` is the position expected once the call has returned; for a refused call it is the
    // position set by an earlier row.
    struct Case {
        Value position;
        std::string answer;
        std::int32_t after;
    };
    // The rows depend on their order, as they share one object. The file has 100 bytes, so 100,
    // just past the last byte, is a valid position and 101 is not. The 50 set by the fourth row
    // must survive the three wrong types after it, 1.0 included.
    const Case cases[] = {
        {100, "OK", 100},
        {101, "Error: position larger than file size", 100},
        {-1, "Error: negative file position", 100},
        {50, "OK", 50},
        {1.0, "Error: newPosition not an integer", 50},
        {std::string("3"), "Error: newPosition not an integer", 50},
        {host::Void{}, "Error: newPosition not an integer", 50},
        {0, "OK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(host::Describe(c.position));
        EXPECT_THAT(CallOn(*object, kMethodSetFilePosition, {c.position}), IsString(c.answer));
        EXPECT_THAT(CallOn(*object, kMethodGetFilePosition), IsInteger(c.after));
    }
}

TEST_F(LingoObjectTest, SizeMethods) {
    auto object = OpenedOn("s.bin", 100);
    EXPECT_THAT(CallOn(*object, kMethodSetFilePosition, {70}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodSetFileSize, {40}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(40));
    // The position was 70, beyond the new end, so shrinking to 40 pulls it back to 40.
    EXPECT_THAT(CallOn(*object, kMethodGetFilePosition), IsInteger(40));
    EXPECT_THAT(CallOn(*object, kMethodSetFileSize, {200}), IsString("OK"));
    // Growing the file leaves the position where it was; it does not return to 70 or move to the
    // new end.
    EXPECT_THAT(CallOn(*object, kMethodGetFilePosition), IsInteger(40));
    EXPECT_THAT(CallOn(*object, kMethodSetFileSize, {-1}), IsString("Error: negative file size"));
    EXPECT_THAT(CallOn(*object, kMethodSetFileSize, {2.5}),
                IsString("Error: newSize not an integer"));
    // Both refused sizes, -1 and 2.5, left the 200 in place.
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(200));
    EXPECT_THAT(CallOn(*object, kMethodSetFileSize, {0}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodGetFilePosition), IsInteger(0));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    // Read from the file system after the close, so the result does not rest on the object's own
    // account of the size.
    EXPECT_EQ(std::filesystem::file_size(dir.Path("s.bin")), 0u);
}

TEST_F(LingoObjectTest, SetFileSizeOnAReadOnlyFileRefusesBeforeLookingAtTheArgument) {
    auto object = OpenedOn("r.bin", 10, 1);
    // One valid size and two wrong types all get the same answer, so the write check comes before
    // the type check. On a writable file a wrong type is answered with "newSize not an integer".
    for (const Value& size : {Value{5}, Value{host::Symbol{"x"}}, Value{host::Void{}}}) {
        SCOPED_TRACE(host::Describe(size));
        EXPECT_THAT(CallOn(*object, kMethodSetFileSize, {size}),
                    IsString("Error: file is not open for writing"));
    }
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(10));
}

TEST_F(LingoObjectTest, TwoObjectsHoldTwoFilesAndCloseIndependently) {
    auto first = OpenedOn("one.bin", 11);
    auto second = OpenedOn("two.bin", 22);
    EXPECT_THAT(CallOn(*first, kMethodGetFileSize), IsInteger(11));
    EXPECT_THAT(CallOn(*second, kMethodGetFileSize), IsInteger(22));
    EXPECT_THAT(CallOn(*first, kMethodCloseFile), IsString("OK"));
    EXPECT_THAT(CallOn(*second, kMethodGetFileSize), IsInteger(22));
    EXPECT_THAT(CallOn(*first, kMethodGetFileSize), IsString(kNotOpened));
}

TEST_F(LingoObjectTest, AFileHeldForWritingByOneObjectIsRefusedToAnother) {
    auto writer = OpenedOn("held.bin", 5);
    auto other = NewObject();
    // Even a read-only open is refused while another object holds the file read/write. Sharing
    // needs both sides to be read-only.
    for (std::int32_t permissions : {1, 2}) {
        EXPECT_THAT(CallOn(*other, kMethodOpenFile, {permissions, dir.Path("held.bin")}),
                    IsString("Error: couldn't create or open file"));
    }
    EXPECT_THAT(CallOn(*writer, kMethodGetFileSize), IsInteger(5));
    EXPECT_EQ(dir.ReadFile("held.bin"), "zzzzz");
}

TEST_F(LingoObjectTest, ReadOnlyOpensOfOneFileCoexist) {
    // Permissions of 1 are essential here: with the helper's default of 2 the second open would be
    // refused.
    auto first = OpenedOn("shared.bin", 4, 1);
    auto second = NewObject();
    EXPECT_THAT(CallOn(*second, kMethodOpenFile, {1, dir.Path("shared.bin")}), IsString("OK"));
    EXPECT_THAT(CallOn(*second, kMethodGetFileSize), IsInteger(4));
}

TEST_F(LingoObjectTest, DestroyingAnObjectWithAnOpenFileClosesIt) {
    auto object = OpenedOn("d.bin", 3);
    // No closeFile comes first, so releasing the file is left to the object's destruction.
    object.reset();
    // The exclusive hold is gone: another object may open it for writing.
    auto other = NewObject();
    EXPECT_THAT(CallOn(*other, kMethodOpenFile, {2, dir.Path("d.bin")}), IsString("OK"));
}

TEST_F(LingoObjectTest, FileLayerFailuresReachTheScriptAsTheirMessages) {
    auto object = OpenedOn("f.bin", 10);
    {
        // The faults are confined to this block, so the check after it runs without them.
        testing::KernelFaults faults;
        faults.Fail(testing::KernelCall::kSeek, 0, 1);
        EXPECT_THAT(CallOn(*object, kMethodGetFilePosition),
                    IsString("Error: couldn't get file position"));
        // This fault is on a seek as well, but the script gets the message of the method it
        // called, not one for the kernel call that failed.
        faults.Fail(testing::KernelCall::kSeek, 1, 1);
        EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsString("Error: trouble checking size"));
        faults.Fail(testing::KernelCall::kClose, 0, 1);
        EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("Error: couldn't close file"));
    }
    // Closed all the same.
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsString(kNotOpened));
}

TEST_F(LingoObjectTest, AFailedAnswerIsIgnoredAndCallStillSucceeds) {
    auto object = NewObject();
    // No file is open, so the gate wants to answer with a string. When the host cannot make one
    // the result stays void, and the call still reports success.
    host.Fail(HostOp::kMakeString);
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsVoid());
    EXPECT_EQ(host.LastCallCode(), kMoaOk);
    // The gate answers readBytes with a symbol, which depends on other host operations than a
    // string does, so each of these is failed in turn.
    host.Fail(HostOp::kStringToSymbol);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {1}), IsVoid());
    host.Fail(HostOp::kMakeSymbol);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {1}), IsVoid());
    EXPECT_EQ(host.LastCallCode(), kMoaOk);
}

}  // namespace
}  // namespace ferrodex::lingo
