// Director 5's built-ins and properties beyond the first set, judged by what
// scripts print and report; the clock's forms and the streams alert and beep
// write to.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "runner/language/builtin_registry.h"
#include "runner/language/interpreter.h"
#include "runner/language/session.h"
#include "tests/runner/script_runs.h"

namespace ferrodex::runner {
namespace {

// Each entry gives a name, a script and the exact text it must print. FloatPrecision is the
// longest to trace: with 4, 1.5 prints as 1.5000, yet 1.5 = 1.50001 still answers 0, so only the
// display is rounded. With 0, 2.5 prints 2 and 3.5 prints 4, ties going to the even digit. With
// -4, up to four decimals show without trailing zeros, so 2.0 prints 2. Setting 99 reads back as
// 15, and VOID brings back the plain 0.1.
const ScriptCase kRuns[] = {
    // Director 5's built-ins beyond the first set.
    {"ValueOfNamesWithoutValues",
     "put value(\"abc\")\nput value(\"foo\")\nput value(\"inf\")\nput value(\"nan\")\n"
     "put value(\"[abc, 1]\")\nset abc = 3\nput value(\"abc\")",
     "-- <Void>\n-- <Void>\n-- <Void>\n-- <Void>\n-- [<Void>, 1]\n-- 3\n"},
    {"MathFunctions",
     "put sin(0)\nput cos(0)\nput tan(0.0)\nput atan(0)\nput exp(0)\nput log(1)\nput pi()\n"
     "put atan(1) * 4 = pi()\nput log(0)\nput ilk(sin(1))\nput log(-1)",
     "-- 0.0\n-- 1.0\n-- 0.0\n-- 0.0\n-- 1.0\n-- 0.0\n-- 3.141592653589793\n-- 1\n-- -inf\n"
     "-- #float\n-- nan\n"},
    {"FloatPrecision",
     "put 1.5\nput voidP(the floatPrecision)\nset the floatPrecision to 4\nput 1.5\n"
     "put string(1.5)\nput \"x\" & 2.0 && 1\nput [1.5, 2, [#a: 0.125]]\nput the floatPrecision\n"
     "put 1.5 = 1.50001\nset the floatPrecision to 0\nput 2.5\nput 3.5\nput -0.4\n"
     "set the floatPrecision to -4\nput 1.25\nput 2.0\nput 0.00004\n"
     "set the floatPrecision to 99\nput the floatPrecision\nput 0.1\n"
     "set the floatPrecision to VOID\nput 0.1",
     "-- 1.5\n-- 1\n-- 1.5000\n-- \"1.5000\"\n-- \"x2.0000 1\"\n-- [1.5000, 2, [#a: 0.1250]]\n"
     "-- 4\n-- 0\n-- 2\n-- 4\n-- -0\n-- 1.25\n-- 2\n-- 0\n-- 15\n-- 0.100000000000000\n"
     "-- 0.1\n"},
    {"IlkWithAKind",
     "put ilk(1, #integer)\nput ilk(1, #number)\nput ilk(1.5, #NUMBER)\nput ilk(\"1\", #number)\n"
     "put ilk([:], #list)\nput ilk([:], #propList)\nput ilk([], #propList)\nput ilk(VOID, #void)\n"
     "put ilk(#a, #symbol)\nput ilk(1, #string)",
     "-- 1\n-- 1\n-- 1\n-- 0\n-- 1\n-- 1\n-- 0\n-- 1\n-- 1\n-- 0\n"},
    {"FindPosNear",
     "set l = [5, 1, 3]\nsort l\nput findPosNear(l, 3)\nput findPosNear(l, 4)\n"
     "put findPosNear(l, 0)\nput findPosNear(l, 9)\nput findPosNear([], 1)\n"
     "set p = [#d: 2, #b: 1]\nsort p\nput findPosNear(p, #c)\nput findPosNear(p, #B)\n"
     "put findPosNear(p, #e)\nput findPosNear([\"apple\", \"Pear\"], \"b\")",
     "-- 2\n-- 3\n-- 1\n-- 4\n-- 1\n-- 2\n-- 1\n-- 3\n-- 2\n"},
    {"QuitEndsTheScript", "on stop\n  quit\n  put 0\nend\nput 1\nstop\nput 2", "-- 1\n"},
    {"BeepWithoutATerminalRingsNothing", "beep\nbeep 3\nbeep 0\nput 1", "-- 1\n"},
    {"Timer", "startTimer\nput the timer < 60\nput integerP(the timer)\nput the timer <= the ticks",
     "-- 1\n-- 1\n-- 1\n"},
};

// The fixture holds no state; it exists so that the parameterized test below can take its
// ScriptCase from GetParam().
class BuiltinRuns : public testing::TestWithParam<ScriptCase> {};

// The checks are EXPECTs with the error text first, so a script that stops early shows its message
// as well as the output it had reached.
TEST_P(BuiltinRuns, PrintWhatTheHostAnswers) {
    const Outcome outcome = RunScript(GetParam().script);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(outcome.status, kStatusOk);
}

// The generator puts the entry's name into the test's name, so names in the table must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Builtins, BuiltinRuns, testing::ValuesIn(kRuns),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The expected report carries line and column. A call inside a put is reported where the call
// starts, so "put pi(1)" gives 1:5, while a statement such as "beep 11" gives 1:1. In the float
// precision entry the error is on the second line, hence 2:5, and 0.125 keeps its three decimals
// although the precision is 2.
const ErrorCase kErrors[] = {
    {"IlkWithAKindNotASymbol", "put ilk(1, \"list\")", "",
     "t.lingo:1:5: ilk() needs a kind's symbol second (as in ilk(x, #list)), got a string "
     "(\"list\")\n"},
    {"FloatPrecisionNotAnInteger", "set the floatPrecision to 2.5", "",
     "t.lingo:1:1: the floatPrecision needs an integer, got a float (2.5)\n"},
    {"MessagesShowEveryDigitWhateverTheFloatPrecision",
     "set the floatPrecision to 2\nput length(0.125)", "",
     "t.lingo:2:5: length() needs a string, got a float (0.125)\n"},
    {"MathOfAString", "put sin(\"1\")", "",
     "t.lingo:1:5: sin() needs a number, got a string (\"1\")\n"},
    {"PiTakesNothing", "put pi(1)", "", "t.lingo:1:5: pi() takes 0 arguments, got 1\n"},
    {"BeepTooOften", "beep 11", "", "t.lingo:1:1: beep(): 11 is outside 0 to 10\n"},
    {"BeepTakesAtMostOne", "beep 1, 2", "",
     "t.lingo:1:1: beep() takes at most 1 argument, got 2\n"},
    {"GetNthFileNameOfANumber", "put getNthFileNameInFolder(1, 1)", "",
     "t.lingo:1:5: getNthFileNameInFolder() needs a folder name and a number, got an integer "
     "(1)\n"},
};

// Kept apart from BuiltinRuns because the parameter type differs: an ErrorCase also carries the
// report that is expected.
class BuiltinErrors : public testing::TestWithParam<ErrorCase> {};

// The error stream goes through Reports() before it is compared, whereas the output is compared as
// it stands. In this table the output is empty for each entry, so a statement that printed before
// stopping would fail here.
TEST_P(BuiltinErrors, StopWithFileLineColumnAndReason) {
    const Outcome outcome = RunScript(GetParam().script);
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(Reports(outcome.err), GetParam().err);
    EXPECT_EQ(outcome.status, kStatusScriptError);
}

// The prefix Builtins can be used again because the suite's own name, BuiltinErrors, keeps the
// full test names distinct.
INSTANTIATE_TEST_SUITE_P(Builtins, BuiltinErrors, testing::ValuesIn(kErrors),
                         [](const auto& tested) { return std::string(tested.param.name); });

// An alert shows its text bare, without the "-- " and quotes that put adds, and takes an integer
// as well as a string.
TEST(Host, AlertWritesOnTheErrorStreamAndTheScriptGoesOn) {
    const Outcome outcome = RunScript("put 1\nalert \"careful\"\nalert 2\nput 3");
    EXPECT_EQ(outcome.out, "-- 1\n-- 3\n");
    EXPECT_EQ(outcome.err, "careful\n2\n");
    EXPECT_EQ(outcome.status, kStatusOk);
}

TEST(Host, BeepRingsTheBellOnlyOnATerminal) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        std::ostringstream out;
        std::ostringstream err;
        // The null binding means that no module is loaded; these statements need only the
        // interpreter itself.
        Interpreter interpreter(out, nullptr);
        Session session(interpreter, nullptr, out, err);
        // The output is a string stream in both rounds, so the session has to be told whether to
        // treat it as a terminal, and told before the script runs.
        session.SetTerminalOutput(terminal);
        ASSERT_EQ(session.RunText("s.lingo", "beep\nbeep 2\nput 1"), kStatusOk);
        // Three bells are one from the plain beep and two from "beep 2"; they stand before the
        // line of put because they go to the same stream in script order.
        EXPECT_EQ(out.str(), terminal ? "\a\a\a-- 1\n" : "-- 1\n");
        EXPECT_EQ(err.str(), "");
    }
}

// Lines are fed one at a time, as typed at a prompt, to tell the two commands apart: after halt
// the session still takes lines, after quit it counts as ended.
TEST(Host, QuitEndsTheSessionNotOnlyTheScript) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    EXPECT_TRUE(session.FeedLine("<stdin>", "put 1"));
    EXPECT_FALSE(session.Ended());
    EXPECT_TRUE(session.FeedLine("<stdin>", "halt"));
    EXPECT_FALSE(session.Ended());
    // FeedLine answers true for quit too, so its result does not tell that the session is over; a
    // caller has to ask Ended().
    EXPECT_TRUE(session.FeedLine("<stdin>", "quit"));
    EXPECT_TRUE(session.Ended());
    EXPECT_EQ(out.str(), "-- 1\n");
    EXPECT_EQ(session.Close(), kStatusOk);
}

// The forms of the host's documented examples (Saturday, September 7, 1991)
// and the hours at either end of noon and midnight.
TEST(Clock, DatesAndTimesInTheFormsOfAnEnglishSystem) {
    // Each shown text joins eight forms with bars, in the order in which the script below asks for
    // them. Hours past noon drop by 12, so 23:01 becomes 11:01 PM, and hour 0 is shown as 12 AM.
    // Month and day lose their leading zero but the two-digit year keeps it, as in 1/1/00. The
    // third entry also shows that a T may stand between date and time.
    const struct {
        const char* clock;
        const char* shown;
    } cases[] = {
        {"1991-09-07 13:05:09",
         "9/7/91|9/7/91|Sat, Sep 7, 1991|Sat, Sep 7, 1991|Saturday, September 7, 1991|"
         "1:05 PM|1:05 PM|1:05:09 PM"},
        {"2000-01-01 00:00:00",
         "1/1/00|1/1/00|Sat, Jan 1, 2000|Sat, Jan 1, 2000|Saturday, January 1, 2000|"
         "12:00 AM|12:00 AM|12:00:00 AM"},
        {"2027-12-31T12:59:59",
         "12/31/27|12/31/27|Fri, Dec 31, 2027|Fri, Dec 31, 2027|Friday, December 31, 2027|"
         "12:59 PM|12:59 PM|12:59:59 PM"},
        {"2024-02-29 23:01:02",
         "2/29/24|2/29/24|Thu, Feb 29, 2024|Thu, Feb 29, 2024|Thursday, February 29, 2024|"
         "11:01 PM|11:01 PM|11:01:02 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        std::ostringstream out;
        std::ostringstream err;
        Interpreter interpreter(out, nullptr);
        Session session(interpreter, nullptr, out, err);
        // The clock is set before the script runs, so that the result does not depend on the day
        // of the test. ASSERT stops here, since a refused text would leave nothing useful to
        // compare.
        ASSERT_TRUE(session.SetClock(c.clock));
        ASSERT_EQ(session.RunText("s.lingo",
                                  "put the date & \"|\" & the short date & \"|\" & the abbreviated "
                                  "date & \"|\" & the abbr date & \"|\" & the long date & \"|\" & "
                                  "the time & \"|\" & the short time & \"|\" & the long time"),
                  kStatusOk);
        // The put of a string adds the "-- " prefix and the quotes, which the table leaves out.
        EXPECT_EQ(out.str(), std::string("-- \"") + c.shown + "\"\n");
        EXPECT_EQ(err.str(), "");
    }
}

TEST(Clock, OnlyADateAndTimeInTheirFormSetIt) {
    // Apart from the empty text, the entries each depart from the form in their own way: no time,
    // no seconds, a day that February lacks, hour 24, a trailing space, slashes, an x as
    // separator, and numbers without their leading zero.
    for (const char* text : {"", "2027-01-02", "2027-01-02 13:45", "2027-02-30 10:00:00",
                             "2027-01-02 24:00:00", "2027-01-02 13:45:07 ", "2027/01/02 13:45:07",
                             "2027-01-02x13:45:07", "2027-1-2 13:45:07"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ClockFromText(text));
    }
    const std::optional<CivilTime> clock = ClockFromText("2027-01-02 13:45:07");
    // Reading through an empty optional is undefined, so the test must stop here if the text was
    // refused.
    ASSERT_TRUE(clock);
    // The text holds no weekday, so this value has to be worked out from the date.
    EXPECT_EQ(clock->weekday, 6);  // a Saturday
    EXPECT_EQ(clock->hour, 13);
}

}  // namespace
}  // namespace ferrodex::runner
