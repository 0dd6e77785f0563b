// The strict host: values survive the trip through host storage, and every
// breach of the contract it promises to catch is caught and named.
#include "host/strict_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace ferrodex::host {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// What a test's stand-in Xtra does inside one Call.
using CallBody = std::function<void(CallRecord&, HostValueApi*, HostMemoryApi*)>;

// An Xtra stand-in: an interface object whose Call runs a test's body with
// host interfaces it took from the callback like a real object would.
struct StandIn {
    // This has to stay the first member. The host knows the object by the address of its
    // InterfaceObject alone, and StandInCall casts that address back to StandIn, which holds only
    // while both start at the same place.
    InterfaceObject iface;
    // Borrowed, not owned: it points at the body parameter of RunCall or RunLendingCall, which
    // outlives the one host call the StandIn is built for.
    const CallBody* body;
    // Both interface pointers are the fixture's own, passed on without AddRef, so a body must not
    // Release them. Doing so would throw off the reference counts that the interface tests and
    // Finish look at.
    HostValueApi* values;
    HostMemoryApi* memory;
};

// Recovers the StandIn around the interface object and hands the body the host's live record by
// reference. What the body writes to the result or to the arguments is therefore what the host
// finds when the call returns.
MoaError StandInCall(InterfaceObject* self, CallRecord* record) {
    auto* standIn = reinterpret_cast<StandIn*>(self);
    (*standIn->body)(*record, standIn->values, standIn->memory);
    // A fixed, recognisable code, so that the test reading LastCallCode can tell that the host
    // kept what the call answered. The results of these calls are still read and compared,
    // whatever the body did.
    return 0x1234;
}

// The fourth slot alone is filled. The host must run a call without touching the first three
// methods of the object, since using one would jump through a null pointer.
const IMoaDrxLingoMethods kStandInMethods = {nullptr, nullptr, nullptr, &StandInCall};

// Bitwise equality, so -0.0, NaN and the strings' bytes are all judged.
bool SameValue(const Value& a, const Value& b) {
    // Has to come before the double case: std::get<double>(b) throws when b holds another kind. It
    // also keeps the integer 2 and the float 2.0 apart.
    if (a.index() != b.index()) {
        return false;
    }
    // Comparing with == would go wrong both ways here: it takes 0.0 and -0.0 for equal although
    // their sign bits differ, and it finds a NaN unequal to itself.
    if (const double* x = std::get_if<double>(&a)) {
        return std::bit_cast<std::uint64_t>(*x) ==
               std::bit_cast<std::uint64_t>(std::get<double>(b));
    }
    // The other kinds compare by content. For std::string that means the length and every byte, so
    // text after an embedded zero counts too.
    return a == b;
}

// Names a table case in the test's name.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& tested) {
    // The name becomes part of the GoogleTest name, so in each table it must be unique and made of
    // letters and digits, as in "String64001". A space or a dash there would be rejected when the
    // tests are registered.
    return tested.param.name;
}

// Serves both as trace text and as a piece of the generated breach test names, so the words must
// remain valid inside a test name.
std::string ChecksName(HostChecks checks) {
    return checks == HostChecks::kFull ? "Full" : "Accounting";
}

// Every test gets a fresh host and two interface references taken in SetUp. There is no TearDown
// that gives them back: a test that expects Finish to report nothing must call ReleaseInterfaces
// first, or the two references show up as never released.
class StrictHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* out = nullptr;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
        // null interface pointer. Each successful query also leaves one reference that the fixture
        // now holds.
        ASSERT_EQ(Query(moa_ids::kHostValueApi, &out), kMoaOk);
        values_ = static_cast<HostValueApi*>(out);
        ASSERT_EQ(Query(moa_ids::kHostMemoryApi, &out), kMoaOk);
        memory_ = static_cast<HostMemoryApi*>(out);
    }

    // Goes through the callback's method table as a module would, and returns the raw code so that
    // tests can check refusals as well as successes. On success the caller owes one Release.
    MoaError Query(const MoaId& id, void** out) {
        HostCallback* callback = host_.callback();
        return callback->methods->QueryInterface(callback, &id, out);
    }

    // Gives back exactly the references SetUp took, so it belongs once in a test, after the last
    // ordinary use of the interfaces and before Finish. The pointers themselves are not cleared;
    // one test uses memory_ afterwards to provoke a release too many.
    void ReleaseInterfaces() {
        values_->methods->Release(values_);
        memory_->methods->Release(memory_);
    }

    // Runs one call of the stand-in Xtra through the host.
    Value RunCall(std::int32_t method, const std::vector<Value>& args, CallBody body,
                  std::size_t minArgs = 0) {
        StandIn standIn{{&kStandInMethods, nullptr, 1}, &body, values_, memory_};
        return host_.Call(&standIn.iface, method, args, minArgs);
    }
    // The same, lending the arguments' strings.
    Value RunLendingCall(std::int32_t method, std::vector<Value>& args, CallBody body) {
        // Here args is not const, because the module may be given the strings' own buffers to work
        // on. Tests look at the same vector afterwards to see that the strings came back.
        StandIn standIn{{&kStandInMethods, nullptr, 1}, &body, values_, memory_};
        return host_.CallLending(&standIn.iface, method, nullptr, args);
    }

    // The result owns a block, and the caller must pass it to ReleaseValue or LiveBlocks stays
    // above zero. The text is a C string, so it cannot carry embedded zeros; tests that need them
    // use host_.MakeValue.
    HostValue MakeString(const char* text) {
        HostValue value{kHostTypeVoid, 0};
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns one. On failure the caller gets the Void value set up above.
        EXPECT_EQ(values_->methods->hostMakeString(values_, text, &value), kMoaOk);
        return value;
    }

    // Tests begin under full checks. One that needs the constant-cost checks switches with
    // SetChecks before it makes any values or blocks there.
    StrictHost host_{HostChecks::kFull};
    HostValueApi* values_ = nullptr;
    HostMemoryApi* memory_ = nullptr;
};

// ---------------------------------------------------------------- values

struct RoundTripCase {
    // GoogleTest finds this friend by argument-dependent lookup when it prints a parameter.
    // Without it the failure text would show the struct as a dump of raw bytes.
    friend void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    Value value;
    // The type tag expected in the HostValue, checked both in the struct directly and through
    // hostValueType.
    std::int32_t type;
};

// Builds test data that exercises embedded zeros. Because 7 is odd, the sequence goes through all
// 256 byte values in every 256 consecutive positions, so any string of 256 bytes or more contains
// each value at least once.
std::string AllBytes(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // The bytes start 3, 10, 17. The first zero falls at index 219, since 219 * 7 + 3 = 1536 =
        // 6 * 256. Strings shorter than 220 bytes therefore contain no zero, while those of 4095
        // and up contain many.
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    return bytes;
}

// The cases sit where a careless conversion would lose something: the sign of -0.0, the low bits
// of a NaN, an empty string against Void. "ZeroBytes" passes its length 6 explicitly, because a
// std::string built from the literal alone would stop at the leading zero and be empty.
const RoundTripCase kRoundTrips[] = {
    {"Void", Void{}, kHostTypeVoid},
    {"Zero", std::int32_t{0}, kHostTypeInteger},
    {"MinInteger", std::numeric_limits<std::int32_t>::min(), kHostTypeInteger},
    {"MinusOne", std::int32_t{-1}, kHostTypeInteger},
    {"Float", 1.5, kHostTypeFloat},
    {"NegativeZero", -0.0, kHostTypeFloat},
    {"NaNPayload", std::bit_cast<double>(std::uint64_t{0x7FF8000000000123}), kHostTypeFloat},
    {"EmptyString", std::string(), kHostTypeString},
    {"Text", std::string("OK"), kHostTypeString},
    {"ZeroBytes", std::string("\0a\0\0b\0", 6), kHostTypeString},
    {"String64001", AllBytes(64001), kHostTypeString},
    {"Symbol", Symbol{"fileNotOpened"}, kHostTypeSymbol},
    {"Object", ObjectRef{3}, kHostTypeObject},
};

class ValueRoundTrip : public StrictHostTest,
                       public ::testing::WithParamInterface<RoundTripCase> {};

// Takes each value through its whole life: made by the host, asked for its type through the
// interface, read back, released. The checks after the release apply to kinds without storage as
// well, which must leave no block behind either.
TEST_P(ValueRoundTrip, ReadsBackWhatWasMadeAndFreesItsStorage) {
    const RoundTripCase& c = GetParam();
    HostValue value = host_.MakeValue(c.value);
    EXPECT_EQ(value.type, c.type);

    std::int32_t type = -1;
    ASSERT_EQ(values_->methods->hostValueType(values_, &value, &type), kMoaOk);
    EXPECT_EQ(type, c.type);
    // Reading copies the content out and leaves the host value as it was, so the release further
    // down is still needed and still finds the storage.
    const Value back = host_.ReadValue(value);
    EXPECT_TRUE(SameValue(back, c.value)) << Describe(back) << " vs " << Describe(c.value);

    // ReleaseValue also resets the caller's struct to Void. A test that wants to try a stale
    // handle must therefore copy the HostValue before this step.
    host_.ReleaseValue(value);
    EXPECT_EQ(value.type, kHostTypeVoid);
    EXPECT_EQ(host_.LiveBlocks(), 0u);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Values, ValueRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         CaseName<RoundTripCase>);

// A string value's word is the handle of its block, which is why hostHandleSize accepts it. Three
// bytes of text give a size of 3 + 1 = 4, and the extra byte reads as zero.
TEST_F(StrictHostTest, StringStorageIsTheBytesAndAZeroInABlockOfLengthPlusOne) {
    const std::string bytes("\0x\0", 3);
    HostValue value = host_.MakeValue(bytes);

    std::uint32_t size = 0;
    ASSERT_EQ(memory_->methods->hostHandleSize(memory_, value.word, &size), kMoaOk);
    EXPECT_EQ(size, 4u);
    char* text = nullptr;
    ASSERT_EQ(values_->methods->hostGetStringPtr(values_, &value, &text), kMoaOk);
    EXPECT_EQ(std::string(text, 4), std::string("\0x\0\0", 4));
    text[1] = 'y';  // the pointer is the value's own storage
    // Every pointer taken needs this release before the value goes. Otherwise ReleaseValue would
    // find the pointer still out, and the list of violations at the end would not be empty.
    EXPECT_EQ(values_->methods->hostReleaseStringPtr(values_, &value), kMoaOk);
    EXPECT_EQ(std::get<std::string>(host_.ReadValue(value)), std::string("\0y\0", 3));

    host_.ReleaseValue(value);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

TEST_F(StrictHostTest, MakeStringTakesTheTextUpToItsZeroByte) {
    // The literal holds five characters and its terminator, but the interface gets no length, so
    // the text ends at the inner zero and "cd" is dropped.
    HostValue value = MakeString("ab\0cd");
    EXPECT_EQ(host_.ReadValue(value), Value(std::string("ab")));
    host_.ReleaseValue(value);
}

// A text inside one of the host's blocks is copied in pieces that find its
// zero byte on the way; the answer is what strlen finds, wherever the zero
// falls against the pieces, and a text without one before the block's end
// still ends where strlen ends it.
TEST_F(StrictHostTest, MakeStringFromABlockTakesTheTextUpToItsZeroByte) {
    struct Case {
        std::size_t blockSize;
        std::size_t start;  // where the text starts in the block
        // Counted from the start of the block, not of the text: {64001, 5, 4101} is a text of 4101
        // - 5 = 4096 bytes.
        std::size_t zero;   // where its zero byte is; blockSize: none in the block
    };
    // Zeros at 4095, 4096 and 8192 fall just before, on and further past a 4096-byte step, and the
    // start at 5 shifts the text against it. {64001, 0, 0} and {9000, 8999, 8999} are empty texts,
    // the latter at the block's last byte, so no search may look for more room there.
    const Case kCases[] = {
        {64001, 0, 64000}, {64001, 0, 17}, {64001, 0, 4095}, {64001, 0, 4096},   {64001, 0, 8192},
        {64001, 5, 4101},  {64001, 0, 0},  {10, 0, 10},      {9000, 8999, 8999},
    };
    for (const HostChecks checks : {HostChecks::kAccounting, HostChecks::kFull}) {
        host_.SetChecks(checks);
        for (const Case& c : kCases) {
            SCOPED_TRACE(ChecksName(checks) + " size " + std::to_string(c.blockSize) + " start " +
                         std::to_string(c.start) + " zero " + std::to_string(c.zero));
            HostBlock block = 0;
            ASSERT_EQ(memory_->methods->hostNewHandle(
                          memory_, static_cast<std::uint32_t>(c.blockSize), &block),
                      kMoaOk);
            void* locked = nullptr;
            ASSERT_EQ(memory_->methods->hostLockHandle(memory_, block, &locked), kMoaOk);
            auto* bytes = static_cast<char*>(locked);
            for (std::size_t i = 0; i < c.blockSize; ++i) {
                // Letters only, never a zero, so the zero placed below is the only one the block's
                // own bytes can contain.
                bytes[i] = static_cast<char>('a' + i % 26);
            }
            if (c.zero < c.blockSize) {
                bytes[c.zero] = '\0';
            }
            const std::string expected(bytes + c.start);  // as strlen ends it
            // The source text lies inside a block, which therefore stays locked until the host has
            // copied it. The new value has storage of its own and remains valid when the source
            // block is unlocked and freed.
            HostValue value = MakeString(bytes + c.start);
            EXPECT_EQ(host_.ReadValue(value), Value(expected));
            // Unlock comes before free, because the host refuses to free a locked block and
            // records a violation, which the check after the loops would find.
            memory_->methods->hostUnlockHandle(memory_, block);
            memory_->methods->hostFreeHandle(memory_, block);
            host_.ReleaseValue(value);
        }
    }
    EXPECT_EQ(host_.LiveBlocks(), 0u);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

TEST_F(StrictHostTest, SymbolsAreInternedIgnoringCaseAndKeepTheFirstSpelling) {
    std::int32_t first = 0;
    std::int32_t again = 0;
    std::int32_t other = 0;
    ASSERT_EQ(values_->methods->hostStringToSymbol(values_, "readError", &first), kMoaOk);
    ASSERT_EQ(values_->methods->hostStringToSymbol(values_, "READERROR", &again), kMoaOk);
    ASSERT_EQ(values_->methods->hostStringToSymbol(values_, "readSizeMismatch", &other), kMoaOk);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);

    HostValue value{kHostTypeVoid, 0};
    // Uses the number obtained with the upper-case spelling. That it still reads back as
    // "readError" shows that the number stands for one shared entry and that the later spelling
    // did not replace the first.
    ASSERT_EQ(values_->methods->hostMakeSymbol(values_, again, &value), kMoaOk);
    EXPECT_EQ(host_.ReadValue(value), Value(Symbol{"readError"}));
    EXPECT_EQ(host_.MakeValue(Symbol{"ReadError"}).word, static_cast<std::uint32_t>(first));
}

TEST_F(StrictHostTest, MakeSymbolOfAnUnknownNumberIsRefused) {
    // A value with a known content, so the test can see that the refusal left it alone: the word
    // must still be 77 afterwards.
    HostValue value{kHostTypeInteger, 77};
    EXPECT_NE(values_->methods->hostMakeSymbol(values_, 12345, &value), kMoaOk);
    EXPECT_EQ(value.word, 77u);
    EXPECT_THAT(host_.TakeViolations(), ElementsAre(HasSubstr("unknown symbol number 12345")));
}

// ---------------------------------------------------------------- fetches

enum class Getter { kInteger, kFloat, kString };

struct FetchCase {
    friend void PrintTo(const FetchCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    Getter getter;
    Value value;
    // The size told to the host, counting the terminator: "abc" needs 4, so 4 fits and 3 is too
    // small. The other getters ignore it.
    std::int32_t bufferSize;  // for kString
    MoaError expected;
};

// The getters convert nothing: 2.0 is refused as an integer though it is whole, 2 as a float, and
// "12" as a number. "StringWithZeroByte" is refused with 256 bytes of room, so the reason is its
// content and not the size.
const FetchCase kFetches[] = {
    {"IntegerOfInteger", Getter::kInteger, std::int32_t{-7}, 0, kMoaOk},
    {"IntegerOfFloat", Getter::kInteger, 2.0, 0, ErrHostBadValue},
    {"IntegerOfString", Getter::kInteger, std::string("12"), 0, ErrHostBadValue},
    {"IntegerOfVoid", Getter::kInteger, Void{}, 0, ErrHostBadValue},
    {"FloatOfFloat", Getter::kFloat, 2.5, 0, kMoaOk},
    {"FloatOfInteger", Getter::kFloat, std::int32_t{2}, 0, ErrHostBadValue},
    {"FloatOfSymbol", Getter::kFloat, Symbol{"x"}, 0, ErrHostBadValue},
    {"StringExactFit", Getter::kString, std::string("abc"), 4, kMoaOk},
    {"StringOneShort", Getter::kString, std::string("abc"), 3, ErrHostBufferTooSmall},
    {"EmptyStringInOneByte", Getter::kString, std::string(), 1, kMoaOk},
    {"StringWithZeroByte", Getter::kString, std::string("a\0b", 3), 256, ErrHostBadValue},
    {"StringOfInteger", Getter::kString, std::int32_t{5}, 256, ErrHostBadValue},
    {"StringOfSymbol", Getter::kString, Symbol{"abc"}, 256, ErrHostBadValue},
};

class Fetch : public StrictHostTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(Fetch, AnswersOnlyForItsOwnKindAndWritesNothingOnRefusal) {
    const FetchCase& c = GetParam();
    HostValue value = host_.MakeValue(c.value);
    const HostValueApiMethods& m = *values_->methods;
    switch (c.getter) {
        case Getter::kInteger: {
            // The marker 99 differs from every value in the table. On success the output must
            // equal the case's value; on a refusal it must still be 99.
            std::int32_t out = 99;
            EXPECT_EQ(m.hostGetInteger(values_, &value, &out), c.expected);
            EXPECT_EQ(Value(out), c.expected == kMoaOk ? c.value : Value(std::int32_t{99}));
            break;
        }
        case Getter::kFloat: {
            double out = 99.0;
            EXPECT_EQ(m.hostGetFloat(values_, &value, &out), c.expected);
            EXPECT_EQ(Value(out), c.expected == kMoaOk ? c.value : Value(99.0));
            break;
        }
        case Getter::kString: {
            // Filled with a marker that does not occur in the test strings, and one byte longer
            // than the host is told. For "StringExactFit" the vector has 5 bytes while the host
            // hears 4.
            std::vector<char> buffer(static_cast<std::size_t>(c.bufferSize) + 1, '#');
            EXPECT_EQ(m.hostGetString(values_, &value, buffer.data(), c.bufferSize), c.expected);
            if (c.expected == kMoaOk) {
                const std::string& text = std::get<std::string>(c.value);
                // Compares one byte more than the text, so the terminator the host must write is
                // checked as well. For the empty string that one zero byte is the whole answer.
                EXPECT_EQ(std::string(buffer.data(), text.size() + 1), text + '\0');
            } else {
                // The first byte suffices to show a partial copy, since a copy that ran out of
                // room midway would have begun here.
                EXPECT_EQ(buffer[0], '#');
            }
            break;
        }
    }
    host_.ReleaseValue(value);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Getters, Fetch, ::testing::ValuesIn(kFetches), CaseName<FetchCase>);

// ---------------------------------------------------------------- calls

TEST_F(StrictHostTest, CallHandsOverArgumentsPaddedWithVoidAndReadsTheResult) {
    std::vector<std::int32_t> types;
    std::int32_t count = 0;
    std::int32_t method = 0;
    const Value result = RunCall(
        5, {ObjectRef{1}, std::string("name")},
        [&](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
            method = record.methodNumber;
            count = record.argCount;
            for (std::int32_t i = 0; i < record.argCount; ++i) {
                types.push_back(record.args[i].type);
            }
            // The result slot arrives as Void, so a body can write it without releasing anything
            // first. Overwriting a result the body itself made is different and leaks, as one of
            // the breach cases shows.
            EXPECT_EQ(record.result.type, kHostTypeVoid);
            values->methods->hostMakeString(values, "OK", &record.result);
        },
        4);
    EXPECT_EQ(result, Value(std::string("OK")));
    EXPECT_EQ(method, 5);
    EXPECT_EQ(count, 4);
    // Two arguments with a minimum of four give a count of 4, the last two being Void. The given
    // arguments keep their places and kinds.
    EXPECT_THAT(types, ElementsAre(kHostTypeObject, kHostTypeString, kHostTypeVoid, kHostTypeVoid));
    EXPECT_EQ(host_.LastCallCode(), 0x1234);
    // Both the copy made for the string argument and the storage of the answer are gone by now:
    // the host has turned the answer into an ordinary Value and released what held it.
    EXPECT_EQ(host_.LiveBlocks(), 0u);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

// String answers of every length, zero bytes and all, arrive whole under
// either checks, reused storage included, and nothing of them stays behind.
TEST_F(StrictHostTest, StringAnswersOfEveryLengthArriveWhole) {
    for (const HostChecks checks : {HostChecks::kFull, HostChecks::kAccounting}) {
        host_.SetChecks(checks);
        // Short answers sit in cells of their own up to 31 bytes.
        for (const std::size_t length : {0, 2, 15, 16, 30, 31, 32, 4095, 4096, 64000, 100000}) {
            SCOPED_TRACE(ChecksName(checks) + " " + std::to_string(length));
            // Storage includes the terminator, so 30 takes 31 bytes, 31 fills a 32-byte cell
            // exactly, and 32 needs 33 and no longer fits. A change to the cell size should move
            // these lengths along with it.
            const std::string bytes = AllBytes(length);
            const Value result =
                // Made as hostMakeString would, but with zero bytes inside.
                RunCall(6, {}, [&](CallRecord& record, HostValueApi*, HostMemoryApi*) {
                    // Storing the value in the record passes ownership to the host, which reads
                    // and frees it when the call ends. The body must not release it as well.
                    record.result = host_.MakeValue(bytes);
                });
            EXPECT_TRUE(SameValue(result, bytes));
            EXPECT_EQ(host_.LiveBlocks(), 0u);
        }
    }
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

// Under constant-cost checks short strings and floats take cells: a string
// pointer taken to one still reads its bytes while other values come and go
// around it and the table of blocks grows and closes up.
TEST_F(StrictHostTest, ShortValuesKeepTheirBytesWhereTheyAreWhileOtherBlocksComeAndGo) {
    host_.SetChecks(HostChecks::kAccounting);
    const std::string kept = AllBytes(31);  // with its zero byte, a cell's size
    // Made before the others so that releasing it later removes an entry ahead of theirs, forcing
    // those that follow to change their places in the table while their bytes stay put.
    HostValue first = host_.MakeValue(std::string("first"));
    HostValue value = host_.MakeValue(kept);
    HostValue number = host_.MakeValue(-0.0);
    char* text = nullptr;
    ASSERT_EQ(values_->methods->hostGetStringPtr(values_, &value, &text), kMoaOk);
    std::vector<HostValue> others;
    // Every third value is a float and the rest are strings of one to three digits, so both kinds
    // take cells: index 3 gives 0.25 and index 4 gives "4". The number of values is there to make
    // the table grow.
    for (int i = 0; i < 300; ++i) {
        others.push_back(i % 3 == 0 ? host_.MakeValue(1.0 / (i + 1))
                                    : host_.MakeValue(std::to_string(i)));
    }
    host_.ReleaseValue(first);  // the blocks after it close up
    for (std::size_t i = 0; i < others.size(); i += 2) {
        host_.ReleaseValue(others[i]);
    }
    // Reads through the pointer taken before all the growth and releases. If the host moved a
    // cell's bytes along with its table entry, this would see other data or released storage.
    EXPECT_EQ(std::string(text, kept.size() + 1), kept + '\0');
    EXPECT_EQ(values_->methods->hostReleaseStringPtr(values_, &value), kMoaOk);
    EXPECT_TRUE(SameValue(host_.ReadValue(number), -0.0));
    // The even ones are gone, so this goes over the odd ones. Each must still have its own
    // content, which shows that its handle leads to the right entry after the table closed up.
    for (std::size_t i = 1; i < others.size(); i += 2) {
        const Value expected =
            i % 3 == 0 ? Value(1.0 / static_cast<double>(i + 1)) : Value(std::to_string(i));
        EXPECT_TRUE(SameValue(host_.ReadValue(others[i]), expected)) << i;
        host_.ReleaseValue(others[i]);
    }
    EXPECT_TRUE(SameValue(host_.ReadValue(value), kept));
    // Copied before the release, because ReleaseValue resets the struct it is given. The copy
    // keeps the old type and handle, which is what a module holding on to a dead value would have.
    const HostValue stale = value;
    host_.ReleaseValue(value);
    host_.ReleaseValue(number);
    EXPECT_EQ(host_.LiveBlocks(), 0u);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
    // A cell given back is no value any more: its handle is refused.
    EXPECT_TRUE(std::holds_alternative<Void>(host_.ReadValue(stale)));
    EXPECT_THAT(host_.TakeViolations(), ElementsAre(HasSubstr("unknown block")));
}

TEST_F(StrictHostTest, ACallThatPairsEveryTakeWithItsReleaseLeavesNoViolation) {
    const Value result =
        RunCall(7, {ObjectRef{1}, std::string("data\0", 5)},
                [](CallRecord& record, HostValueApi* values, HostMemoryApi* memory) {
                    // A copy of the struct names the same block, so the pointer may be taken and
                    // released through the copy without touching the argument slot, which the host
                    // checks for changes after the call.
                    HostValue arg = record.args[1];
                    char* text = nullptr;
                    values->methods->hostGetStringPtr(values, &arg, &text);
                    HostBlock block = 0;
                    memory->methods->hostNewHandle(memory, 12, &block);
                    void* bytes = nullptr;
                    memory->methods->hostLockHandle(memory, block, &bytes);
                    // Six bytes are the five of "data\0" plus the terminator the host adds, well
                    // within the 12 of the block. The copy must be made while the block is locked
                    // and the string pointer is still taken.
                    std::memcpy(bytes, text, 6);
                    memory->methods->hostUnlockHandle(memory, block);
                    memory->methods->hostFreeHandle(memory, block);
                    values->methods->hostReleaseStringPtr(values, &arg);
                    values->methods->hostMakeInteger(values, 6, &record.result);
                });
    EXPECT_EQ(result, Value(std::int32_t{6}));
    EXPECT_EQ(host_.LiveBlocks(), 0u);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

// A long string lent under kAccounting is the block the module reads, its
// own bytes and its terminator making a well-formed string of length + 1;
// under kFull it is copied. Either way it is back, unchanged, after.
TEST_F(StrictHostTest, ALentStringIsReadInPlaceOnlyUnderAccounting) {
    for (const HostChecks checks : {HostChecks::kAccounting, HostChecks::kFull}) {
        host_.SetChecks(checks);
        for (const std::size_t length : {2, 4096, 64000}) {
            SCOPED_TRACE(ChecksName(checks) + " " + std::to_string(length));
            const std::string bytes = AllBytes(length);
            std::vector<Value> args{ObjectRef{1}, bytes, std::int32_t{3}};
            // The address is noted before the call. Comparing it with what the module sees tells
            // lending from copying, and comparing it again after the call shows that the string
            // has its original buffer back.
            const char* lentBytes = std::get<std::string>(args[1]).data();
            const char* seen = nullptr;
            std::uint32_t size = 0;
            std::string read;
            const Value result = RunLendingCall(
                9, args, [&](CallRecord& record, HostValueApi* values, HostMemoryApi* memory) {
                    char* text = nullptr;
                    values->methods->hostGetStringPtr(values, &record.args[1], &text);
                    memory->methods->hostHandleSize(memory, record.args[1].word, &size);
                    seen = text;
                    // The bytes are copied out while the pointer is held, since it may not be read
                    // after the release. What is kept in seen is compared as an address only.
                    read.assign(text, size);
                    values->methods->hostReleaseStringPtr(values, &record.args[1]);
                    values->methods->hostMakeString(values, "OK", &record.result);
                });
            EXPECT_EQ(result, Value(std::string("OK")));
            EXPECT_EQ(size, length + 1);
            EXPECT_EQ(read, bytes + std::string(1, '\0'));
            // Length 2 is copied under either checks, so of the three lengths only 4096 and 64000
            // are read in place. The size the module sees is the same both ways: 4096 + 1 = 4097.
            const bool inPlace = checks == HostChecks::kAccounting && length > 15;
            EXPECT_EQ(seen == lentBytes, inPlace);
            EXPECT_TRUE(SameValue(args[1], bytes));
            EXPECT_EQ(std::get<std::string>(args[1]).data(), lentBytes) << "the same storage back";
            EXPECT_EQ(host_.LiveBlocks(), 0u);
        }
    }
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

// A module that answers with the lent argument itself, or keeps its
// pointer, breaks the contract; the string still comes back whole, and so
// does an answer made from it.
TEST_F(StrictHostTest, ALentStringSurvivesACallThatMisusesIt) {
    host_.SetChecks(HostChecks::kAccounting);
    const std::string bytes = AllBytes(5000);
    std::vector<Value> args{bytes};
    Value result = RunLendingCall(4, args, [](CallRecord& record, HostValueApi*, HostMemoryApi*) {
        // Result and argument now name one block, which the host frees as the answer's storage.
        // The argument is then found without storage, yet both the answer and args[0] must come
        // out with all 5000 bytes.
        record.result = record.args[0];
    });
    EXPECT_TRUE(SameValue(result, bytes));
    EXPECT_TRUE(SameValue(args[0], bytes));
    EXPECT_THAT(host_.TakeViolations(),
                ElementsAre(HasSubstr("method 4 argument 0: its storage was freed by the call")));

    // Lends the very same vector again, which works only if the first call truly put the string
    // back. This body leaves the pointer taken and sets no result.
    result = RunLendingCall(4, args, [](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
        char* text = nullptr;
        values->methods->hostGetStringPtr(values, &record.args[0], &text);
    });
    EXPECT_TRUE(SameValue(args[0], bytes));
    EXPECT_THAT(host_.TakeViolations(),
                ElementsAre(HasSubstr("method 4: string pointer not released")));
    EXPECT_EQ(host_.LiveBlocks(), 0u);
    ReleaseInterfaces();
    EXPECT_THAT(host_.Finish(), IsEmpty());
}

struct BreachCase {
    friend void PrintTo(const BreachCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    // Passed to the host as the method number. Violations noted when a call ends begin with it,
    // while those raised inside an interface method begin with that method's name.
    std::int32_t method;
    CallBody body;
    std::vector<std::string> expected;  // each a part of one violation, in order
};

// Each body breaks one rule and otherwise behaves. They are given an object as argument 0 and a
// string as argument 1, and they capture nothing, so one table can serve every host and every
// combination of checks and lending.
const BreachCase kBreaches[] = {
    {"StringPointerNotReleased",
     6,
     [](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
         HostValue arg = record.args[1];
         char* text = nullptr;
         values->methods->hostGetStringPtr(values, &arg, &text);
     },
     {"method 6: string pointer not released"}},
    {"ResultPointerNotReleased",
     6,
     [](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
         values->methods->hostMakeString(values, "xxxx", &record.result);
         char* text = nullptr;
         values->methods->hostGetStringPtr(values, &record.result, &text);
     },
     {"method 6: string pointer not released"}},
    {"BlockLeftLocked",
     6,
     [](CallRecord&, HostValueApi*, HostMemoryApi* memory) {
         // One missing unlock yields two violations, because the block is also never freed: first
         // the lock left behind, then the leak. The expected parts follow that order.
         HostBlock block = 0;
         memory->methods->hostNewHandle(memory, 12, &block);
         void* bytes = nullptr;
         memory->methods->hostLockHandle(memory, block, &bytes);
     },
     {"method 6: block", "left locked (12 bytes)", "method 6: 1 block leaked (12 bytes)"}},
    {"BlockLeaked",
     7,
     [](CallRecord&, HostValueApi*, HostMemoryApi* memory) {
         HostBlock block = 0;
         memory->methods->hostNewHandle(memory, 12, &block);
     },
     {"method 7: 1 block leaked (12 bytes)"}},
    {"ResultOverwrittenWithoutRelease",
     7,
     [](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
         values->methods->hostMakeString(values, "first", &record.result);
         // The second make does not release the first one's storage, so "first" is lost with 5 + 1
         // = 6 bytes. "second" is the proper result and is freed by the host, hence one leaked
         // block and not two.
         values->methods->hostMakeString(values, "second", &record.result);
     },
     {"method 7: 1 block leaked (6 bytes)"}},
    {"ReleasePointerNeverTaken",
     7,
     [](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
         HostValue arg = record.args[1];
         values->methods->hostReleaseStringPtr(values, &arg);
     },
     {"hostReleaseStringPtr: no string pointer was taken"}},
    {"ValueReleasedWhilePointerTaken",
     6,
     [](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
         values->methods->hostMakeString(values, "xx", &record.result);
         char* text = nullptr;
         values->methods->hostGetStringPtr(values, &record.result, &text);
         values->methods->hostReleaseValue(values, &record.result);
         values->methods->hostReleaseStringPtr(values, &record.result);
     },
     {"hostReleaseValue: string released while its pointer is still taken"}},
    {"ValueReleasedTwice",
     6,
     [](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
         values->methods->hostMakeString(values, "xx", &record.result);
         // The copy holds on to the handle from before the first release, so the second release
         // names a block that no longer exists. This is how a duplicated HostValue leads to a
         // double release.
         HostValue copy = record.result;
         values->methods->hostReleaseValue(values, &record.result);
         values->methods->hostReleaseValue(values, &copy);
     },
     {"hostReleaseValue: string value holds unknown block"}},
    {"ArgumentReleasedByTheCall",
     7,
     [](CallRecord& record, HostValueApi* values, HostMemoryApi*) {
         // Two violations come from this one step: the argument slot in the record is changed, and
         // the storage behind it is gone. The caller's own string must nevertheless survive when
         // it was lent.
         values->methods->hostReleaseValue(values, &record.args[1]);
     },
     {"method 7 argument 1: overwritten by the call",
      "method 7 argument 1: its storage was freed by the call"}},
    {"ArgumentOverwrittenKeepingItsKind",
     7,
     [](CallRecord& record, HostValueApi*, HostMemoryApi*) { record.args[0].word += 1; },
     {"method 7 argument 0: overwritten by the call"}},
    {"FreeOfAStaleHandle",
     7,
     [](CallRecord&, HostValueApi*, HostMemoryApi* memory) {
         HostBlock block = 0;
         memory->methods->hostNewHandle(memory, 4, &block);
         memory->methods->hostFreeHandle(memory, block);
         memory->methods->hostFreeHandle(memory, block);
     },
     {"hostFreeHandle: unknown block", "(freed already)"}},
    {"FreeOfALockedBlock",
     7,
     [](CallRecord&, HostValueApi*, HostMemoryApi* memory) {
         HostBlock block = 0;
         memory->methods->hostNewHandle(memory, 4, &block);
         void* bytes = nullptr;
         memory->methods->hostLockHandle(memory, block, &bytes);
         // Refused with a violation, and the block stays alive. The unlock and free that follow
         // are then valid, so the early free is the one breach in this body.
         memory->methods->hostFreeHandle(memory, block);
         memory->methods->hostUnlockHandle(memory, block);
         memory->methods->hostFreeHandle(memory, block);
     },
     {"hostFreeHandle: block", "is locked"}},
    {"FreeOfAValuesBlock",
     7,
     [](CallRecord& record, HostValueApi*, HostMemoryApi* memory) {
         // The handle is real, but it belongs to a string value, and such storage goes by
         // releasing the value and not by freeing the handle.
         memory->methods->hostFreeHandle(memory, record.args[1].word);
     },
     {"is a value's storage"}},
    {"UnlockOfAnUnlockedBlock",
     7,
     [](CallRecord&, HostValueApi*, HostMemoryApi* memory) {
         HostBlock block = 0;
         memory->methods->hostNewHandle(memory, 4, &block);
         memory->methods->hostUnlockHandle(memory, block);
         memory->methods->hostFreeHandle(memory, block);
     },
     {"hostUnlockHandle: block", "is not locked"}},
};

using BreachParam = std::tuple<BreachCase, HostChecks, bool>;  // bool: the strings lent

// Each breach runs four times, under both kinds of checks and with the string lent or copied. A
// new table entry must therefore hold in all four settings, messages included.
class CallBreach : public StrictHostTest, public ::testing::WithParamInterface<BreachParam> {};

// Every breach is found with the constant-cost checks as well as the full,
// with the argument's bytes copied or lent, and a lent string comes back.
TEST_P(CallBreach, IsNamedAndCleanedUpSoNothingIsReportedTwice) {
    const auto& [c, checks, lent] = GetParam();
    host_.SetChecks(checks);
    // The lent text must be long enough not to fall under the short strings that are copied
    // anyway. Otherwise the "Lent" runs would repeat the "Copied" ones.
    const std::string text = lent ? "data, long enough to be lent in place" : "data";
    std::vector<Value> args{ObjectRef{1}, text};
    if (lent) {
        RunLendingCall(c.method, args, c.body);
        EXPECT_EQ(args[1], Value(text));
    } else {
        RunCall(c.method, args, c.body);
    }
    const std::vector<std::string> violations = host_.TakeViolations();
    std::string all;
    for (const std::string& v : violations) {
        all += v + "\n";
    }
    // The parts are searched in order, each from the end of the previous hit, so they may lie in
    // one violation or in several. Further violations between them do not fail the test. A missing
    // part leaves the position unchanged, so the later ones are still looked for and reported on
    // their own.
    std::size_t from = 0;
    for (const std::string& part : c.expected) {
        const std::size_t at = all.find(part, from);
        EXPECT_NE(at, std::string::npos) << "missing \"" << part << "\" in:\n" << all;
        from = at == std::string::npos ? from : at + part.size();
    }
    // The host has cleaned up after the breach by itself. With the fixture's references returned,
    // Finish has nothing more to tell, so a breach named in one call does not surface again later.
    EXPECT_EQ(host_.LiveBlocks(), 0u);
    ReleaseInterfaces();
    EXPECT_THAT(host_.Finish(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Breaches, CallBreach,
                         ::testing::Combine(::testing::ValuesIn(kBreaches),
                                            ::testing::Values(HostChecks::kFull,
                                                              HostChecks::kAccounting),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<BreachParam>& tested) {
                             // Joins the three parameters into names such as
                             // "BlockLeakedFullLent". Case names must stay unique in the table,
                             // since the suffixes are the same for every breach.
                             return std::string(std::get<0>(tested.param).name) +
                                    ChecksName(std::get<1>(tested.param)) +
                                    (std::get<2>(tested.param) ? "Lent" : "Copied");
                         });

// ---------------------------------------------------------------- interfaces

TEST_F(StrictHostTest, EachInterfaceHandsOutOneReferencePerQuery) {
    EXPECT_EQ(host_.ValueApiRefs(), 1);
    EXPECT_EQ(host_.MemoryApiRefs(), 1);
    EXPECT_EQ(values_->methods->AddRef(values_), 2u);
    EXPECT_EQ(values_->methods->Release(values_), 1u);
    ReleaseInterfaces();
    EXPECT_EQ(host_.ValueApiRefs(), 0);
    EXPECT_EQ(host_.MemoryApiRefs(), 0);
    EXPECT_THAT(host_.Finish(), IsEmpty());
}

TEST_F(StrictHostTest, AnUnknownInterfaceIdAnswersNoInterfaceAndWritesNothing) {
    // Starts out as a non-null address, so that any write by the host shows, one of null included.
    void* out = &host_;
    EXPECT_EQ(Query(moa_ids::kIMoaDrxLingo, &out), ErrNoInterface);
    EXPECT_EQ(out, &host_);
    ReleaseInterfaces();
    EXPECT_THAT(host_.Finish(), IsEmpty());
}

TEST_F(StrictHostTest, AReleaseTooManyIsRecordedWhenItHappens) {
    ReleaseInterfaces();
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
    // Calls through an interface whose count is already zero. That works because the interface
    // belongs to the host, which is still alive, and the violation is noted at this call and not
    // saved for Finish.
    memory_->methods->Release(memory_);
    EXPECT_THAT(host_.TakeViolations(),
                ElementsAre("HostMemoryApi released more often than it was referenced"));
    EXPECT_THAT(host_.Finish(), IsEmpty());
}

TEST_F(StrictHostTest, AnInterfaceNeverReleasedIsReportedAtFinish) {
    values_->methods->Release(values_);
    EXPECT_THAT(host_.Finish(), ElementsAre("HostMemoryApi: 1 reference never released"));
    // The first Finish settled what it reported, so asking again yields an empty list and not the
    // same reference a second time.
    EXPECT_THAT(host_.Finish(), IsEmpty());
}

TEST_F(StrictHostTest, FinishReportsAndFreesEverythingLeftOver) {
    HostBlock block = 0;
    ASSERT_EQ(memory_->methods->hostNewHandle(memory_, 10, &block), kMoaOk);
    HostAllocator* allocator = host_.allocator();
    ASSERT_NE(allocator->methods->hostAlloc(allocator, 24), nullptr);
    // The returned instance is dropped on purpose. Blocks, allocations and instances are counted
    // apart, and Finish lists them in that order after the interfaces have been given back.
    host_.NewInstance(64);
    ReleaseInterfaces();
    EXPECT_THAT(host_.Finish(), ElementsAre("1 block left (10 bytes)",
                                            "1 allocation left (24 bytes)", "1 instance left"));
    EXPECT_EQ(host_.LiveBlocks(), 0u);
    EXPECT_EQ(host_.LiveAllocations(), 0u);
}

// ---------------------------------------------------------------- memory

TEST_F(StrictHostTest, HandlesAreNeverZeroNorReusedSoAStaleHandleIsCaught) {
    HostBlock first = 0;
    // Even a block of no bytes gets a handle, and that handle differs from zero, which the failing
    // hostNewHandle writes to mean no block.
    ASSERT_EQ(memory_->methods->hostNewHandle(memory_, 0, &first), kMoaOk);
    EXPECT_NE(first, 0u);
    ASSERT_EQ(memory_->methods->hostFreeHandle(memory_, first), kMoaOk);
    HostBlock second = 0;
    ASSERT_EQ(memory_->methods->hostNewHandle(memory_, 0, &second), kMoaOk);
    EXPECT_NE(second, first);

    void* bytes = &host_;
    EXPECT_NE(memory_->methods->hostLockHandle(memory_, first, &bytes), kMoaOk);
    // A refused lock writes null over the old pointer, unlike the refused getters and queries,
    // which leave their output alone. A module that ignores the code is thus left without a usable
    // address.
    EXPECT_EQ(bytes, nullptr);
    std::uint32_t size = 5;
    EXPECT_NE(memory_->methods->hostHandleSize(memory_, first, &size), kMoaOk);
    EXPECT_THAT(host_.TakeViolations(), ElementsAre(HasSubstr("hostLockHandle: unknown block"),
                                                    HasSubstr("hostHandleSize: unknown block")));
    memory_->methods->hostFreeHandle(memory_, second);
}

TEST_F(StrictHostTest, ABlockKeepsItsBytesAcrossLocksAndTellsItsSize) {
    HostBlock block = 0;
    ASSERT_EQ(memory_->methods->hostNewHandle(memory_, 3, &block), kMoaOk);
    void* bytes = nullptr;
    ASSERT_EQ(memory_->methods->hostLockHandle(memory_, block, &bytes), kMoaOk);
    std::memcpy(bytes, "xyz", 3);
    ASSERT_EQ(memory_->methods->hostUnlockHandle(memory_, block), kMoaOk);
    // The pointer is fetched anew, because under full checks the block may have moved at the
    // unlock and the old address is no longer valid.
    ASSERT_EQ(memory_->methods->hostLockHandle(memory_, block, &bytes), kMoaOk);
    EXPECT_EQ(std::string(static_cast<char*>(bytes), 3), "xyz");
    std::uint32_t size = 0;
    EXPECT_EQ(memory_->methods->hostHandleSize(memory_, block, &size), kMoaOk);
    EXPECT_EQ(size, 3u);
    memory_->methods->hostUnlockHandle(memory_, block);
    memory_->methods->hostFreeHandle(memory_, block);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

// Under full checks a block moves when its last lock goes, so a pointer kept
// past the unlock no longer points at the block; under constant-cost checks
// it stays. Either way the bytes go with the block.
TEST_F(StrictHostTest, AnUnlockedBlockMovesOnlyUnderFullChecks) {
    for (const HostChecks checks : {HostChecks::kFull, HostChecks::kAccounting}) {
        SCOPED_TRACE(ChecksName(checks));
        host_.SetChecks(checks);
        HostBlock block = 0;
        ASSERT_EQ(memory_->methods->hostNewHandle(memory_, 5000, &block), kMoaOk);
        void* first = nullptr;
        ASSERT_EQ(memory_->methods->hostLockHandle(memory_, block, &first), kMoaOk);
        std::memset(first, 'a', 5000);
        void* nested = nullptr;
        ASSERT_EQ(memory_->methods->hostLockHandle(memory_, block, &nested), kMoaOk);
        EXPECT_EQ(nested, first) << "a locked block stays where it is";
        // Two locks need two unlocks. After this one the block is still locked once and must not
        // move; the next unlock is the last, and it is the one that moves it under full checks.
        ASSERT_EQ(memory_->methods->hostUnlockHandle(memory_, block), kMoaOk);
        ASSERT_EQ(memory_->methods->hostUnlockHandle(memory_, block), kMoaOk);
        void* again = nullptr;
        ASSERT_EQ(memory_->methods->hostLockHandle(memory_, block, &again), kMoaOk);
        // Only the addresses are compared here. The old pointer must not be read through any more,
        // so the content check below uses the new one.
        EXPECT_EQ(again != first, checks == HostChecks::kFull);
        const auto* bytes = static_cast<const unsigned char*>(again);
        EXPECT_EQ(std::count(bytes, bytes + 5000, 'a'), 5000);
        memory_->methods->hostUnlockHandle(memory_, block);
        memory_->methods->hostFreeHandle(memory_, block);
    }
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

// Full checks fill fresh blocks with a pattern, so a read of bytes nobody
// wrote shows; constant-cost checks keep freed storage for reuse, bounded.
TEST_F(StrictHostTest, FreshBlocksArePatternedUnderFullChecksAndStorageIsReusedOtherwise) {
    HostBlock block = 0;
    ASSERT_EQ(memory_->methods->hostNewHandle(memory_, 64, &block), kMoaOk);
    void* bytes = nullptr;
    ASSERT_EQ(memory_->methods->hostLockHandle(memory_, block, &bytes), kMoaOk);
    const auto* fresh = static_cast<const unsigned char*>(bytes);
    EXPECT_EQ(std::count(fresh, fresh + 64, 0xCD), 64);
    memory_->methods->hostUnlockHandle(memory_, block);
    memory_->methods->hostFreeHandle(memory_, block);
    // Under full checks freed storage is not kept for reuse, so the count starts from zero when
    // the test switches to the constant-cost checks.
    EXPECT_EQ(host_.HeldBuffers(), 0u);

    host_.SetChecks(HostChecks::kAccounting);
    // Three times the limit are alive together and then freed, so two thirds of them must really
    // be given up. Freeing each before making the next would not test the bound, as one buffer
    // could serve them all.
    std::vector<HostBlock> blocks(3 * StrictHost::kMaxHeldBuffers);
    for (HostBlock& each : blocks) {
        ASSERT_EQ(memory_->methods->hostNewHandle(memory_, 64000, &each), kMoaOk);
    }
    for (HostBlock each : blocks) {
        memory_->methods->hostFreeHandle(memory_, each);
    }
    EXPECT_EQ(host_.HeldBuffers(), StrictHost::kMaxHeldBuffers);
    ASSERT_EQ(memory_->methods->hostNewHandle(memory_, 64000, &block), kMoaOk);
    EXPECT_EQ(host_.HeldBuffers(), StrictHost::kMaxHeldBuffers - 1) << "one taken back";
    memory_->methods->hostFreeHandle(memory_, block);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

TEST_F(StrictHostTest, TheAllocatorCountsLiveAllocationsAndRefusesStrangePointers) {
    HostAllocator* allocator = host_.allocator();
    void* a = allocator->methods->hostAlloc(allocator, 16);
    void* b = allocator->methods->hostAlloc(allocator, 16);
    EXPECT_EQ(host_.LiveAllocations(), 2u);
    allocator->methods->hostFree(allocator, a);
    EXPECT_EQ(host_.LiveAllocations(), 1u);
    // The repeated free is refused and leaves the count at 1 for b, so freeing b afterwards brings
    // it to 0 and not below.
    allocator->methods->hostFree(allocator, a);
    EXPECT_THAT(host_.TakeViolations(), ElementsAre(HasSubstr("is not a live allocation")));
    allocator->methods->hostFree(allocator, b);
    EXPECT_EQ(host_.LiveAllocations(), 0u);
}

// ---------------------------------------------------------------- faults

TEST_F(StrictHostTest, AFaultSkipsThenFailsTheGivenNumberOfCalls) {
    // The first number is how many calls pass, the second how many then fail: call 1 succeeds,
    // calls 2 and 3 fail, call 4 succeeds again.
    host_.Fail(HostOp::kMakeString, 1, 2);
    std::vector<bool> succeeded;
    for (int i = 0; i < 4; ++i) {
        HostValue value{kHostTypeInteger, 42};
        const MoaError code = values_->methods->hostMakeString(values_, "x", &value);
        succeeded.push_back(code == kMoaOk);
        if (code != kMoaOk) {
            EXPECT_EQ(value.type, kHostTypeInteger);  // untouched
            EXPECT_EQ(value.word, 42u);
        }
        host_.ReleaseValue(value);
    }
    EXPECT_THAT(succeeded, ElementsAre(true, false, false, true));
    // Failed calls count too, so all four appear. The skip and failure numbers of a fault can
    // therefore be worked out from the total count of calls.
    EXPECT_EQ(host_.CallsOf(HostOp::kMakeString), 4);
    EXPECT_EQ(host_.LiveBlocks(), 0u);
}

TEST_F(StrictHostTest, AFailedNewHandleWritesZeroAndAnswersOutOfMemory) {
    // A count of -1 puts no end to the failures: all three calls below fail, and the operation
    // works again only after ClearFaults.
    host_.Fail(HostOp::kNewHandle, 0, -1);
    for (int i = 0; i < 3; ++i) {
        // Starts at 77 to show that a failure writes 0 here, where a failing hostMakeString leaves
        // its output untouched.
        HostBlock block = 77;
        EXPECT_EQ(memory_->methods->hostNewHandle(memory_, 8, &block), ErrOutOfMemory);
        EXPECT_EQ(block, 0u);
    }
    host_.ClearFaults();
    HostBlock block = 0;
    EXPECT_EQ(memory_->methods->hostNewHandle(memory_, 8, &block), kMoaOk);
    memory_->methods->hostFreeHandle(memory_, block);
    EXPECT_EQ(host_.CallsOf(HostOp::kNewHandle), 4);
}

TEST_F(StrictHostTest, FailedQueriesAndAllocationsHandOutNothing) {
    // Set after SetUp has made its own query, which had to succeed. The count of 1 below is that
    // earlier reference, so the failed query added none.
    host_.Fail(HostOp::kQueryValueApi);
    host_.Fail(HostOp::kAlloc);
    void* out = &host_;
    EXPECT_EQ(Query(moa_ids::kHostValueApi, &out), ErrNoInterface);
    EXPECT_EQ(out, &host_);
    EXPECT_EQ(host_.ValueApiRefs(), 1);
    HostAllocator* allocator = host_.allocator();
    EXPECT_EQ(allocator->methods->hostAlloc(allocator, 8), nullptr);
    EXPECT_EQ(host_.LiveAllocations(), 0u);
}

// ---------------------------------------------------------------- instances

// The reference NewInstance hands out is the host's: a Release that gives
// it back is named when it happens, not later at the free.
TEST_F(StrictHostTest, ReleasingTheHostsOwnInstanceReferenceIsRecordedAtTheRelease) {
    InstanceHeader* instance = host_.NewInstance(100);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->objectMethods->AddRef(instance), 2u);
    EXPECT_EQ(instance->objectMethods->Release(instance), 1u);
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
    // The count falls to 0, but the object is not destroyed, as the AddRef below still works on
    // it. That AddRef brings the count back to the 1 that FreeInstance expects, so no second
    // violation follows.
    EXPECT_EQ(instance->objectMethods->Release(instance), 0u);
    EXPECT_THAT(host_.TakeViolations(), ElementsAre(HasSubstr("the host's own reference")));
    EXPECT_EQ(instance->objectMethods->AddRef(instance), 1u);
    host_.FreeInstance(instance);
    ReleaseInterfaces();
    EXPECT_THAT(host_.Finish(), IsEmpty());
}

TEST_F(StrictHostTest, NewInstanceFillsTheHeaderAndCountsReferences) {
    InstanceHeader* instance = host_.NewInstance(100);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->hostCallback, host_.callback());
    EXPECT_EQ(instance->allocator, host_.allocator());
    ASSERT_NE(instance->objectMethods, nullptr);
    // The size given to NewInstance includes the header, so the module's own part is 100 -
    // sizeof(InstanceHeader) bytes, starts right behind the header, and must arrive filled with
    // zeros.
    const auto* after = reinterpret_cast<const unsigned char*>(instance + 1);
    EXPECT_EQ(std::count(after, after + 100 - sizeof(InstanceHeader), 0),
              static_cast<std::ptrdiff_t>(100 - sizeof(InstanceHeader)));

    EXPECT_EQ(host_.InstanceRefCount(instance), 1);
    EXPECT_EQ(instance->objectMethods->AddRef(instance), 2u);
    EXPECT_EQ(instance->objectMethods->AddRef(instance), 3u);
    EXPECT_EQ(instance->objectMethods->Release(instance), 2u);
    EXPECT_EQ(host_.InstanceRefCount(instance), 2);

    void* out = &host_;
    EXPECT_EQ(instance->objectMethods->QueryInterface(instance, &moa_ids::kIMoaDrxLingo, &out),
              ErrNoInterface);
    // Changes the code with which instances refuse a query. Both refusals leave out as it was, and
    // both are counted.
    host_.SetInstanceQueryAnswer(ErrOutOfMemory);
    EXPECT_EQ(instance->objectMethods->QueryInterface(instance, &moa_ids::kIMoaDrxLingo, &out),
              ErrOutOfMemory);
    EXPECT_EQ(out, &host_);
    EXPECT_EQ(host_.InstanceQueryCalls(), 2);

    host_.FreeInstance(instance);  // one reference still left on it
    // The count went 1, 2, 3, 2, so one reference is left over besides the host's. The instance is
    // freed all the same, which is why the second FreeInstance reports a pointer that is not live
    // and not another wrong count.
    EXPECT_THAT(host_.TakeViolations(),
                ElementsAre("FreeInstance: instance freed with reference count 2 instead of 1"));
    host_.FreeInstance(instance);
    EXPECT_THAT(host_.TakeViolations(), ElementsAre(HasSubstr("is not a live instance")));
    ReleaseInterfaces();
    EXPECT_THAT(host_.Finish(), IsEmpty());
}

// These texts end up in failure messages, so kinds that look alike must stay distinct: 2.0 keeps
// its decimal part to differ from the integer 2, a symbol has its # and a string its quotes. Zero
// bytes and quotes inside a string are escaped, and a very long string states its byte count.
TEST(DescribeTest, ShowsEachKindReadably) {
    EXPECT_EQ(Describe(Void{}), "<Void>");
    EXPECT_EQ(Describe(std::int32_t{-12}), "-12");
    EXPECT_EQ(Describe(1.5), "1.5");
    EXPECT_EQ(Describe(2.0), "2.0");
    EXPECT_EQ(Describe(std::string("a\0\"", 3)), "\"a\\x00\\\"\"");
    EXPECT_EQ(Describe(Symbol{"readError"}), "#readError");
    EXPECT_EQ(Describe(ObjectRef{3}), "<object 3>");
    EXPECT_THAT(Describe(std::string(64001, 'x')), HasSubstr("(64001 bytes)"));
}

}  // namespace
}  // namespace ferrodex::host
