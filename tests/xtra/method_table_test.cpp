// The method table text and Register: what the host is given, and what a
// refused registration leaves.
#include "xtra/method_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fake_registry.h"
#include "lingo/method_rows.h"
#include "project_version.h"
#include "xtra/class_table.h"

namespace ferrodex::xtra {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Kept as an int because the tests count methods in int and pass the number to DeclarationLine;
// comparisons with container sizes cast it.
constexpr int kDeclarationCount = lingo::kMethodCount;

// The switch has no default, so a compiler can warn when a kind is added without a word. A value
// outside the enumeration yields "?", which makes the line comparison fail instead of passing
// unnoticed.
std::string_view KindWord(lingo::ArgKind kind) {
    switch (kind) {
        case lingo::ArgKind::kInteger:
            return "integer";
        case lingo::ArgKind::kString:
            return "string";
        case lingo::ArgKind::kFloat:
            return "float";
        case lingo::ArgKind::kAny:
            return "any";
    }
    return "?";
}

// The declaration line a row of the Lingo object's method table stands for,
// as a script author reads it in the published text.
std::string DeclarationLine(const lingo::MethodRow& row) {
    std::vector<std::string> args;
    // The rows do not list the object itself as an argument, so it is put in front here, for
    // object methods only.
    if (row.scope == lingo::MethodScope::kObjectMethod) {
        args.emplace_back("object me");
    }
    for (std::size_t i = 0; i < row.ArgCount(); ++i) {
        args.push_back(std::string(KindWord(row.args[i].kind)) + " " +
                       std::string(row.args[i].name));
    }
    // A trailing "*" stands for further arguments and is joined like any other, with a comma
    // unless it is the only one.
    if (row.moreArgs) {
        args.emplace_back("*");
    }
    // This leading "* " marks a global handler and has nothing to do with the "*" for further
    // arguments.
    std::string line = row.scope == lingo::MethodScope::kGlobalHandler ? "* " : "";
    line += row.name;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A space comes before the first argument and a comma before the others. The arguments
        // "object me" and "integer byteCount" of readBytes give "readBytes object me, integer
        // byteCount"; a row without arguments gives the bare name.
        line += (i == 0 ? " " : ", ") + args[i];
    }
    return line;
}

std::string DeclarationLine(int number) {
    // The checked access throws for a number outside the rows. A negative number turns into a huge
    // index and throws as well.
    return DeclarationLine(lingo::kMethodRows.at(static_cast<std::size_t>(number)));
}

// The line feed ends a line rather than separating two, so "a\nb\n" gives "a" and "b" with no
// empty line after them. Empty lines in the middle are kept, and a last line without a line feed
// is kept too.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Also true for the bare "--" separator; callers that need to tell the two apart compare with "--"
// themselves.
bool IsComment(const std::string& line) {
    return line.rfind("--", 0) == 0;
}

// One line of the text with its place among all lines.
struct Line {
    // Counts from zero over all lines, comments included, so a test can look up the neighbours of
    // a declaration in the full list.
    std::size_t index;
    std::string text;
};

// Every line after the first that is not a comment counts as a declaration, even an empty one. The
// position in the result serves as the method number, so one stray line shifts all later methods
// and breaks the count.
std::vector<Line> DeclarationLines(const std::vector<std::string>& lines) {
    std::vector<Line> found;
    for (std::size_t i = 1; i < lines.size(); ++i) {  // line 0 names the Xtra
        if (!IsComment(lines[i])) {
            found.push_back({i, lines[i]});
        }
    }
    return found;
}

class RegisterTest : public ::testing::Test {
protected:
    // Registers and answers the text that was published.
    std::string RegisterAndRead() {
        EXPECT_EQ(Register(nullptr, fake.registry(), fake.xtraDict()), kMoaOk);
        // Reading the last put of an empty list would be undefined, so this records a failure and
        // returns early. ASSERT cannot be used in a function that returns a string.
        if (fake.puts.empty()) {
            ADD_FAILURE() << "nothing published";
            return {};
        }
        // Takes the latest put, as they pile up over several calls. The text is copied up to its
        // zero byte, so overwriting the buffer later does not change a string read earlier.
        return static_cast<const char*>(fake.puts.back().data);
    }

    ferrodex::testing::FakeRegistry fake;
};

TEST_F(RegisterTest, PublishesTheBufferUnderMsgTable) {
    const std::string text = RegisterAndRead();
    ASSERT_EQ(fake.addCalls, 1);
    EXPECT_EQ(fake.lastXtraDict, fake.xtraDict());
    EXPECT_EQ(std::memcmp(&fake.lastClassId, &kClassIdCLingo, sizeof(MoaId)), 0);
    EXPECT_EQ(std::memcmp(&fake.lastInterfaceId, &moa_ids::kIMoaDrxLingo, sizeof(MoaId)), 0);
    ASSERT_EQ(fake.puts.size(), 1u);
    EXPECT_EQ(fake.puts[0].type, 9);
    EXPECT_EQ(fake.puts[0].size, 0);
    EXPECT_EQ(fake.puts[0].key, "msgTable");
    // Compares addresses, not content: the host is given the module's own buffer, which therefore
    // has to stay in place after Register returns.
    EXPECT_EQ(fake.puts[0].data, static_cast<const void*>(MsgTableBuffer));
    EXPECT_EQ(fake.entryReferenceCalls, 0) << "the entry dictionary stays the host's";
    EXPECT_FALSE(text.empty());
}

TEST_F(RegisterTest, EveryRegistrationStartsAgainAtTheFirstByte) {
    const std::string first = RegisterAndRead();
    // Whatever the buffer held, even text without a zero byte, is replaced.
    std::memset(MsgTableBuffer, 'x', kMsgTableCapacity);
    const std::string second = RegisterAndRead();
    // This time the buffer already holds a complete text, so a Register that appended instead of
    // starting over would return it twice.
    const std::string third = RegisterAndRead();
    EXPECT_EQ(second, first);
    EXPECT_EQ(third, first);
}

TEST_F(RegisterTest, RefusedEntryLeavesNoTrace) {
    // Named or not, negative or positive, a refusal must come back from Register as it is.
    const MoaError refusals[] = {ErrOutOfMemory, static_cast<MoaError>(0x80041234u), 1};
    for (MoaError refusal : refusals) {
        SCOPED_TRACE(refusal);
        // The pattern is not zero, so clearing the buffer would show just as much as writing text
        // into it. The check below therefore proves that Register asks for the entry before it
        // touches the buffer.
        std::memset(MsgTableBuffer, 0x5A, kMsgTableCapacity);
        fake.addAnswer = refusal;
        EXPECT_EQ(Register(nullptr, fake.registry(), fake.xtraDict()), refusal);
        EXPECT_TRUE(fake.puts.empty());
        EXPECT_TRUE(std::all_of(std::begin(MsgTableBuffer), std::end(MsgTableBuffer), [](char c) {
            return c == 0x5A;
        })) << "the buffer was written";
    }
}

TEST_F(RegisterTest, RefusedPutIsTheResultAndTheTextIsComplete) {
    const std::string expected = RegisterAndRead();
    // Clears what the first registration left, so the text found at the end can only come from the
    // call whose put was refused.
    std::memset(MsgTableBuffer, 0, kMsgTableCapacity);
    fake.putAnswer = ErrOutOfMemory;
    EXPECT_EQ(Register(nullptr, fake.registry(), fake.xtraDict()), ErrOutOfMemory);
    EXPECT_EQ(std::string(MsgTableBuffer), expected);
}

class MethodTableTextTest : public RegisterTest {
protected:
    // The order matters, as each step works on the result of the one before. CommentContentTest
    // inherits this, so each of its cases registers afresh.
    void SetUp() override {
        text = RegisterAndRead();
        lines = SplitLines(text);
        declarations = DeclarationLines(lines);
    }

    std::string text;
    std::vector<std::string> lines;
    std::vector<Line> declarations;
};

TEST_F(MethodTableTextTest, FitsTheBufferAsPlainAsciiWithLineFeeds) {
    // The extra 1 is the terminating zero byte, which has to fit into the buffer as well.
    EXPECT_LE(std::strlen(MsgTableBuffer) + 1, kMsgTableCapacity);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative; the conversion keeps them in
        // the range 0 to 255 for the comparison and the message. Tabs and carriage returns are
        // refused too.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F))
            << "byte " << static_cast<int>(c) << " at offset " << i;
    }
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line ends with a line feed";
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "no empty lines";
}

// The text is written out on its own; the Lingo object dispatches from its
// rows. Name, place, scope, argument kinds and names must agree line by line.
TEST_F(MethodTableTextTest, DeclarationLinesAreTheRowsCallDispatches) {
    // Stops here if the count is off, because the loop below indexes the declarations by method
    // number.
    ASSERT_EQ(declarations.size(), static_cast<std::size_t>(kDeclarationCount));
    for (int number = 0; number < kDeclarationCount; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(declarations[number].text, DeclarationLine(number));
    }
    // Two lines spelled out by hand, one object method and one global handler, so that an error in
    // DeclarationLine itself is noticed.
    EXPECT_EQ(declarations[6].text, "readBytes object me, integer byteCount");
    EXPECT_EQ(declarations[32].text, "* frdxDeleteFile string fileName");
}

TEST_F(MethodTableTextTest, HeaderNamesTheXtraItsVersionAndDate) {
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "xtra Ferrodex");
    EXPECT_EQ(lines[1],
              "-- Ferrodex Xtra, for use with Macromedia Director 5 and later (Windows; now "
              "using 16-bit code).");
    const std::size_t firstDeclaration = declarations.at(0).index;
    // Everything between the line naming the Xtra and the first declaration.
    const std::vector<std::string> header(lines.begin() + 1, lines.begin() + firstDeclaration);
    // The trailing space matters: "-- " is an empty comment line within a block, whereas "--" is a
    // separator.
    EXPECT_EQ(header.back(), "-- ") << "the header ends with an empty comment line";
    // The fixed first sentence is skipped, and version and date must stand on the same line.
    const bool hasVersion = std::any_of(header.begin() + 1, header.end(), [](const auto& line) {
        return line.find(ferrodex::testing::ReleaseText()) != std::string::npos &&
               line.find(ferrodex::testing::kReleaseDate) != std::string::npos;
    });
    EXPECT_TRUE(hasVersion);
    for (const std::string& line : header) {
        EXPECT_THAT(line, StartsWith("-- ")) << "every header line after the first is prose";
    }
}

TEST_F(MethodTableTextTest, CommentsFollowEveryMethodAndSeparatorsFrameTheGlobals) {
    ASSERT_EQ(declarations.size(), static_cast<std::size_t>(kDeclarationCount));
    for (int number = 0; number < kDeclarationCount; ++number) {
        SCOPED_TRACE(number);
        const std::size_t next = declarations[number].index + 1;
        ASSERT_LT(next, lines.size());
        if (number == 8) {
            // relax64kLimit and enforce64kLimit share one comment block.
            EXPECT_EQ(next, declarations[9].index);
            continue;
        }
        // The space in the prefix keeps a bare separator from passing as the comment of a method.
        EXPECT_THAT(lines[next], StartsWith("-- ")) << "a declaration without its comment";
    }
    std::vector<std::size_t> bare;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "--") {
            bare.push_back(i);
        }
    }
    ASSERT_EQ(bare.size(), 2u);
    // Methods 0 to 27 come before the separator and the globals start at 28, directly after it.
    EXPECT_EQ(bare[0] + 1, declarations[28].index) << "the separator before the globals";
    // Being more than one line past declaration 27 leaves room for at least one comment line
    // before the separator.
    EXPECT_GT(bare[0], declarations[27].index + 1) << "method 27 keeps its comment";
    // SplitLines gives no empty line after the final line feed, so the separator really is the
    // last entry.
    EXPECT_EQ(bare[1], lines.size() - 1) << "the closing separator ends the text";
    EXPECT_TRUE(text.ends_with("\n--\n"));
    for (const std::string& line : lines) {
        if (IsComment(line) && line != "--") {
            EXPECT_THAT(line, StartsWith("-- ")) << "a comment line is \"--\" or \"-- ...\"";
        }
    }
}

// The content the comment under a method must carry for a script author.
struct CommentFact {
    friend void PrintTo(const CommentFact& c, std::ostream* out) { *out << c.name; }
    const char* name;
    int method;
    const char* fragment;
};

// The number is the method's position among the declarations, and several facts may share one
// method. The limit is looked up under 9, not 8, because method 8 has no comment block of its own.
const CommentFact kCommentFacts[] = {
    {"OpenReadOnly", 1, "1 opens the file read-only"},
    {"OpenCreates", 1, "creates it if it does not exist"},
    {"MacCreator", 1, "\"ttxt\" and \"TEXT\""},
    {"SizeGarbage", 3, "garbage"},
    {"PositionStart", 4, "position 0"},
    {"ReadBytesSymbol", 6, "symbol on error"},
    {"ReadBytesLimit", 6, "64000"},
    {"ReadBytesZeroChars", 6, "numToChar(0)"},
    {"WriteBytesZeroExample", 7, "put numToChar(0) into char 3 of s"},
    {"WriteBytesLimit", 7, "64000"},
    {"LimitPlatform", 9, "\"the platform\""},
    {"CharRange", 10, "-128 to -1 as a signed byte"},
    {"ShortRange", 16, "0 to 65535 as unsigned"},
    {"UnsignedLongFloats", 20, "\"the maxInteger\""},
    {"UnsignedLongAnswer", 22, "2147483648.0 to 4294967295.0"},
    {"Float64", 23, "64-bit IEEE-754"},
    {"Float32Warning", 25, "Note that precision may be lost!"},
    {"StampForm", 28, "\"yyyy/mm/dd hh:mm:ss\""},
    {"SetModification", 31, "modification"},
    {"Delete", 32, "Deletes a file"},
};

class CommentContentTest : public MethodTableTextTest,
                           public ::testing::WithParamInterface<CommentFact> {};

TEST_P(CommentContentTest, CommentUnderTheMethodSaysIt) {
    const CommentFact& fact = GetParam();
    ASSERT_EQ(declarations.size(), static_cast<std::size_t>(kDeclarationCount));
    // The comment block runs to the next declaration line or separator.
    std::string block;
    // Leaving out the bare "--" also protects the cut below: substr(3) throws on a line of two
    // characters.
    for (std::size_t i = declarations[fact.method].index + 1;
         i < lines.size() && IsComment(lines[i]) && lines[i] != "--"; ++i) {
        // Drops the "-- " and joins the lines with a space, so a fragment that wraps from one
        // comment line to the next is still found.
        block += lines[i].substr(3) + " ";
    }
    EXPECT_THAT(block, HasSubstr(fact.fragment));
}

INSTANTIATE_TEST_SUITE_P(Facts, CommentContentTest, ::testing::ValuesIn(kCommentFacts),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MethodTablePieces, SevenPiecesCutAtTheirMethods) {
    ferrodex::testing::FakeRegistry fake;
    ASSERT_EQ(Register(nullptr, fake.registry(), fake.xtraDict()), kMoaOk);
    std::string joined;
    for (std::string_view piece : kMsgTablePieces) {
        ASSERT_FALSE(piece.empty());
        // A piece ending in a line feed means that the text is cut between lines, never inside
        // one.
        EXPECT_EQ(piece.back(), '\n');
        joined += piece;
    }
    // Joined in order, the pieces must give exactly the published text, with nothing added or lost
    // between them.
    EXPECT_EQ(joined, std::string(MsgTableBuffer));
    // Six numbers for seven pieces, because piece 0 opens with the header. Piece i starts at entry
    // i - 1: piece 1 at method 0, piece 3 at method 5, piece 6 at method 25.
    const int firstMethods[] = {0, 2, 5, 8, 17, 25};
    EXPECT_THAT(std::string(kMsgTablePieces[0]), StartsWith("xtra Ferrodex\n"));
    for (std::size_t i = 1; i < kMsgTablePieceCount; ++i) {
        SCOPED_TRACE(i);
        // The added line feed makes the whole first line match, not just its beginning.
        EXPECT_THAT(std::string(kMsgTablePieces[i]),
                    StartsWith(DeclarationLine(firstMethods[i - 1]) + "\n"));
    }
}

}  // namespace
}  // namespace ferrodex::xtra
