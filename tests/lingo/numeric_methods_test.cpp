// The numeric and byte-order methods through Call, on real files. The bytes
// each write leaves and the answer each read gives come from Python's struct
// module (numeric_cases.py writes numeric_cases.inc).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "lingo/clingo.h"
#include "lingo/lingo_call.h"
#include "support/hex_text.h"
#include "support/kernel_faults.h"
#include "support/lingo_test.h"

namespace ferrodex::lingo {
namespace {

using host::HostOp;
using host::Value;
using testing::FromHex;
using testing::IsInteger;
using testing::IsString;
using testing::IsVoid;
using testing::KernelCall;
using testing::KernelFaults;
using testing::LingoObject;
using testing::ToHex;

// The permissions numbers openFile takes as its first argument; tests pass them straight to the
// call or to OpenWith.
constexpr std::int32_t kReadOnly = 1;
constexpr std::int32_t kReadWrite = 2;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr const char* kNotForWriting = "Error: file not opened for writing";
constexpr const char* kNotAnInteger = "Error: theValue not an integer";
constexpr const char* kNotAFloat = "Error: theValue not a float";
constexpr const char* kNoNumber = "Error: not an integer or float";
constexpr const char* kMismatch = "Error: read size mismatch";

// One write and the bytes it must leave. PrintTo makes a failing case print its name. The
// generated entries are aggregates, so they depend on the order of the data fields here.
struct WriteCase {
    friend void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    std::int32_t method;
    std::int32_t byteOrder;
    Value argument;
    // Two hex digits a byte, in file order. The test also takes the expected position from its
    // length, so it must hold the written value and nothing more.
    const char* hex;  // the file's bytes
};

struct ReadCase {
    friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    std::int32_t method;
    std::int32_t byteOrder;
    const char* hex;  // the file's bytes
    // An integer, a float or a string. Answer() picks the matcher by the kind held here, so 1 and
    // 1.0 are different expectations.
    Value answer;
};

#include "numeric_cases.inc"

const std::vector<WriteCase>& WriteCases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<WriteCase> cases = {FERRODEX_NUMERIC_WRITE_CASES};
    return cases;
}
const std::vector<ReadCase>& ReadCases() {
    static const std::vector<ReadCase> cases = {FERRODEX_NUMERIC_READ_CASES};
    return cases;
}

// Names the cases of all four parameterised suites, whose parameter types each have a name that
// converts to a string. GoogleTest takes only letters, digits and underscores and wants each name
// once in a suite, hence spellings such as minus0p5 for -0.5.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

struct WriteMethod {
    std::int32_t method;
    const char* name;
    std::int32_t width;
};
// The refusal, system call and write failure tests loop over this table, so a new row joins them
// all. A new method that takes floats also needs its own case in RefusalCases and in the two
// places that choose between 1.0 and 1; otherwise it is treated as an integer method.
constexpr WriteMethod kWrites[] = {
    {kMethodWriteChar, "writeChar", 1},
    {kMethodWriteShort, "writeShort", 2},
    {kMethodWriteSignedLong, "writeSignedLong", 4},
    {kMethodWriteUnsignedLong, "writeUnsignedLong", 4},
    {kMethodWriteFloat, "writeFloat", 8},
    {kMethodWriteFloat32, "writeFloat32", 4},
};

struct ReadMethod {
    friend void PrintTo(const ReadMethod& c, std::ostream* out) { *out << c.name; }
    std::int32_t method;
    const char* name;
    // The bytes one read consumes; the short-read test sizes its file from it.
    std::int32_t width;
};
constexpr ReadMethod kReads[] = {
    {kMethodReadSignedChar, "readSignedChar", 1},
    {kMethodReadUnsignedChar, "readUnsignedChar", 1},
    {kMethodReadSignedShort, "readSignedShort", 2},
    {kMethodReadUnsignedShort, "readUnsignedShort", 2},
    {kMethodReadSignedLong, "readSignedLong", 4},
    {kMethodReadUnsignedLong, "readUnsignedLong", 4},
    {kMethodReadFloat, "readFloat", 8},
    {kMethodReadFloat32, "readFloat32", 4},
};

// The matcher of an expected answer, by its kind.
::testing::Matcher<const Value&> Answer(const Value& expected) {
    // std::get_if gives null when the value holds another kind, so the checks fall through from
    // integer to float to string.
    if (const auto* integer = std::get_if<std::int32_t>(&expected)) {
        return IsInteger(*integer);
    }
    if (const auto* number = std::get_if<double>(&expected)) {
        return testing::IsFloat(*number);
    }
    // What is left must be a string. A void or symbol expectation would make std::get throw
    // std::bad_variant_access.
    return IsString(std::get<std::string>(expected));
}

class NumericTest : public testing::LingoTest {
protected:
    void UseOrder(LingoObject& object, std::int32_t byteOrder) {
        // Any value other than kByteOrderMac selects the Windows order.
        const std::int32_t method =
            byteOrder == codec::kByteOrderMac ? kMethodUseMacByteOrder : kMethodUseWinByteOrder;
        // A failed ASSERT here returns from this helper only; the test that called it carries on
        // and shows further failures.
        ASSERT_THAT(CallOn(object, method), IsString("OK"));
    }

    Value Position(LingoObject& object) { return CallOn(object, kMethodGetFilePosition); }

    // Reads the file through the directory helper and not through the object, so it judges what is
    // really on disk. Callers close or destroy the object first.
    std::string FileHex(const std::string& name = "data.bin") { return ToHex(dir.ReadFile(name)); }
};

// ---------------------------------------------------------------- the judged tables

class NumericWriteTest : public NumericTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(NumericWriteTest, WritesTheBytesStructWrites) {
    const WriteCase& c = GetParam();
    auto object = OpenWith("");
    UseOrder(*object, c.byteOrder);
    // Counted after the file is open and the order is set, so the comparison below covers the
    // write alone: writing a number must ask the host for no new handle.
    const int blocks = host.CallsOf(HostOp::kNewHandle);
    EXPECT_THAT(CallOn(*object, c.method, {c.argument}), IsString("OK"));
    EXPECT_EQ(host.CallsOf(HostOp::kNewHandle), blocks);
    // Two digits make one byte: for a short, the hex "3412" has 4 digits, so the position must be
    // 2.
    EXPECT_THAT(Position(*object),
                IsInteger(static_cast<std::int32_t>(std::string(c.hex).size() / 2)));
    // The object is destroyed before the comparison, so the bytes judged are the ones it leaves
    // behind.
    object.reset();
    EXPECT_EQ(FileHex(), c.hex);
}

INSTANTIATE_TEST_SUITE_P(Struct, NumericWriteTest, ::testing::ValuesIn(WriteCases()), CaseName());

class NumericReadTest : public NumericTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(NumericReadTest, AnswersWhatStructReadsAndConsumesTheBytes) {
    const ReadCase& c = GetParam();
    // Kept without the extra byte added below, since its size is the position expected after the
    // read. For a two-byte value the file has 3 bytes and the position must end at 2.
    const std::string bytes = FromHex(c.hex);
    // A byte after the value shows that the read takes no more than its width.
    auto object = OpenWith(bytes + "\x5A", kReadOnly);
    UseOrder(*object, c.byteOrder);
    const int blocks = host.CallsOf(HostOp::kNewHandle);
    EXPECT_THAT(CallOn(*object, c.method), Answer(c.answer));
    EXPECT_EQ(host.CallsOf(HostOp::kNewHandle), blocks);
    EXPECT_THAT(Position(*object), IsInteger(static_cast<std::int32_t>(bytes.size())));
}

INSTANTIATE_TEST_SUITE_P(Struct, NumericReadTest, ::testing::ValuesIn(ReadCases()), CaseName());

// ---------------------------------------------------------------- refusals

TEST_F(NumericTest, WritesOnAReadOnlyFileRefuseWhateverTheArgument) {
    // For every method at least one of the three arguments is of a kind it does not take. The same
    // message for all of them shows that the check for writing comes before the check of the
    // argument.
    for (const WriteMethod& write : kWrites) {
        for (const Value& argument : {Value{1}, Value{1.0}, Value{host::Symbol{"one"}}}) {
            SCOPED_TRACE(std::string(write.name) + " " + host::Describe(argument));
            auto object = OpenWith("0123456789", kReadOnly);
            // The argument is not even fetched.
            host.Fail(HostOp::kGetInteger, 0, -1);
            // With both fetches set to fail, a method that fetched its argument first would not
            // get as far as the expected message with a valid one.
            host.Fail(HostOp::kGetFloat, 0, -1);
            EXPECT_THAT(CallOn(*object, write.method, {argument}), IsString(kNotForWriting));
            // The faults are set on the host, which outlives this object, so they are lifted
            // before the next pass opens its file.
            host.ClearFaults();
            EXPECT_THAT(Position(*object), IsInteger(0));
            object.reset();
            EXPECT_EQ(dir.ReadFile("data.bin"), "0123456789");
        }
    }
}

struct RefusalCase {
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
    // An owned string, unlike the names in the other case types, because many of these names are
    // joined together at run time.
    std::string name;
    std::int32_t method;
    Value argument;
    std::string message;
};

// Builds the refusals in two groups: arguments of the wrong kind, then right kinds out of range.
// The first pairs 6 methods with 6 kinds and drops the 7 accepted pairs, which leaves 29 cases.
std::vector<RefusalCase> RefusalCases() {
    struct Kind {
        const char* name;
        Value value;
    };
    // The numbers are 7 because every method has it in range, so only the kind can cause a
    // refusal. The string "7" shows that text is not converted to a number.
    const Kind kinds[] = {
        {"Integer", Value{7}},
        {"Float", Value{7.0}},
        {"String", Value{std::string("7")}},
        {"Symbol", Value{host::Symbol{"seven"}}},
        {"Void", Value{host::Void{}}},
        {"Object", Value{host::ObjectRef{1}}},
    };
    std::vector<RefusalCase> cases;
    // The fetch: integer methods take only integers, float methods only
    // floats, writeUnsignedLong either.
    for (const WriteMethod& write : kWrites) {
        for (const Kind& kind : kinds) {
            const bool isInteger = std::holds_alternative<std::int32_t>(kind.value);
            const bool isFloat = std::holds_alternative<double>(kind.value);
            // Stays empty for a pair the method accepts, and such a pair adds no case below.
            std::string message;
            switch (write.method) {
                case kMethodWriteFloat:
                case kMethodWriteFloat32:
                    message = isFloat ? "" : kNotAFloat;
                    break;
                case kMethodWriteUnsignedLong:
                    message = isFloat || isInteger ? "" : kNoNumber;
                    break;
                // writeChar, writeShort and writeSignedLong: a float is refused even when it is
                // whole, as 7.0 is.
                default:
                    message = isInteger ? "" : kNotAnInteger;
                    break;
            }
            if (!message.empty()) {
                cases.push_back(
                    {std::string(write.name) + "_" + kind.name, write.method, kind.value, message});
            }
        }
    }
    // The ranges.
    const std::string charRange = "Error: value must be -128 to 255";
    const std::string shortRange = "Error: value must be -32768 to 65535";
    // writeUnsignedLong has two range messages, chosen by the kind of the argument: -1 gets this
    // one, -1.0 the next.
    const std::string negative = "Error: integer supplied can't be negative";
    const std::string floatRange = "Error: float value supplied must be 0.0 to 4294967295.0";
    // The extremes catch a check made after narrowing. The low byte of the largest integer is 255
    // and that of the smallest is 0, and both would pass as a char.
    const std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
    // Most rows sit just past a bound, such as 256 and -129 for a char. 4294967295.5 and -0.5
    // would fit once cut to whole numbers, so the float itself must be checked. NaN is neither
    // below 0.0 nor above 4294967295.0, so asking only those two questions would let it through.
    // writeSignedLong has no row, since every 32-bit integer fits it.
    const std::vector<RefusalCase> ranges = {
        {"writeChar_256", kMethodWriteChar, Value{256}, charRange},
        {"writeChar_300", kMethodWriteChar, Value{300}, charRange},
        {"writeChar_minus129", kMethodWriteChar, Value{-129}, charRange},
        {"writeChar_Int32Max", kMethodWriteChar, Value{int32Max}, charRange},
        {"writeChar_Int32Min", kMethodWriteChar, Value{int32Min}, charRange},
        {"writeShort_65536", kMethodWriteShort, Value{65536}, shortRange},
        {"writeShort_minus32769", kMethodWriteShort, Value{-32769}, shortRange},
        {"writeShort_Int32Min", kMethodWriteShort, Value{int32Min}, shortRange},
        {"writeUnsignedLong_minus1", kMethodWriteUnsignedLong, Value{-1}, negative},
        {"writeUnsignedLong_Int32Min", kMethodWriteUnsignedLong, Value{int32Min}, negative},
        {"writeUnsignedLong_minus1p0", kMethodWriteUnsignedLong, Value{-1.0}, floatRange},
        {"writeUnsignedLong_minus0p5", kMethodWriteUnsignedLong, Value{-0.5}, floatRange},
        {"writeUnsignedLong_4294967295p5", kMethodWriteUnsignedLong, Value{4294967295.5},
         floatRange},
        {"writeUnsignedLong_4294967296", kMethodWriteUnsignedLong, Value{4294967296.0}, floatRange},
        {"writeUnsignedLong_1e300", kMethodWriteUnsignedLong, Value{1e300}, floatRange},
        {"writeUnsignedLong_Inf", kMethodWriteUnsignedLong, Value{kInf}, floatRange},
        {"writeUnsignedLong_minusInf", kMethodWriteUnsignedLong, Value{-kInf}, floatRange},
        {"writeUnsignedLong_NaN", kMethodWriteUnsignedLong, Value{kNaN}, floatRange},
    };
    cases.insert(cases.end(), ranges.begin(), ranges.end());
    return cases;
}

class NumericRefusalTest : public NumericTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NumericRefusalTest, AnswersTheMessageAndWritesNothing) {
    auto object = OpenWith("0123");
    // In the middle of the file, so a stray write would change "23" and a position reset to 0
    // would show.
    SetPosition(*object, 2);
    EXPECT_THAT(CallOn(*object, GetParam().method, {GetParam().argument}),
                IsString(GetParam().message));
    EXPECT_THAT(Position(*object), IsInteger(2));
    object.reset();
    EXPECT_EQ(dir.ReadFile("data.bin"), "0123");
}

INSTANTIATE_TEST_SUITE_P(Arguments, NumericRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         CaseName());

// ---------------------------------------------------------------- reads at the end

class NumericShortReadTest : public NumericTest,
                             public ::testing::WithParamInterface<ReadMethod> {};

TEST_P(NumericShortReadTest, ComesUpShortAndLeavesThePositionAtTheEnd) {
    const ReadMethod& read = GetParam();
    // One byte fewer than the width is left after position 3.
    auto object = OpenWith(std::string(static_cast<std::size_t>(3 + read.width - 1), '\x11'));
    // With a width of 4 the file has 3 + 4 - 1 = 6 bytes: the read finds 3 of them and must leave
    // the position at 6. With a width of 1 the position is already at the end and nothing is
    // found.
    SetPosition(*object, 3);
    EXPECT_THAT(CallOn(*object, read.method), IsString(kMismatch));
    EXPECT_THAT(Position(*object), IsInteger(3 + read.width - 1));
    // At the end every read answers the same.
    EXPECT_THAT(CallOn(*object, read.method), IsString(kMismatch));
    EXPECT_THAT(Position(*object), IsInteger(3 + read.width - 1));
}

INSTANTIATE_TEST_SUITE_P(Methods, NumericShortReadTest, ::testing::ValuesIn(kReads), CaseName());

// ---------------------------------------------------------------- file layer failures

struct ReadFaultCase {
    const char* name;
    KernelCall call;
    // How many calls of this kind succeed before one fails: for kSeek, 0, 1 and 2 pick the first,
    // second and third seek of the read.
    int skip;
    std::int32_t position;  // of 8 bytes; at the end the read comes back short
    const char* message;
};
constexpr ReadFaultCase kReadFaults[] = {
    {"Position", KernelCall::kSeek, 0, 0, "Error: trouble checking position"},
    {"Size", KernelCall::kSeek, 1, 8, "Error: trouble checking size"},
    {"SeekBack", KernelCall::kSeek, 2, 8, "Error: trouble checking size"},
    {"Read", KernelCall::kRead, 0, 0, "Error: couldn't read data"},
};

// Inside the file every numeric read and write is one system call: the read
// or write itself.
TEST_F(NumericTest, EachNumberInsideTheFileIsOneSystemCall) {
    // Large enough that the widest number, 8 bytes from position 8, ends at 16: no read comes up
    // short and no write makes the file grow.
    auto object = OpenWith(std::string(32, '\x01'));
    for (const ReadMethod& read : kReads) {
        SCOPED_TRACE(read.name);
        SetPosition(*object, 8);
        // Created after SetPosition, so that moving the position is not part of the count.
        KernelFaults counted;
        CallOn(*object, read.method);
        EXPECT_EQ(counted.SystemCalls(), 1);
        // Together with the total of 1, this proves that the single call was the read and that no
        // seek came with it.
        EXPECT_EQ(counted.Count(KernelCall::kRead), 1);
    }
    for (const WriteMethod& write : kWrites) {
        SCOPED_TRACE(write.name);
        SetPosition(*object, 8);
        // Each method needs a kind it accepts, or it would refuse before it reached the file.
        // writeUnsignedLong takes either, so the integer serves.
        const Value argument =
            write.method == kMethodWriteFloat || write.method == kMethodWriteFloat32 ? Value{1.0}
                                                                                     : Value{1};
        KernelFaults counted;
        EXPECT_THAT(CallOn(*object, write.method, {argument}), IsString("OK"));
        EXPECT_EQ(counted.SystemCalls(), 1);
        EXPECT_EQ(counted.Count(KernelCall::kWrite), 1);
    }
}

TEST_F(NumericTest, ReadsAnswerTheFileLayersMessages) {
    for (const ReadMethod& read : kReads) {
        for (const ReadFaultCase& fault : kReadFaults) {
            SCOPED_TRACE(std::string(read.name) + " " + fault.name);
            // A new object for each pair, so that no failure carries over into the next case.
            auto object = OpenWith(std::string(8, '\x11'), kReadOnly);
            SetPosition(*object, fault.position);
            // Declared after the object and so destroyed before it: the faults are gone by the
            // time the object is cleaned up.
            KernelFaults faults;
            faults.Fail(fault.call, fault.skip);
            EXPECT_THAT(CallOn(*object, read.method), IsString(fault.message));
            // Proves that the message came from the injected failure, and so that the read got as
            // far as the call meant to fail.
            EXPECT_TRUE(faults.Fired());
        }
    }
}

TEST_F(NumericTest, WritesAnswerTheFileLayersMessage) {
    for (const WriteMethod& write : kWrites) {
        SCOPED_TRACE(write.name);
        auto object = OpenWith("");
        const Value argument =
            write.method == kMethodWriteFloat || write.method == kMethodWriteFloat32 ? Value{1.0}
                                                                                     : Value{1};
        KernelFaults faults;
        faults.Fail(KernelCall::kWrite);
        EXPECT_THAT(CallOn(*object, write.method, {argument}),
                    IsString("Error: couldn't write data"));
        EXPECT_TRUE(faults.Fired());
    }
}

// ---------------------------------------------------------------- answers and byte order

TEST_F(NumericTest, AFloatThatCannotBeMadeLeavesNoAnswerAndNothingHeld) {
    auto object = OpenWith(FromHex("000000000000F03F"
                                   "0000803F"),
                           kReadOnly);
    // Two failures, one for each read below.
    host.Fail(HostOp::kMakeFloat, 0, 2);
    EXPECT_THAT(CallOn(*object, kMethodReadFloat), IsVoid());
    EXPECT_THAT(CallOn(*object, kMethodReadFloat32), IsVoid());
    host.ClearFaults();
    // Both reads consumed their bytes, 8 and then 4, although neither could hand over a value.
    EXPECT_THAT(Position(*object), IsInteger(12));
}

TEST_F(NumericTest, ANaNReadStillConsumesItsBytes) {
    auto object = OpenWith(FromHex("000000000000F87F"
                                   "000000000000F03F"),
                           kReadOnly);
    EXPECT_THAT(CallOn(*object, kMethodReadFloat), IsString("Error: Not-a-Number"));
    // Answers 1.0 only if the refused read moved past its own 8 bytes; otherwise it would meet the
    // NaN again.
    EXPECT_THAT(CallOn(*object, kMethodReadFloat), testing::IsFloat(1.0));
}

TEST_F(NumericTest, OneShortWriteReadsBackInBothViews) {
    auto object = OpenWith("");
    // writeShort takes both the signed and the unsigned range. 65535 is stored as FF FF, which
    // reads as 65535 unsigned and as 65535 - 65536 = -1 signed, and is the same in either byte
    // order.
    EXPECT_THAT(CallOn(*object, kMethodWriteShort, {65535}), IsString("OK"));
    SetPosition(*object, 0);
    EXPECT_THAT(CallOn(*object, kMethodReadSignedShort), IsInteger(-1));
    SetPosition(*object, 0);
    EXPECT_THAT(CallOn(*object, kMethodReadUnsignedShort), IsInteger(65535));
}

TEST_F(NumericTest, TheByteOrderBelongsToTheObjectAndSurvivesReopening) {
    auto object = OpenWith("");
    // New objects use the Windows order.
    EXPECT_THAT(CallOn(*object, kMethodWriteSignedLong, {305419896}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodUseMacByteOrder), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodWriteSignedLong, {305419896}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    // 305419896 is 0x12345678. The first four bytes are in Windows order, the last four in Mac
    // order, so the switch affected only the write after it.
    EXPECT_EQ(FileHex(), "7856341212345678");

    // Still Mac order on the next file, also when set while no file was open:
    // the gate refuses, and the order stays.
    EXPECT_THAT(CallOn(*object, kMethodUseWinByteOrder),
                IsString("Error: file has not been opened"));
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {kReadWrite, dir.Path("other.bin")}),
                IsString("OK"));
    // 4660 is 0x1234, so Mac order writes 12 34. Had the refused call above taken effect, the file
    // would begin with 34 12.
    EXPECT_THAT(CallOn(*object, kMethodWriteShort, {4660}), IsString("OK"));
    // The platform order is expected to be the Windows one, whatever machine runs the test: the
    // second short must be 34 12.
    EXPECT_THAT(CallOn(*object, kMethodUsePlatformByteOrder), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodWriteShort, {4660}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    EXPECT_EQ(FileHex("other.bin"), "12343412");

    // Another object keeps its own order.
    auto second = OpenWith("", kReadWrite, "second.bin");
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {kReadWrite, dir.Path("third.bin")}),
                IsString("OK"));
    // Switched while the second object already exists, so an order shared between objects would
    // turn the second one's bytes into 12 34.
    EXPECT_THAT(CallOn(*object, kMethodUseMacByteOrder), IsString("OK"));
    EXPECT_THAT(CallOn(*second, kMethodWriteShort, {4660}), IsString("OK"));
    second.reset();
    EXPECT_EQ(FileHex("second.bin"), "3412");
}

}  // namespace
}  // namespace ferrodex::lingo
