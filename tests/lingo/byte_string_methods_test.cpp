// readBytes, writeBytes, relax64kLimit and enforce64kLimit through Call, on
// real files, with the strict host checking every call for leftovers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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
using testing::KernelCall;
using testing::KernelFaults;
using testing::LingoObject;

// The mode is the second argument of OpenWith. Tests that leave it out can still write, so a case
// that needs a file closed to writing has to pass this one.
constexpr std::int32_t kReadOnly = 1;
constexpr std::int32_t kReadWrite = 2;
// The ends of the integer range stand for counts far outside what readBytes accepts; the table of
// refused counts uses both.
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// writeBytes answers its failures as strings that the tests compare whole, so a changed word or
// space breaks them. readBytes answers its failures as symbols instead, which a script can tell
// from file bytes that happen to spell a message.
constexpr const char* kNotForWriting = "Error: file not opened for writing";
constexpr const char* kNotAString = "Error: supplied argument is not a string";
constexpr const char* kTooLong = "Error: maximum Windows 3.1 string size is 64000 bytes";

// Every byte value, zero included, repeated to `size` bytes.
std::string AllByteValues(std::size_t size) {
    // A byte depends only on its index, so a shorter result is a prefix of a longer one; tests
    // compare the start of a file with a second call on this ground. Since 7 and 256 share no
    // factor, 256 bytes in a row hold each value once. The sequence starts 3, 10, 17 and reaches
    // its first zero at index 219, because 219 * 7 + 3 is 1536, or 6 * 256. Sizes below 220
    // therefore hold no zero byte.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    }
    return bytes;
}

// Names a parameterized case after its `name` field.
struct CaseName {
    // A template, so that one functor serves the different case structs as long as they have a
    // `name`. GoogleTest wants these names unique within a suite and made of letters, digits and
    // underscores, so a new case must not have spaces in its name.
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

class BytesTest : public testing::LingoTest {
protected:
    // The position is asked for through Call, as a script would do it. The answer stays a Value,
    // so an error string fails IsInteger instead of passing for a number.
    Value Position(LingoObject& object) { return CallOn(object, kMethodGetFilePosition); }
};

// ---------------------------------------------------------------- readBytes

TEST_F(BytesTest, ReadBytesAnswersTheFileBytesZeroBytesIncluded) {
    const std::string content = AllByteValues(300);
    auto object = OpenWith(content);
    // Starting at 10 shows that the read begins at the current position and not at the start of
    // the file. The 256 bytes cover indexes 10 to 265, which takes in each byte value once and the
    // zero at 219, and leave the position at 266.
    SetPosition(*object, 10);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {256}), IsString(content.substr(10, 256)));
    EXPECT_THAT(Position(*object), IsInteger(266));
    // The rest, up to the very end, in a second call.
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {34}), IsString(content.substr(266)));
    EXPECT_THAT(Position(*object), IsInteger(300));
}

TEST_F(BytesTest, ReadBytesWorksOnAReadOnlyFile) {
    auto object = OpenWith("abcdef", kReadOnly);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {4}), IsString("abcd"));
}

TEST_F(BytesTest, ReadBytesMakesItsAnswerOnceAndReadsIntoIt) {
    auto object = OpenWith(AllByteValues(1000));
    // The counts are taken after the file is open and compared as differences, so what opening
    // cost does not matter. A second block or string made for the same answer would show as 2.
    const int blocks = host.CallsOf(HostOp::kNewHandle);
    const int strings = host.CallsOf(HostOp::kMakeString);
    const int pointers = host.CallsOf(HostOp::kGetStringPtr);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {1000}), IsString(AllByteValues(1000)));
    EXPECT_EQ(host.CallsOf(HostOp::kNewHandle) - blocks, 1);
    EXPECT_EQ(host.CallsOf(HostOp::kMakeString) - strings, 1);
    EXPECT_EQ(host.CallsOf(HostOp::kGetStringPtr) - pointers, 1);
}

TEST_F(BytesTest, ReadBytesOfZeroAnswersAnEmptyStringAndStaysPut) {
    auto object = OpenWith("0123456789");
    SetPosition(*object, 3);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {0}), IsString(""));
    EXPECT_THAT(Position(*object), IsInteger(3));
}

TEST_F(BytesTest, ReadBytesOf64000ReadsAnd64001IsRefusedEvenWhenRelaxed) {
    // One byte over the limit, so that the file could satisfy the refused read. With a shorter
    // file, a short read could be mistaken for the limit at work.
    const std::string content = AllByteValues(64001);
    auto object = OpenWith(content);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {64000}), IsString(content.substr(0, 64000)));
    SetPosition(*object, 0);
    // The flag is off from here on, yet 64001 is still refused: readBytes keeps its limit whatever
    // the flag says. The position staying at 0 shows that the refusal comes before anything is
    // read.
    EXPECT_THAT(CallOn(*object, kMethodRelax64kLimit), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {64001}), IsSymbol("maxWin31ByteCountIs64000"));
    EXPECT_THAT(Position(*object), IsInteger(0));
}

TEST_F(BytesTest, ReadBytesPastTheEndDropsTheBytesAndLeavesThePositionAtTheEnd) {
    auto object = OpenWith(AllByteValues(100));
    SetPosition(*object, 95);
    // 95 + 10 is 105, five more than the file has. The five bytes that exist are consumed but not
    // answered, so a caller gets the symbol, never a shortened string, and has to set the position
    // again to read them.
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {10}), IsSymbol("readSizeMismatch"));
    EXPECT_THAT(Position(*object), IsInteger(100));
    // At the end itself every read comes up short.
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {1}), IsSymbol("readSizeMismatch"));
    EXPECT_THAT(Position(*object), IsInteger(100));
    // Exactly what is left is not short.
    SetPosition(*object, 95);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {5}), IsString(AllByteValues(100).substr(95)));
}

TEST_F(BytesTest, ReadBytesOfAnEmptyFileComesUpShort) {
    auto object = OpenWith("");
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {1}), IsSymbol("readSizeMismatch"));
    // A count of zero asks for nothing and so cannot come up short, even where there is nothing to
    // read.
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {0}), IsString(""));
}

struct CountCase {
    // GoogleTest finds PrintTo by argument-dependent lookup and prints the name in failure
    // messages, where it would otherwise dump the raw bytes of the struct.
    friend void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    Value byteCount;
    const char* symbol;
};

class ReadBytesCountTest : public BytesTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ReadBytesCountTest, RefusesTheCountWithItsSymbolAndReadsNothing) {
    // The file is longer than 64001 bytes, so the Over64000 case cannot be refused for want of
    // data.
    auto object = OpenWith(AllByteValues(70000));
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {GetParam().byteCount}),
                IsSymbol(GetParam().symbol));
    EXPECT_THAT(Position(*object), IsInteger(0));
    // The object stays usable.
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {2}), IsString(AllByteValues(2)));
}

// The type is judged before the value: 3.0 is refused although it is whole, and the string "10" is
// not converted. The largest integer goes far past the end of the 70000-byte file but still gets
// the limit's symbol, so the limit is checked before the file's length matters.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadBytesCountTest,
    ::testing::Values(CountCase{"Float", Value{3.0}, "byteCountNotInteger"},
                      CountCase{"HugeFloat", Value{1e300}, "byteCountNotInteger"},
                      CountCase{"String", Value{std::string("10")}, "byteCountNotInteger"},
                      CountCase{"Symbol", Value{host::Symbol{"ten"}}, "byteCountNotInteger"},
                      CountCase{"Void", Value{host::Void{}}, "byteCountNotInteger"},
                      CountCase{"Object", Value{host::ObjectRef{1}}, "byteCountNotInteger"},
                      CountCase{"MinusOne", Value{-1}, "byteCountNegative"},
                      CountCase{"Int32Min", Value{kInt32Min}, "byteCountNegative"},
                      CountCase{"Over64000", Value{64001}, "maxWin31ByteCountIs64000"},
                      CountCase{"Int32Max", Value{kInt32Max}, "maxWin31ByteCountIs64000"}),
    CaseName());

struct HostFaultCase {
    friend void PrintTo(const HostFaultCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    HostOp op;
    const char* symbol;
};

class ReadBytesHostFaultTest : public BytesTest,
                               public ::testing::WithParamInterface<HostFaultCase> {};

TEST_P(ReadBytesHostFaultTest, AnswersItsSymbolHoldingNothingAndReadingNothing) {
    auto object = OpenWith(AllByteValues(100));
    host.Fail(GetParam().op);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {10}), IsSymbol(GetParam().symbol));
    // The faults must be gone before the calls below, since the last read needs the same host
    // operations to succeed.
    host.ClearFaults();
    EXPECT_THAT(Position(*object), IsInteger(0));
    // A fault that strikes after the block was made must still release it; a way out that forgets
    // to do so leaves a count above zero here.
    EXPECT_EQ(host.LiveBlocks(), 0u);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {10}), IsString(AllByteValues(10)));
}

INSTANTIATE_TEST_SUITE_P(
    Ops, ReadBytesHostFaultTest,
    ::testing::Values(HostFaultCase{"NewHandle", HostOp::kNewHandle, "notEnoughMemory"},
                      // Without the block's bytes there is no text to make the answer from.
                      HostFaultCase{"LockHandle", HostOp::kLockHandle, "notEnoughMemory"},
                      HostFaultCase{"MakeString", HostOp::kMakeString, "noMemForReturnValue"},
                      HostFaultCase{"GetStringPtr", HostOp::kGetStringPtr, "noMemPointer"}),
    CaseName());

struct KernelFaultCase {
    friend void PrintTo(const KernelFaultCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    KernelCall call;
    // How many calls of this kind go through before one fails; 0 makes the first one fail.
    int skip;
    std::int32_t position;  // of 100 bytes; near the end the read comes back short
};

class ReadBytesKernelFaultTest : public BytesTest,
                                 public ::testing::WithParamInterface<KernelFaultCase> {};

TEST_P(ReadBytesKernelFaultTest, AnswersReadErrorAndDropsTheString) {
    auto object = OpenWith(AllByteValues(100));
    // The position is set before the faults exist, so the seeks this takes do not use up the skip
    // count.
    SetPosition(*object, GetParam().position);
    {
        KernelFaults faults;
        faults.Fail(GetParam().call, GetParam().skip);
        EXPECT_THAT(CallOn(*object, kMethodReadBytes, {10}), IsSymbol("readError"));
        // Makes sure that the readError came from the planned fault. If readBytes came to make
        // fewer seeks, a case with a skip could end without reaching its fault.
        EXPECT_TRUE(faults.Fired());
    }
    EXPECT_EQ(host.LiveBlocks(), 0u);
}

// Skips of 0, 1 and 2 fail the first, second and third seek of one readBytes call. The last two
// start at 95, where 10 bytes run past the end at 100, because the later seeks belong to the
// handling of a short read.
INSTANTIATE_TEST_SUITE_P(Calls, ReadBytesKernelFaultTest,
                         ::testing::Values(KernelFaultCase{"Position", KernelCall::kSeek, 0, 0},
                                           KernelFaultCase{"Size", KernelCall::kSeek, 1, 95},
                                           KernelFaultCase{"SeekBack", KernelCall::kSeek, 2, 95},
                                           KernelFaultCase{"Read", KernelCall::kRead, 0, 0}),
                         CaseName());

// ---------------------------------------------------------------- writeBytes

TEST_F(BytesTest, WriteBytesWritesEveryByteZeroBytesIncluded) {
    // The length is given because a constructor taking only the literal would stop at the first
    // zero and keep just "a". The letter after a \0 matters too: a digit from 0 to 7 there would
    // join the escape and change the bytes.
    const std::string bytes("a\0b\0\0c\xff", 7);
    auto object = OpenWith("");
    EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {bytes}), IsString("OK"));
    EXPECT_THAT(Position(*object), IsInteger(7));
    // The object is destroyed before the file is read back, so the comparison sees what is left on
    // disk once the object is gone.
    object.reset();
    EXPECT_EQ(dir.ReadFile("data.bin"), bytes);
}

TEST_F(BytesTest, WriteBytesOverwritesInTheMiddleAndExtendsAtTheEnd) {
    auto object = OpenWith("0123456789");
    // Writing "xy" at 2 replaces "23" and keeps the length. "ABCD" at 8 then replaces "89" and
    // adds two bytes, so the file grows from 10 to 12.
    SetPosition(*object, 2);
    EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {std::string("xy")}), IsString("OK"));
    SetPosition(*object, 8);
    EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {std::string("ABCD")}), IsString("OK"));
    object.reset();
    EXPECT_EQ(dir.ReadFile("data.bin"), "01xy4567ABCD");
}

TEST_F(BytesTest, WriteBytesOfAnEmptyStringWritesNothingAndAnswersOK) {
    auto object = OpenWith("abc");
    SetPosition(*object, 1);
    EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {std::string()}), IsString("OK"));
    EXPECT_THAT(Position(*object), IsInteger(1));
    object.reset();
    EXPECT_EQ(dir.ReadFile("data.bin"), "abc");
}

TEST_F(BytesTest, WriteBytesOf64000WritesAnd64001WritesNothingEvenWhenRelaxed) {
    const std::string bytes = AllByteValues(64001);
    auto object = OpenWith("");
    EXPECT_THAT(CallOn(*object, kMethodRelax64kLimit), IsString("OK"));
    // A string over the limit is refused whole: no first 64000 bytes are written, and both
    // position and size stay 0. The same object then accepts exactly 64000.
    EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {bytes}), IsString(kTooLong));
    EXPECT_THAT(Position(*object), IsInteger(0));
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(0));
    EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {bytes.substr(0, 64000)}), IsString("OK"));
    object.reset();
    EXPECT_EQ(dir.ReadFile("data.bin"), bytes.substr(0, 64000));
}

TEST_F(BytesTest, WriteBytesOnAReadOnlyFileRefusesWhateverTheArgument) {
    for (const Value& argument :
         {Value{std::string("abc")}, Value{5}, Value{host::Void{}}, Value{host::Symbol{"abc"}}}) {
        SCOPED_TRACE(host::Describe(argument));
        // Opening anew for each argument gives it a fresh file and object, so an earlier round
        // cannot affect a later one.
        auto object = OpenWith("0123", kReadOnly);
        // The type is not even asked for.
        host.Fail(HostOp::kValueType);
        // Had the type been asked for, the planted fault would have produced the message about
        // identifying the type. Getting this one shows that the open mode is checked first.
        EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {argument}), IsString(kNotForWriting));
        host.ClearFaults();
        EXPECT_THAT(Position(*object), IsInteger(0));
        object.reset();
        EXPECT_EQ(dir.ReadFile("data.bin"), "0123");
    }
}

TEST_F(BytesTest, WriteBytesRefusesAnythingButAString) {
    for (const Value& argument : {Value{5}, Value{0}, Value{1.5}, Value{host::Symbol{"abc"}},
                                  Value{host::Void{}}, Value{host::ObjectRef{1}}}) {
        SCOPED_TRACE(host::Describe(argument));
        auto object = OpenWith("");
        // Numbers and symbols are not turned into text, and void does not count as an empty
        // string, which would have answered OK.
        EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {argument}), IsString(kNotAString));
        EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(0));
    }
}

TEST_F(BytesTest, WriteBytesAnswersTheHostFailuresAndWritesNothing) {
    struct Case {
        HostOp op;
        const char* message;
    };
    // The two operations have messages of their own, so the answer also tells which step failed.
    // The faults are cleared before the size is asked for, as that call goes through the same
    // host.
    for (const Case& c :
         {Case{HostOp::kValueType, "Error: can't identify the type of the supplied argument"},
          Case{HostOp::kGetStringPtr, "Error: couldn't get string pointer"}}) {
        SCOPED_TRACE(c.message);
        auto object = OpenWith("");
        host.Fail(c.op);
        EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {std::string("abc")}), IsString(c.message));
        host.ClearFaults();
        EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(0));
    }
}

TEST_F(BytesTest, WriteBytesAnswersTheFileLayersMessageWhenTheWriteFails) {
    auto object = OpenWith("");
    {
        // The inner scope ends the faults before the size is checked, so getFileSize runs on a
        // working kernel.
        KernelFaults faults;
        faults.Fail(KernelCall::kWrite);
        EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {std::string("abc")}),
                    IsString("Error: couldn't write data"));
        EXPECT_TRUE(faults.Fired());
    }
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(0));
}

// ---------------------------------------------------------------- both ways

class BytesRoundTripTest : public BytesTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(BytesRoundTripTest, WhatReadBytesAnswersWriteBytesWritesBack) {
    // A content of nothing but zero bytes would come back empty if either method measured its
    // string by a terminator.
    const std::string content =
        GetParam() % 2 == 0 ? std::string(GetParam(), '\0') : AllByteValues(GetParam());
    // The files need names of their own; under the default name the second OpenWith would replace
    // the content of the first.
    auto source = OpenWith(content, kReadOnly, "source.bin");
    auto target = OpenWith("", kReadWrite, "target.bin");
    const Value bytes = CallOn(*source, kMethodReadBytes, {static_cast<std::int32_t>(GetParam())});
    // An assertion that stops the test, so that a failed read does not go on to hand its error
    // symbol to writeBytes.
    ASSERT_THAT(bytes, IsString(content));
    EXPECT_THAT(CallOn(*target, kMethodWriteBytes, {bytes}), IsString("OK"));
    target.reset();
    EXPECT_EQ(dir.ReadFile("target.bin"), content);
}

// Even sizes are all zero bytes, odd sizes every byte value.
INSTANTIATE_TEST_SUITE_P(Sizes, BytesRoundTripTest,
                         ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{1000},
                                           std::size_t{4095}, std::size_t{64000}));

// ---------------------------------------------------------------- the limit flag

TEST_F(BytesTest, RelaxAndEnforceSetOnlyTheFlag) {
    auto object = OpenWith("");
    // A new object starts with the limit enforced. Relaxing twice below shows that the method sets
    // the flag to 0 and does not toggle it.
    EXPECT_EQ(object->object().limit64k, 1);
    EXPECT_THAT(CallOn(*object, kMethodRelax64kLimit), IsString("OK"));
    EXPECT_EQ(object->object().limit64k, 0);
    EXPECT_THAT(CallOn(*object, kMethodRelax64kLimit), IsString("OK"));
    EXPECT_EQ(object->object().limit64k, 0);
    EXPECT_THAT(CallOn(*object, kMethodEnforce64kLimit), IsString("OK"));
    EXPECT_EQ(object->object().limit64k, 1);
}

TEST_F(BytesTest, TheFourMethodsNeedAnOpenFile) {
    auto object = NewObject();
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {1}), IsSymbol("fileNotOpened"));
    // The two flag methods get a string as well; the check for an open file answers before the
    // argument could matter.
    for (std::int32_t method : {kMethodWriteBytes, kMethodRelax64kLimit, kMethodEnforce64kLimit}) {
        SCOPED_TRACE(method);
        EXPECT_THAT(CallOn(*object, method, {std::string("a")}),
                    IsString("Error: file has not been opened"));
    }
    EXPECT_EQ(object->object().limit64k, 1);
}

}  // namespace
}  // namespace ferrodex::lingo
