// Director 5 Lingo that authors' scripts use: script-level globals, delete of
// chunks, the result, do, nothing, an else on the line after a one-line if,
// and one clear report for later hosts' dot syntax and brackets.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/runner/script_runs.h"

namespace ferrodex::runner {
namespace {

// Runs short Lingo scripts and compares what they print, what they report and the status they end
// with. The scripts sit in two tables, and two parameterized suites hand each row to RunScript, so
// a new case needs only a new row. Rows of the first table must end without a report, rows of the
// second with kStatusScriptError. The last test drives a Session by hand instead, because it needs
// state kept from one typed line to the next.
const ScriptCase kRuns[] = {
    {"GlobalOutsideHandlersReachesEveryHandler",
     "global gCount\non bump\n  set gCount = gCount + 1\nend\non show\n  put gCount\nend\n"
     "set gCount = 40\nbump\nbump\nshow",
     "-- 42\n"},
    {"GlobalOutsideHandlersAfterTheHandlers",
     "on setIt\n  set gName = \"x\"\nend\nglobal gName\nsetIt\nput gName", "-- \"x\"\n"},
    {"AParameterKeepsItsNameBesideAScriptGlobal",
     "global v\nset v = 1\non f v\n  return v * 10\nend\nput f(7)\nput v", "-- 70\n-- 1\n"},
    {"AGlobalLineReachingNoHandlerIsLegal", "global gUnused\nput 1", "-- 1\n"},
    {"DeleteChars",
     "set s = \"hello\"\ndelete char 1 of s\nput s\nset s = \"abcdef\"\n"
     "delete char 2 to 4 of s\nput s\ndelete char 9 of s\nput s",
     "-- \"ello\"\n-- \"aef\"\n-- \"aef\"\n"},
    {"DeleteWordsTakeTheirSpaces",
     "set s = \"one two three\"\ndelete word 2 of s\nput s\ndelete word 2 of s\nput s",
     "-- \"one three\"\n-- \"one\"\n"},
    {"DeleteItemsTakeTheirDelimiter",
     "set s = \"a,b,c,d\"\ndelete item 3 of s\nput s\ndelete item 3 of s\nput s\n"
     "delete item 1 of s\nput s\nset the itemDelimiter = \":\"\nset t = \"x:y\"\n"
     "delete item 1 of t\nput t",
     "-- \"a,b,d\"\n-- \"a,b\"\n-- \"b\"\n-- \"y\"\n"},
    {"DeleteLinesTakeTheirReturn",
     "set s = \"l1\" & RETURN & \"l2\" & RETURN & \"l3\"\ndelete line 1 of s\n"
     "put s = \"l2\" & RETURN & \"l3\"\ndelete line 2 of s\nput s",
     "-- 1\n-- \"l2\"\n"},
    {"DeleteInsideAnotherChunk",
     "set s = \"a b,c d,e\"\ndelete word 2 of item 1 of s\nput s\n"
     "delete char 1 of item 2 of s\nput s\ndelete word 1 of item 7 of s\nput s",
     "-- \"a,c d,e\"\n-- \"a, d,e\"\n-- \"a, d,e\"\n"},
    {"TheResultAfterAHandlerCalledAsAStatement",
     "on twice x\n  return x * 2\nend\ntwice 21\nput the result\nput \"a\"\nput the result",
     "-- 42\n-- \"a\"\n-- 42\n"},
    {"TheResultIsVoidAtFirstAndAfterAHandlerWithoutReturn",
     "put the result\non quiet\n  nothing\nend\nquiet\nput the result", "-- <Void>\n-- <Void>\n"},
    {"DoRunsStatementsAtTopLevel",
     "do \"put 1 + 2\"\ndo \"set q = 5\"\nput q\nset cmd = \"put q * 2\"\ndo cmd\n"
     "on inner\n  set local = 3\n  do \"put 7\"\nend\ninner",
     "-- 3\n-- 5\n-- 10\n-- 7\n"},
    {"DoTakesSeveralLinesAndBlocks",
     "do \"repeat with i = 1 to 3\" & RETURN & \"put i\" & RETURN & \"end repeat\"",
     "-- 1\n-- 2\n-- 3\n"},
    {"NothingDoesNothing", "nothing\nif 1 then nothing\nput 1", "-- 1\n"},
    {"DeleteDoAndNothingStillNameVariables",
     "set delete = 1\ndo = 2\nnothing = 3\nput delete + do + nothing", "-- 6\n"},
    {"ElseOnTheLineAfterAOneLineIf",
     "if 1 = 2 then put \"yes\"\nelse put \"no\"\nif 1 = 1 then put \"yes\"\nelse put \"no\"\n"
     "put \"after\"",
     "-- \"no\"\n-- \"yes\"\n-- \"after\"\n"},
    {"ElseIfChainOnFollowingLines",
     "repeat with n = 1 to 3\n  if n = 1 then put \"one\"\n  else if n = 2 then put \"two\"\n"
     "  else put \"many\"\nend repeat",
     "-- \"one\"\n-- \"two\"\n-- \"many\"\n"},
    {"AnElseClosingAMultiLineIfStaysWithIt",
     "if 1 = 2 then\n  if 1 = 1 then put \"inner\"\nelse put \"outer else\"\nend if",
     "-- \"outer else\"\n"},
};

// Holds no state of its own; it only ties a row of kRuns to the test body below.
class DirectorRuns : public testing::TestWithParam<ScriptCase> {};

// The three checks are EXPECT, not ASSERT, so a failing row shows its report, its output and its
// status together.
TEST_P(DirectorRuns, PrintWhatTheHostPrints) {
    const Outcome outcome = RunScript(GetParam().script);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(outcome.status, kStatusOk);
}

// The row's name becomes part of the test's name, so it must be unique within the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Lingo, DirectorRuns, testing::ValuesIn(kRuns),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A macro rather than a constant, because the rows join it to a position by literal concatenation.
// It ends in a line feed, so one row can chain two reports, as InARepeatHeader does.
#define LATER "dot syntax and brackets are not Director 5 Lingo: use getProp / getAt\n"

// The place is line:column, counted from 1, and points at the dot or bracket itself: in "put
// rec.level" the dot is the 8th character, hence 2:8. Errors inside the text of a do carry the
// place of the do statement instead, not a place within that text.
const ErrorCase kErrors[] = {
    {"DotSyntax", "set rec = [#level: 1]\nput rec.level\nput 1", "", "t.lingo:2:8: " LATER},
    {"Brackets", "set l = [1, 2]\nput l[2]", "", "t.lingo:2:6: " LATER},
    {"BracketsAfterACall", "put getList()[1]", "", "t.lingo:1:14: " LATER},
    // The block of a refused opener is still read: its end closes it, and
    // errors further on are reported too.
    {"InAMultiLineIfAndNoSecondError", "if rec.level then\n  put 1\nend if\nput 2", "",
     "t.lingo:1:7: " LATER},
    {"InARepeatHeader", "repeat with i = 1 to l[2]\n  put i\nend repeat\nput x.y", "",
     "t.lingo:1:23: " LATER "t.lingo:4:6: " LATER},
    {"InACaseHeader", "case rec.kind of\n  1: put 1\nend case", "", "t.lingo:1:9: " LATER},
    {"DeleteNeedsAChunk", "set s = \"a\"\ndelete s", "",
     "t.lingo:2:8: delete needs a chunk of a variable (char, word, item, line ... of a "
     "variable)\n"},
    {"DoReportsItsTextsError", "put 1\ndo \"put (\"", "-- 1\n",
     "t.lingo:2:1: do: syntax error: expected a value but found the end of the line\n"},
    {"DoReportsARunTimeErrorAtTheDo", "do \"put 1 / 0\"", "",
     "t.lingo:1:1: do: division by zero\n"},
};

#undef LATER

class DirectorErrors : public testing::TestWithParam<ErrorCase> {};

// Reports leaves only the report lines, so the rows need not repeat the source line and caret that
// follow a report. The comparison is exact, so a second report for the same mistake fails the row.
TEST_P(DirectorErrors, ReportOnceAtThePlace) {
    const Outcome outcome = RunScript(GetParam().script);
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(Reports(outcome.err), GetParam().err);
    EXPECT_EQ(outcome.status, kStatusScriptError);
}

INSTANTIATE_TEST_SUITE_P(Lingo, DirectorErrors, testing::ValuesIn(kErrors),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The message window, like -i after a script: a global line typed at the
// window reaches the handlers typed after it.
TEST(DirectorWindow, AGlobalLineTypedReachesLaterHandlers) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    // ASSERT, since the sum below depends on gFirst being 1.
    ASSERT_EQ(session.RunText("s.lingo", "global gFirst\nset gFirst = 1\n"), kStatusOk);
    EXPECT_TRUE(session.FeedLine("<stdin>", "global gSecond"));
    EXPECT_TRUE(session.FeedLine("<stdin>", "set gSecond = 20"));
    // FeedLine answers false while a block is open; the handler's lines are held until its end
    // arrives.
    EXPECT_FALSE(session.FeedLine("<stdin>", "on sum"));
    EXPECT_FALSE(session.FeedLine("<stdin>", "  return gFirst + gSecond"));
    EXPECT_TRUE(session.FeedLine("<stdin>", "end"));
    EXPECT_TRUE(session.FeedLine("<stdin>", "put sum()"));
    EXPECT_EQ(err.str(), "");
    // 1 from the script plus 20 from the window: sum sees both globals without a global line of
    // its own.
    EXPECT_EQ(out.str(), "-- 21\n");
}

}  // namespace
}  // namespace ferrodex::runner
