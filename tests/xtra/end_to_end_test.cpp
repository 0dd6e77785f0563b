// The loaded module driven as a script drives it: every method by its name
// from the published table, on real files, and bad input and host faults
// that must come back as answers without leaks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <climits>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "support/hex_text.h"
#include "support/temp_dir.h"

namespace ferrodex::host {
namespace {

using testing::FromHex;
using ::testing::IsEmpty;
using testing::ToHex;

// Loads the built module into a StrictHost and sends scripted calls through it to a real file in a
// temporary folder. EndToEnd supplies the path every test takes: Call looks the name up, puts in
// the file's path, calls the module and asks the host for violations. The table-driven suites add
// their cases to that fixture, for normal answers, number formats, bad arguments and failing host
// operations. A file is written before an object opens it, faults are set only after the object is
// ready and cleared before the next call, and the module is let go before the host's final check.
constexpr const char* kModule = FERRODEX_MODULE_PATH;

// Stands for the test file's path in an argument list.
const Value kPath = Symbol{"<path>"};

// The local date and time of a file's last write, as the stamp text shows it.
std::string LocalStamp(const std::string& path) {
    // The word `struct` is needed, because a function of the same name hides the type.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // No stamp has this form, so a missing file fails the comparison with a readable text
        // instead of a made-up date.
        return "<no file>";
    }
    std::tm local{};
#ifdef _WIN32
    // Windows takes the result first and the time second, the reverse of localtime_r below.
    localtime_s(&local, &info.st_mtime);
#else
    localtime_r(&info.st_mtime, &local);
#endif
    // The stamp has 19 characters and a terminator, so 32 leaves room to spare.
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

// Takes the calendar's own numbers and shifts them to what tm expects: 2001 and month 2 become
// tm_year 101 and tm_mon 1.
void SetLocalStamp(const std::string& path, int year, int month, int day, int hour, int minute,
                   int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Leaves it to mktime to find out whether daylight saving time applied on that date. A fixed 0
    // could move the stamp by an hour in some time zones.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    // Sets the access time and the modification time to the same moment.
    utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Declared ahead because the fixture's Prepare takes a reference to it, while its definition
// further down comes after the fixture.
struct MethodCase;

// The base of every suite here. GoogleTest makes a new fixture for each test, so each case has its
// own host, loaded module and folder, and nothing carries over.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        xtra = LoadedXtra::Load(kModule, host, error);
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use `xtra`
        // without checking it.
        ASSERT_NE(xtra, nullptr) << error;
        path = dir.Path("data.bin");
    }
    void TearDown() override {
        // Several tests end without dropping their objects, so the module has to go before Finish
        // looks for whatever is still held.
        xtra.reset();
        EXPECT_THAT(host.Finish(), IsEmpty());
    }

    // One call by the method's published name; every call must leave the
    // host's books balanced.
    Value Call(std::uint32_t object, const std::string& name, std::vector<Value> args = {}) {
        // Looked up by name on every call, so the tests depend on the published table and not on
        // fixed numbers.
        const MethodInfo* method = xtra->FindMethod(name);
        if (method == nullptr) {
            // ASSERT macros return nothing and cannot be used in a function with a result, so the
            // failure is recorded and void is answered.
            ADD_FAILURE() << "no method " << name << " in the published table";
            return Void{};
        }
        // The case tables are built without a fixture and cannot know the temporary folder, so the
        // marker is replaced here. `args` is a copy, and the case itself keeps its marker.
        for (Value& arg : args) {
            if (arg == kPath) {
                arg = path;
            }
        }
        // For a global handler the object number is not passed on, which is why tests may give 0
        // for it.
        const Value answer = method->isGlobal ? xtra->CallGlobal(method->number, args)
                                              : xtra->CallMethod(object, method->number, args);
        // Checked after each call, so that a violation is reported with the method that caused it
        // and not at the end of the test.
        EXPECT_THAT(host.TakeViolations(), IsEmpty()) << "after " << name;
        return answer;
    }

    std::uint32_t NewObject() {
        std::string error;
        const std::uint32_t id = xtra->NewObject(error);
        // An ID of 0 means that no object was made. The test goes on after this failure, with the
        // loader's reason in its output.
        EXPECT_GT(id, 0u) << error;
        return id;
    }

    // An object with `path` open for reading and writing, holding `bytes`.
    std::uint32_t OpenWith(const std::string& bytes) {
        // Replaces any earlier content and comes before the open. An object that still has this
        // file open must be closed first.
        dir.WriteFile("data.bin", bytes);
        const std::uint32_t id = NewObject();
        EXPECT_EQ(Call(id, "openFile", {2, kPath}), Value(std::string("OK")));
        return id;
    }

    // The case's object, with its file made, stamped and opened as the case
    // says.
    std::uint32_t Prepare(const MethodCase& c);

    // Declared before `xtra`, so it is destroyed after it and is still there while the module is
    // being released.
    StrictHost host{HostChecks::kFull};
    std::unique_ptr<LoadedXtra> xtra;
    ferrodex::testing::TempDir dir;
    std::string path;
};

// ---------------------------------------------------------------- every method

struct MethodCase {
    friend void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    // EveryMethod compares this with the number found by name, so a method inserted in the middle
    // of the table shifts the ones after it and fails.
    std::int32_t number;  // where the published table must put it
    bool open;            // the object's file is open before the call
    const char* content;  // the file's bytes before the call, in hex
    std::vector<Value> args;
    Value answer;
    // Checked afterwards when given.
    std::optional<std::string> contentAfter = std::nullopt;
    // Read back through getFilePosition, so it makes sense only for a case whose file is open
    // after the call.
    std::optional<std::int32_t> positionAfter = std::nullopt;
    // The file's last write time, read from the system and not through the module's own handlers.
    std::optional<std::string> stampAfter = std::nullopt;
    // Proved by getFileSize answering that no file is open.
    bool closedAfter = false;
    bool goneAfter = false;
};

// Goes through std::string, the type that text answers are held in.
Value Text(const char* text) {
    return std::string(text);
}
Value Int(std::int32_t number) {
    return number;
}

// The odd second is deliberate: 57 must come back as 56, which shows the two-second step.
const std::string kStampSet = "2000/06/15 12:34:57";
const std::string kStampRead = "2000/06/15 12:34:56";  // two-second resolution
// The text of the time Prepare sets. Its even second survives the two-second step unchanged.
const std::string kStampBefore = "2001/02/03 04:05:06";

// One case for each number from 0 to 32. Multi-byte values show the default Windows order: 4660 is
// 0x1234 and is stored as 34 12, and 305419896 is 0x12345678 and is stored as 78 56 34 12. Bytes
// 00 00 00 80 read as unsigned make 2147483648, too large for a signed 32-bit integer, so the
// answer is a float.
std::vector<MethodCase> MethodCases() {
    const Value ok = Text("OK");
    // The byte strings are given an explicit length of 3 because they contain a zero byte, at
    // which a plain literal would end. The last five cases name the file by path and run with no
    // file open in the object.
    return {
        {"new", 0, false, "", {}, Void{}},
        {"openFile", 1, false, "0102", {2, kPath}, ok, "0102", 0},
        {"getFileSize", 2, true, "0102030405", {}, Int(5)},
        {"setFileSize", 3, true, "0102030405", {2}, ok, "0102", 0},
        {"getFilePosition", 4, true, "0102", {}, Int(0)},
        {"setFilePosition", 5, true, "01020304", {3}, ok, "01020304", 3},
        {"readBytes", 6, true, "6100626364", {3}, std::string("a\0b", 3), std::nullopt, 3},
        {"writeBytes", 7, true, "", {std::string("x\0y", 3)}, ok, "780079", 3},
        {"relax64kLimit", 8, true, "", {}, ok},
        {"enforce64kLimit", 9, true, "", {}, ok},
        {"writeChar", 10, true, "", {-1}, ok, "FF", 1},
        {"readSignedChar", 11, true, "FF", {}, Int(-1), std::nullopt, 1},
        {"readUnsignedChar", 12, true, "FF", {}, Int(255), std::nullopt, 1},
        {"usePlatformByteOrder", 13, true, "", {}, ok},
        {"useMacByteOrder", 14, true, "", {}, ok},
        {"useWinByteOrder", 15, true, "", {}, ok},
        {"writeShort", 16, true, "", {4660}, ok, "3412", 2},
        {"readSignedShort", 17, true, "FEFF", {}, Int(-2), std::nullopt, 2},
        {"readUnsignedShort", 18, true, "FEFF", {}, Int(65534), std::nullopt, 2},
        {"writeSignedLong", 19, true, "", {305419896}, ok, "78563412", 4},
        {"writeUnsignedLong", 20, true, "", {4294967295.0}, ok, "FFFFFFFF", 4},
        {"readSignedLong", 21, true, "78563412", {}, Int(305419896), std::nullopt, 4},
        {"readUnsignedLong", 22, true, "00000080", {}, Value(2147483648.0), std::nullopt, 4},
        {"writeFloat", 23, true, "", {1.0}, ok, "000000000000F03F", 8},
        {"readFloat", 24, true, "000000000000F03F", {}, Value(1.0), std::nullopt, 8},
        {"writeFloat32", 25, true, "", {1.0}, ok, "0000803F", 4},
        {"readFloat32", 26, true, "0000803F", {}, Value(1.0), std::nullopt, 4},
        {"closeFile", 27, true, "01", {}, ok, "01", std::nullopt, std::nullopt, true},
        {"frdxGetFileCreationTime", 28, false, "01", {kPath}, Text(kStampBefore.c_str())},
        {"frdxSetFileCreationTime",
         29,
         false,
         "01",
         {kPath, Text(kStampSet.c_str())},
         ok,
         "01",
         std::nullopt,
         kStampRead},
        {"frdxGetFileModificationTime", 30, false, "01", {kPath}, Text(kStampBefore.c_str())},
        {"frdxSetFileModificationTime",
         31,
         false,
         "01",
         {kPath, Text(kStampSet.c_str())},
         ok,
         "01",
         std::nullopt,
         kStampRead},
        {"frdxDeleteFile",
         32,
         false,
         "01",
         {kPath},
         ok,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         false,
         true},
    };
}

// Makes the file for cases that do not open it too, since the global handlers reach it by its
// path. It also restores content, stamp and existence when cases run one after another in the same
// folder.
std::uint32_t EndToEnd::Prepare(const MethodCase& c) {
    // Stamped before it is opened: on Windows the object's open keeps
    // others from writing the file, its times included.
    dir.WriteFile("data.bin", FromHex(c.content));
    // Must stay in step with kStampBefore, which the two stamp-reading cases expect.
    SetLocalStamp(path, 2001, 2, 3, 4, 5, 6);
    const std::uint32_t object = NewObject();
    if (c.open) {
        EXPECT_EQ(Call(object, "openFile", {2, kPath}), Value(std::string("OK")));
    }
    return object;
}

// Takes the parameter through WithParamInterface, because EndToEnd already derives from Test and
// TestWithParam would bring in a second Test base.
class EveryMethod : public EndToEnd, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(EveryMethod, ReachedByItsNameGivesItsAnswer) {
    const MethodCase& c = GetParam();
    const MethodInfo* method = xtra->FindMethod(c.name);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->number, c.number);
    const std::uint32_t object = Prepare(c);
    EXPECT_EQ(Describe(Call(object, c.name, c.args)), Describe(c.answer));
    if (c.contentAfter) {
        // The object may still have the file open at this point, so the bytes must have reached
        // the file without waiting for a close.
        EXPECT_EQ(ToHex(dir.ReadFile("data.bin")), *c.contentAfter);
    }
    if (c.positionAfter) {
        // Asked after the content check, and only in cases that leave the file open.
        EXPECT_EQ(Call(object, "getFilePosition"), Value(*c.positionAfter));
    }
    if (c.stampAfter) {
        EXPECT_EQ(LocalStamp(path), *c.stampAfter);
    }
    if (c.closedAfter) {
        EXPECT_EQ(Call(object, "getFileSize"), Text("Error: file has not been opened"));
    }
    if (c.goneAfter) {
        EXPECT_FALSE(dir.Exists("data.bin"));
    }
    // Dropping goes past Call and its check, so the violations are asked for once more afterwards.
    xtra->DropObject(object);
    EXPECT_THAT(host.TakeViolations(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, ::testing::ValuesIn(MethodCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- numbers

struct NumberCase {
    friend void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    const char* order;  // the byte-order method called first
    const char* write;
    Value value;
    const char* bytes;  // what Python's struct module packs for it
    const char* read;
    Value answer;
};

// The included text supplies the initialisers, so its entries must follow the order of
// NumberCase's fields.
const NumberCase kNumberCases[] = {
#include "number_vectors.inc"
};

class NumberRoundTrip : public EndToEnd, public ::testing::WithParamInterface<NumberCase> {};

// Checks the bytes in the file between writing and reading, so two mistakes that cancel each other
// out, such as swapping the order both ways, are still noticed.
TEST_P(NumberRoundTrip, WritesStructsBytesAndReadsThemBack) {
    const NumberCase& c = GetParam();
    const std::uint32_t object = OpenWith("");
    EXPECT_EQ(Call(object, c.order), Text("OK"));
    EXPECT_EQ(Call(object, c.write, {c.value}), Text("OK"));
    EXPECT_EQ(ToHex(dir.ReadFile("data.bin")), c.bytes);
    // The write left the position behind the number, so it has to go back to the start before the
    // read.
    EXPECT_EQ(Call(object, "setFilePosition", {0}), Text("OK"));
    EXPECT_EQ(Describe(Call(object, c.read)), Describe(c.answer));
    // Two hex digits stand for one byte, so the expected position is half the text's length:
    // "3412" gives 4 / 2 = 2.
    EXPECT_EQ(Call(object, "getFilePosition"),
              Value(static_cast<std::int32_t>(std::string(c.bytes).size() / 2)));
}

INSTANTIATE_TEST_SUITE_P(Vectors, NumberRoundTrip, ::testing::ValuesIn(kNumberCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The order is chosen before the file is closed and opened again, and is not set a second time.
// 4660 is 0x1234, so Mac order must store 12 34.
TEST_F(EndToEnd, ByteOrderBelongsToTheObjectAndOutlivesItsFile) {
    const std::uint32_t mac = OpenWith("");
    EXPECT_EQ(Call(mac, "useMacByteOrder"), Text("OK"));
    EXPECT_EQ(Call(mac, "closeFile"), Text("OK"));
    EXPECT_EQ(Call(mac, "openFile", {2, kPath}), Text("OK"));
    EXPECT_EQ(Call(mac, "writeShort", {4660}), Text("OK"));
    // Closed here because the second OpenWith writes the same file anew.
    EXPECT_EQ(Call(mac, "closeFile"), Text("OK"));
    EXPECT_EQ(ToHex(dir.ReadFile("data.bin")), "1234");
    // A second object starts in Windows order.
    const std::uint32_t win = OpenWith("");
    EXPECT_EQ(Call(win, "writeShort", {4660}), Text("OK"));
    EXPECT_EQ(ToHex(dir.ReadFile("data.bin")), "3412");
}

// Closing or failing on one object must not affect the file of the other.
TEST_F(EndToEnd, TwoObjectsHoldTwoFiles) {
    const std::string other = dir.WriteFile("other.bin", "zz");
    const std::uint32_t first = OpenWith("abc");
    const std::uint32_t second = NewObject();
    // Opened with permission 1, read only, so that the write attempted below is refused.
    EXPECT_EQ(Call(second, "openFile", {1, other}), Text("OK"));
    EXPECT_EQ(Call(first, "closeFile"), Text("OK"));
    EXPECT_EQ(Call(second, "getFileSize"), Int(2));
    EXPECT_EQ(Call(second, "writeBytes", {std::string("q")}),
              Text("Error: file not opened for writing"));
    EXPECT_EQ(Call(first, "getFileSize"), Text("Error: file has not been opened"));
    // Dropping an object with its file still open closes the file.
    xtra->DropObject(second);
    // Read/write access to the file that the dropped object had open.
    EXPECT_EQ(Call(first, "openFile", {2, other}), Text("OK"));
    EXPECT_EQ(Call(first, "writeBytes", {std::string("q")}), Text("OK"));
    // The new open starts at position 0, so "q" replaces the first byte of "zz" and leaves the
    // second.
    EXPECT_EQ(dir.ReadFile("other.bin"), "qz");
}

// Creation and modification handlers work on one and the same stamp, so a time set through either
// is read through both, with second 57 stored as 56.
TEST_F(EndToEnd, StampSetThroughOneHandlerIsReadThroughAll) {
    dir.WriteFile("data.bin", "x");
    EXPECT_EQ(Call(0, "frdxSetFileCreationTime", {kPath, Text("2000/06/15 12:34:57")}), Text("OK"));
    EXPECT_EQ(Call(0, "frdxGetFileModificationTime", {kPath}), Text("2000/06/15 12:34:56"));
    EXPECT_EQ(Call(0, "frdxGetFileCreationTime", {kPath}), Text("2000/06/15 12:34:56"));
    // The year 2150 lies outside 1980 to 2099. The read that follows shows that the refused call
    // left the earlier stamp in place.
    EXPECT_EQ(Call(0, "frdxSetFileModificationTime", {kPath, Text("2150/01/01 00:00:00")}),
              Text("Error: year must be 1980-2099 on Windows"));
    EXPECT_EQ(Call(0, "frdxGetFileCreationTime", {kPath}), Text("2000/06/15 12:34:56"));
}

TEST_F(EndToEnd, GlobalHandlersLeaveAnObjectsOpenFileAlone) {
    const std::uint32_t object = OpenWith("0123456789");
    EXPECT_EQ(Call(object, "useMacByteOrder"), Text("OK"));
    EXPECT_EQ(Call(object, "setFilePosition", {4}), Text("OK"));
    // The object holds the file read/write: the handler's own open is refused.
    EXPECT_EQ(Call(0, "frdxSetFileModificationTime", {kPath, Text("1999/01/31 10:00:00")}),
              Text("Error: couldn't open file for read/write"));
    EXPECT_EQ(Call(object, "getFilePosition"), Int(4));
    // Bytes 4 and 5 hold the characters "4" and "5", 0x34 and 0x35. Mac order gives 0x3435 where
    // Windows order would give 0x3534, so this one read confirms both the position and the byte
    // order.
    EXPECT_EQ(Call(object, "readUnsignedShort"), Int(0x3435));
}

// ---------------------------------------------------------------- bad input

TEST_F(EndToEnd, NumbersOutsideTheTableSetNoResultOrMeetTheGate) {
    // Never opened, so every number sent to it is stopped by the check for an open file. The other
    // object passes that check and shows what lies behind it.
    const std::uint32_t closed = NewObject();
    const std::uint32_t open = OpenWith("abc");
    // The table ends at 32, so 33 is the first number past it. The negative and extreme values
    // would show a lookup that tests only one bound.
    for (std::int32_t number : {33, 34, 1000, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(xtra->CallMethod(closed, number, {}), Text("Error: file has not been opened"));
        EXPECT_EQ(xtra->CallMethod(open, number, {Int(1), Text("x")}), Value(Void{}));
        // A global call has no object with an open file, so it gets the same refusal as the closed
        // object.
        EXPECT_EQ(xtra->CallGlobal(number, {}), Text("Error: file has not been opened"));
        EXPECT_THAT(host.TakeViolations(), IsEmpty());
    }
    EXPECT_EQ(dir.ReadFile("data.bin"), "abc");
    EXPECT_EQ(Call(open, "getFilePosition"), Int(0));
}

// One call that must be refused. `open` selects whether the object has a three-byte file open when
// the bad argument arrives.
struct BadArgCase {
    friend void PrintTo(const BadArgCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    const char* method;
    bool open;
    std::vector<Value> args;
    Value answer;
};

// Several cases sit just past a limit: position 4 and a read of 4 bytes against a file of 3, 64001
// against 64000, 65536 against 65535, and a stamp of 20 characters where 19 are right. readBytes
// reports its refusals as symbols, the other methods as text beginning with "Error: ".
std::vector<BadArgCase> BadArgCases() {
    return {
        {"OpenNoArgs",
         "openFile",
         false,
         {},
         Text("Error: fileName is not a string, or is too large (256 characters maximum)")},
        {"OpenNameNotString",
         "openFile",
         false,
         {2, 5},
         Text("Error: fileName is not a string, or is too large (256 characters maximum)")},
        {"OpenNameTooLong",
         "openFile",
         false,
         {2, std::string(256, 'n')},
         Text("Error: fileName is not a string, or is too large (256 characters maximum)")},
        {"OpenPermissionsNotInteger",
         "openFile",
         false,
         {Text("rw"), kPath},
         Text("Error: couldn't access permissions")},
        {"OpenPermissionsThree",
         "openFile",
         false,
         {3, kPath},
         Text("Error: permissions must be 1 (read only) or 2 (read/write)")},
        {"PositionMissing", "setFilePosition", true, {}, Text("Error: newPosition not an integer")},
        {"PositionPastEnd",
         "setFilePosition",
         true,
         {4},
         Text("Error: position larger than file size")},
        {"SizeNotInteger", "setFileSize", true, {Text("1")}, Text("Error: newSize not an integer")},
        {"ReadBytesFloat", "readBytes", true, {1.5}, Symbol{"byteCountNotInteger"}},
        {"ReadBytesMissing", "readBytes", true, {}, Symbol{"byteCountNotInteger"}},
        {"ReadBytesTooMany", "readBytes", true, {64001}, Symbol{"maxWin31ByteCountIs64000"}},
        {"ReadBytesPastEnd", "readBytes", true, {4}, Symbol{"readSizeMismatch"}},
        {"WriteBytesInteger",
         "writeBytes",
         true,
         {7},
         Text("Error: supplied argument is not a string")},
        {"WriteCharMissing", "writeChar", true, {}, Text("Error: theValue not an integer")},
        {"WriteChar300", "writeChar", true, {300}, Text("Error: value must be -128 to 255")},
        {"WriteShortTooLarge",
         "writeShort",
         true,
         {65536},
         Text("Error: value must be -32768 to 65535")},
        {"UnsignedNegative",
         "writeUnsignedLong",
         true,
         {-1},
         Text("Error: integer supplied can't be negative")},
        {"UnsignedNegativeFloat",
         "writeUnsignedLong",
         true,
         {-1.0},
         Text("Error: float value supplied must be 0.0 to 4294967295.0")},
        {"UnsignedString",
         "writeUnsignedLong",
         true,
         {Text("x")},
         Text("Error: not an integer or float")},
        {"FloatGivenInteger", "writeFloat", true, {1}, Text("Error: theValue not a float")},
        {"Float32Missing", "writeFloat32", true, {}, Text("Error: theValue not a float")},
        {"ReadLongPastEnd", "readSignedLong", true, {}, Text("Error: read size mismatch")},
        {"DeleteNoName",
         "frdxDeleteFile",
         false,
         {},
         Text("Error: couldn't access filename parameter")},
        {"GetStampNameInteger",
         "frdxGetFileCreationTime",
         false,
         {12},
         Text("Error: couldn't access filename parameter")},
        {"SetStampMissing",
         "frdxSetFileModificationTime",
         false,
         {kPath},
         Text("Error: couldn't access timeStamp parameter")},
        {"SetStampTooLong",
         "frdxSetFileModificationTime",
         false,
         {kPath, Text("2000/06/15 12:34:567")},
         Text("Error: couldn't access timeStamp parameter")},
        {"SetStampBadForm",
         "frdxSetFileCreationTime",
         false,
         {kPath, Text("2000-06-15 12:34:56")},
         Text("Error: time stamp must be in format 'yyyy/mm/dd hh:mm:ss'")},
        {"GetStampMissingFile",
         "frdxGetFileModificationTime",
         false,
         {Text("/nonexistent/folder/file")},
         Text("Error: couldn't open file for read")},
        {"DeleteMissingFile",
         "frdxDeleteFile",
         false,
         {Text("/nonexistent/folder/file")},
         Text("Error: file not found")},
    };
}

class BadArgument : public EndToEnd, public ::testing::WithParamInterface<BadArgCase> {};

TEST_P(BadArgument, AnswersWithoutTouchingTheFile) {
    const BadArgCase& c = GetParam();
    // OpenWith writes the file itself. Without an open, the file is written just below, so "abc"
    // is there in both kinds of case and can be compared after the call.
    const std::uint32_t object = c.open ? OpenWith("abc") : NewObject();
    if (!c.open) {
        dir.WriteFile("data.bin", "abc");
    }
    EXPECT_EQ(Describe(Call(object, c.method, c.args)), Describe(c.answer));
    EXPECT_EQ(dir.ReadFile("data.bin"), "abc");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadArgument, ::testing::ValuesIn(BadArgCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- host faults

struct FaultCase {
    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    HostOp op;
    // Passed on to host.Fail with the operation. Every case here uses 0.
    int skip;
    const char* method;
    std::vector<Value> args;
    Value answer;
};

// A failure while fetching an argument or getting memory still lets the method give its own error.
// When building the answer itself fails, the result is void. For readBytes, -1 leads to a symbol
// answer, so the two symbol operations can be made to fail.
std::vector<FaultCase> FaultCases() {
    return {
        {"ReadBytesNoBlock", HostOp::kNewHandle, 0, "readBytes", {2}, Symbol{"notEnoughMemory"}},
        {"ReadBytesNoString",
         HostOp::kMakeString,
         0,
         "readBytes",
         {2},
         Symbol{"noMemForReturnValue"}},
        {"ReadBytesNoPointer", HostOp::kGetStringPtr, 0, "readBytes", {2}, Symbol{"noMemPointer"}},
        {"WriteBytesNoType",
         HostOp::kValueType,
         0,
         "writeBytes",
         {Text("zz")},
         Text("Error: can't identify the type of the supplied argument")},
        {"WriteBytesNoPointer",
         HostOp::kGetStringPtr,
         0,
         "writeBytes",
         {Text("zz")},
         Text("Error: couldn't get string pointer")},
        // A failed answer leaves the result as the host made it: void.
        {"PositionNoInteger", HostOp::kMakeInteger, 0, "getFilePosition", {}, Void{}},
        {"SetPositionNoString", HostOp::kMakeString, 0, "setFilePosition", {2}, Void{}},
        {"ReadFloatNoFloat", HostOp::kMakeFloat, 0, "readFloat32", {}, Void{}},
        {"ReadBytesNoSymbol", HostOp::kStringToSymbol, 0, "readBytes", {-1}, Void{}},
        {"ReadBytesNoSymbolValue", HostOp::kMakeSymbol, 0, "readBytes", {-1}, Void{}},
    };
}

class HostFault : public EndToEnd, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HostFault, GivesItsAnswerAndLeaksNothing) {
    const FaultCase& c = GetParam();
    const std::uint32_t object = OpenWith("abcd");
    // Counted with the object made and its file open, so what those hold is part of the starting
    // figure and only the faulted call is measured.
    const std::size_t allocations = host.LiveAllocations();
    const std::size_t blocks = host.LiveBlocks();
    // Set after OpenWith, so that the failure falls on the tested call and not on the opening.
    host.Fail(c.op, c.skip);
    EXPECT_EQ(Describe(Call(object, c.method, c.args)), Describe(c.answer));
    // Cleared before the object is used again, or a fault that is still set could hit the
    // getFileSize call below.
    host.ClearFaults();
    EXPECT_EQ(host.LiveAllocations(), allocations);
    EXPECT_EQ(host.LiveBlocks(), blocks);
    // The failed writes must not have changed any bytes, so the content is the same for reading
    // and writing cases.
    EXPECT_EQ(dir.ReadFile("data.bin"), "abcd");
    // The object works on.
    EXPECT_EQ(Call(object, "getFileSize"), Int(4));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFault, ::testing::ValuesIn(FaultCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Every host operation failing once, under every method: the answer is the
// normal one, void, an "Error:" text or a symbol, and the host's books stay
// balanced.
TEST_F(EndToEnd, AnyHostOperationFailingUnderAnyMethodIsAnAnswer) {
    // 13 operations under 33 methods make 429 rounds, all in one test with one loaded module.
    const HostOp kOps[] = {HostOp::kValueType,  HostOp::kGetInteger,   HostOp::kGetFloat,
                           HostOp::kGetString,  HostOp::kGetStringPtr, HostOp::kMakeInteger,
                           HostOp::kMakeFloat,  HostOp::kMakeString,   HostOp::kStringToSymbol,
                           HostOp::kMakeSymbol, HostOp::kNewHandle,    HostOp::kLockHandle,
                           HostOp::kAlloc};
    for (const MethodCase& c : MethodCases()) {
        for (HostOp op : kOps) {
            // Names the method and the operation, which is the only way to tell the rounds apart
            // when one of them fails.
            SCOPED_TRACE(std::string(c.name) + " with host operation " +
                         std::to_string(static_cast<int>(op)) + " failing");
            // A new object and a rewritten file for every round. This also brings the file back
            // after a round that deleted it.
            const std::uint32_t object = Prepare(c);
            const std::size_t allocations = host.LiveAllocations();
            host.Fail(op);
            const Value answer = Call(object, c.name, c.args);
            // Comes before the drop, so that releasing the object is not disturbed by the fault.
            host.ClearFaults();
            // The case's normal answer is allowed because many methods never use the failing
            // operation. rfind with position 0 matches only at the start of the text, so "Error: "
            // must come first.
            const bool allowed = answer == c.answer || std::holds_alternative<Void>(answer) ||
                                 std::holds_alternative<Symbol>(answer) ||
                                 (std::holds_alternative<std::string>(answer) &&
                                  std::get<std::string>(answer).rfind("Error: ", 0) == 0);
            EXPECT_TRUE(allowed) << Describe(answer);
            EXPECT_EQ(host.LiveAllocations(), allocations);
            // Closes the file if the object still has it open, which the next round needs before
            // it writes the same file again.
            xtra->DropObject(object);
            EXPECT_THAT(host.TakeViolations(), IsEmpty());
        }
    }
}

}  // namespace
}  // namespace ferrodex::host
