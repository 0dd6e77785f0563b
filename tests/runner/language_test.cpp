// The language on its own, no module loaded: scripts run through a session
// and are judged by what they print and report.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <string_view>

#include "runner/interpreter.h"
#include "runner/session.h"

namespace ferrodex::runner {
namespace {

using namespace std::string_view_literals;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome RunScript(const std::string& script,
                  const volatile std::sig_atomic_t* interrupt = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr, nullptr, interrupt);
    Session session(interpreter, nullptr, out, err);
    int status = session.RunText("t.lingo", script);
    const int closed = session.Close();
    status = status > closed ? status : closed;
    return {status, out.str(), err.str()};
}

struct ScriptCase {
    const char* name;
    const char* script;
    std::string_view out;
};

// Scripts that run to their end: what put prints.
const ScriptCase kRuns[] = {
    {"PutKinds",
     "put 4660\nput 1.5\nput \"OK\"\nput #fileNotOpened\nput VOID\nput TRUE\nput FALSE\n"
     "put the maxInteger",
     "-- 4660\n-- 1.5\n-- \"OK\"\n-- #fileNotOpened\n-- <Void>\n-- 1\n-- 0\n-- 2147483647\n"},
    {"IntegerArithmeticWraps",
     "put the maxInteger + 1\nput -2147483648 - 1\nput 65536 * 65536\nput -2147483648 / -1\n"
     "put -(-2147483648)",
     "-- -2147483648\n-- 2147483647\n-- 0\n-- -2147483648\n-- -2147483648\n"},
    {"IntegerDivisionTowardZero", "put 7 / 2\nput -7 / 2\nput 7 mod 3\nput -7 mod 3",
     "-- 3\n-- -3\n-- 1\n-- -1\n"},
    {"FloatOnEitherSideMakesAFloat",
     "put 1 + 0.5\nput 7 / 2.0\nput 2 * 1.0\nput 3000000000.0\nput 0.1 + 0.2\nput 2.5e-3",
     "-- 1.5\n-- 3.5\n-- 2.0\n-- 3000000000.0\n-- 0.30000000000000004\n-- 0.0025\n"},
    {"FloatOverflowGivesInfinity", "put 1e308 * 10\nput -1e308 * 10\nput 1e39\nput -0.0",
     "-- inf\n-- -inf\n-- 1e+39\n-- -0.0\n"},
    {"StringsCompareIgnoringCase",
     "put \"abc\" = \"ABC\"\nput \"abc\" <> \"ABD\"\nput \"a\" < \"B\"\nput #Sym = #sym\n"
     "put 1 = 1.0\nput \"1\" = 1",
     "-- 1\n-- 1\n-- 1\n-- 1\n-- 1\n-- 0\n"},
    {"ConcatenationUsesPutForms",
     "put \"a\" & 1 & 1.5 & 2.0\nput \"x\" && #sym\nput 1 & 2\nput \"v\" & VOID & \"w\"",
     "-- \"a11.52.0\"\n-- \"x sym\"\n-- \"12\"\n-- \"vw\"\n"},
    {"Precedence",
     "put 2 + 3 * 4\nput (2 + 3) * 4\nput 1 + 2 & 3\nput 1 < 2 and 3 < 4\nput not 0\n"
     "put -2 * 3\nput 1 = 2 or 2 = 2\nput 10 - 2 - 3\nput 1 & 2 = \"12\"",
     "-- 14\n-- 20\n-- \"33\"\n-- 1\n-- 1\n-- -6\n-- 1\n-- 5\n-- 1\n"},
    {"Assignments", "set x = 1\nset y to 2\nz = x + y\nput z\nSET Z = z * 2\nput z",
     "-- 3\n-- 6\n"},
    {"RepeatWithUpAndDown",
     "repeat with i = 1 to 3\n  put i\nend repeat\nrepeat with i = 2 down to 1\n  put i\nend "
     "repeat\n"
     "repeat with i = 5 to 4\n  put \"never\"\nend repeat",
     "-- 1\n-- 2\n-- 3\n-- 2\n-- 1\n"},
    {"RepeatToTheMaxIntegerEnds",
     "set n = 0\nrepeat with i = the maxInteger - 1 to the maxInteger\n  set n = n + 1\n"
     "end repeat\nput n",
     "-- 2\n"},
    {"RepeatWhileAndExitRepeat",
     "set i = 0\nrepeat while i < 10\n  set i = i + 1\n  if i = 3 then exit repeat\nend repeat\n"
     "put i",
     "-- 3\n"},
    {"IfElseChains",
     "repeat with i = 1 to 3\n  if i = 1 then\n    put \"one\"\n  else if i = 2 then\n"
     "    put \"two\"\n  else\n    put \"more\"\n  end if\nend repeat",
     "-- \"one\"\n-- \"two\"\n-- \"more\"\n"},
    {"OneLineIf", "if 1 then put \"yes\"\nif 0 then put \"no\"\nif 0 then put \"a\" else put \"b\"",
     "-- \"yes\"\n-- \"b\"\n"},
    {"CommentsAndStringsWithDashes", "put \"a--b\" -- a comment\n-- only a comment\nput 3--2",
     "-- \"a--b\"\n-- 3\n"},
    {"ZeroBytesSurvive",
     "set s = \"a\" & numToChar(0) & \"b\"\nput length(s)\nput charToNum(chars(s, 2, 2))\n"
     "put chars(s & s, 2, 4)",
     "-- 3\n-- 0\n-- \"\0ba\"\n"sv},
    {"Builtins",
     "put charToNum(numToChar(255))\nput chars(\"hello\", 2, 4)\nput chars(\"hello\", 0, 99)\n"
     "put chars(\"hello\", 4, 2)\nput string(1.5)\nput string(#abc)\nput integer(2.5)\n"
     "put integer(-2.5)\nput integer(\"42\")\nput integer(\"x\")\nput float(3)\n"
     "put float(\"1e39\")\nput voidP(VOID)\nput voidP(0)\nput charToNum(EMPTY)",
     "-- 255\n-- \"ell\"\n-- \"hello\"\n-- \"\"\n-- \"1.5\"\n-- \"abc\"\n-- 3\n-- -3\n-- 42\n"
     "-- <Void>\n-- 3.0\n-- 1e+39\n-- 1\n-- 0\n-- 0\n"},
    {"IlkOfEachKind", "put ilk(1)\nput ilk(1.0)\nput ilk(\"s\")\nput ilk(#s)\nput ilk(VOID)",
     "-- #integer\n-- #float\n-- #string\n-- #symbol\n-- #void\n"},
    {"ConstantsForCharacters",
     "put QUOTE & \"x\" & QUOTE\nput charToNum(RETURN)\nput length(EMPTY)",
     "-- \"\"x\"\"\n-- 13\n-- 0\n"},
    {"NamesIgnoreCase", "Set Count = 2\nPUT COUNT\nput LENGTH(\"ab\")", "-- 2\n-- 2\n"},
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class Runs : public testing::TestWithParam<ScriptCase> {};

TEST_P(Runs, PrintsWhatPutGives) {
    const Outcome outcome = RunScript(GetParam().script);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(outcome.status, kStatusOk);
}

INSTANTIATE_TEST_SUITE_P(Language, Runs, testing::ValuesIn(kRuns),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct ErrorCase {
    const char* name;
    const char* script;
    const char* out;  // what ran before the error
    const char* err;
};

// Scripts that stop: the statements before the error ran; one line on stderr.
const ErrorCase kErrors[] = {
    {"UnknownHandler", "put 1\nfoo(1)\nput 2", "-- 1\n",
     "t.lingo:2: unknown handler \"foo\" (no Xtra is loaded)\n"},
    {"UnknownHandlerCommandForm", "frobnicate", "",
     "t.lingo:1: unknown handler \"frobnicate\" (no Xtra is loaded)\n"},
    {"VariableWithoutValue", "put x", "",
     "t.lingo:1: variable \"x\" has no value (set it first)\n"},
    {"UnclosedParenthesis", "put 1\nput (1 + 2", "-- 1\n",
     "t.lingo:2: syntax error: expected \")\" but found the end of the line\n"},
    {"RepeatWithoutEnd", "put 1\nrepeat with i = 1 to 2\n  put i\n", "-- 1\n",
     "t.lingo:2: syntax error: \"repeat\" on line 2 has no \"end repeat\"\n"},
    {"MismatchedEnd", "if 1 then\n  put 1\nend repeat", "",
     "t.lingo:3: syntax error: expected \"if\" but found \"repeat\"\n"},
    {"EndWithoutBlock", "end if", "", "t.lingo:1: \"end\" without a matching repeat or if\n"},
    {"HugeIntegerLiteral", "put 1\nput 99999999999", "-- 1\n",
     "t.lingo:2: integer 99999999999 is out of range (-2147483648 to 2147483647, the "
     "maxInteger); write 99999999999.0 for a float\n"},
    {"HugeNegativeLiteral", "put -2147483648\nput -2147483649", "-- -2147483648\n",
     "t.lingo:2: integer -2147483649 is out of range (-2147483648 to 2147483647, the "
     "maxInteger); write -2147483649.0 for a float\n"},
    {"EnormousLiteral", "put 123456789012345678901234567890", "",
     "t.lingo:1: integer 123456789012345678901234567890 is out of range (-2147483648 to "
     "2147483647, the maxInteger); write 123456789012345678901234567890.0 for a float\n"},
    {"BuiltinGivenWrongKind", "put length(5)", "",
     "t.lingo:1: length() needs a string, got an integer (5)\n"},
    {"BuiltinGivenTooMany", "put numToChar(1, 2)", "",
     "t.lingo:1: numToChar() takes 1 argument, got 2\n"},
    {"NumToCharOutOfRange", "put numToChar(256)", "",
     "t.lingo:1: numToChar(): 256 is outside 0 to 255\n"},
    {"IntegerOfHugeFloat", "put integer(1e10)", "",
     "t.lingo:1: integer(): 10000000000.0 is outside the 32-bit integer range\n"},
    {"StringInArithmetic", "put \"1\" + 2", "",
     "t.lingo:1: \"+\" needs two numbers, got a string (\"1\")\n"},
    {"IntegerDivisionByZero", "put 1 / 0", "", "t.lingo:1: division by zero\n"},
    {"FloatDivisionByZero", "put 1.0 / 0", "", "t.lingo:1: division by zero\n"},
    {"ModByZero", "put 5 mod 0", "", "t.lingo:1: division by zero (mod 0)\n"},
    {"UnclosedString", "put \"abc", "",
     "t.lingo:1: string not closed on its line (Lingo strings have no escapes: use QUOTE for a "
     "quote)\n"},
    {"StrayCharacter", "put 1 @ 2", "", "t.lingo:1: unexpected character \"@\"\n"},
    {"MalformedNumber", "put 12abc", "", "t.lingo:1: malformed number \"12abc\"\n"},
    {"ExitOutsideLoop", "exit repeat", "", "t.lingo:1: exit repeat outside a repeat loop\n"},
    {"ConditionNotANumber", "if \"yes\" then put 1", "",
     "t.lingo:1: if needs a number (TRUE or FALSE), got a string (\"yes\")\n"},
    {"SetAConstant", "TRUE = 2", "", "t.lingo:1: \"TRUE\" is a constant and cannot be set\n"},
    {"ReservedVariable", "set then = 2", "",
     "t.lingo:1: \"then\" is a reserved word and cannot name a variable\n"},
    {"ValueAsStatement", "(1 + 2)", "",
     "t.lingo:1: syntax error: expected a statement but found \"(\"\n"},
    {"NewWithoutModule", "set f = new(xtra \"Ferrodex\")", "", "t.lingo:1: no Xtra is loaded\n"},
    {"UnknownProperty", "put the platform", "",
     "t.lingo:1: unknown property \"the platform\" (the maxInteger is the one known)\n"},
    {"StringDoubledWithoutEnd", "set s = \"x\"\nrepeat while 1\n  set s = s & s\nend repeat", "",
     "t.lingo:3: string too long: the message window holds at most 67108864 bytes in one "
     "string\n"},
    {"ErrorInsideLoopBody", "repeat with i = 1 to 3\n  put 10 / (2 - i)\nend repeat", "-- 10\n",
     "t.lingo:2: division by zero\n"},
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, StopWithFileLineAndReason) {
    const Outcome outcome = RunScript(GetParam().script);
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(outcome.err, GetParam().err);
    EXPECT_EQ(outcome.status, kStatusScriptError);
}

INSTANTIATE_TEST_SUITE_P(Language, Errors, testing::ValuesIn(kErrors),
                         [](const auto& tested) { return std::string(tested.param.name); });

std::string Repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Deep nesting is refused with a message instead of exhausting the stack.
TEST(Nesting, TooDeepIsAnErrorAndDeepEnoughRuns) {
    const struct {
        const char* name;
        std::string script;
        std::string err;
    } cases[] = {
        {"Parentheses", "put " + Repeated("(", 100000) + "1" + Repeated(")", 100000),
         "t.lingo:1: nested too deeply (more than 500 levels)\n"},
        {"Negations", "put " + Repeated("- ", 100000) + "1",
         "t.lingo:1: nested too deeply (more than 500 levels)\n"},
        {"OperatorChain", "put 1" + Repeated(" + 1", 100000),
         "t.lingo:1: expression nested too deeply (more than 500 levels)\n"},
        {"Blocks", Repeated("if 1 then\n", 100000) + Repeated("end if\n", 100000),
         "t.lingo:500: nested too deeply (more than 500 levels)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunScript(c.script);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, kStatusScriptError);
    }
    const Outcome deep =
        RunScript("put " + Repeated("(", 200) + "1" + Repeated(" + 1)", 200) + "\n" +
                  Repeated("if 1 then\n", 200) + "put 2\n" + Repeated("end if\n", 200));
    EXPECT_EQ(deep.err, "");
    EXPECT_EQ(deep.out, "-- 201\n-- 2\n");
}

TEST(Interrupt, StopsBeforeTheNextStatement) {
    volatile std::sig_atomic_t flag = 1;
    const Outcome outcome = RunScript("put 1\nput 2", &flag);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "t.lingo:1: interrupted\n");
    EXPECT_EQ(outcome.status, kStatusScriptError);
}

// The message window: lines arrive one at a time; a block runs when it is
// closed; an error is reported and the session goes on.
TEST(MessageWindow, RunsBlocksWhenClosedAndGoesOnAfterErrors) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    EXPECT_TRUE(session.FeedLine("<stdin>", "set n = 2"));
    EXPECT_FALSE(session.FeedLine("<stdin>", "repeat with i = 1 to n"));
    EXPECT_FALSE(session.FeedLine("<stdin>", "  put i * 10"));
    EXPECT_TRUE(session.Pending());
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(session.FeedLine("<stdin>", "end repeat"));
    EXPECT_EQ(out.str(), "-- 10\n-- 20\n");
    EXPECT_TRUE(session.FeedLine("<stdin>", "put nothing"));
    EXPECT_EQ(err.str(), "<stdin>:5: variable \"nothing\" has no value (set it first)\n");
    EXPECT_TRUE(session.FeedLine("<stdin>", "put n"));
    EXPECT_EQ(out.str(), "-- 10\n-- 20\n-- 2\n");
    EXPECT_EQ(session.Close(), kStatusOk);
}

TEST(MessageWindow, CancelDropsAHalfTypedBlock) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    EXPECT_FALSE(session.FeedLine("<stdin>", "if 1 then"));
    session.CancelPending();
    EXPECT_FALSE(session.Pending());
    EXPECT_TRUE(session.FeedLine("<stdin>", "put 5"));
    EXPECT_EQ(out.str(), "-- 5\n");
    EXPECT_EQ(err.str(), "");
}

TEST(MessageWindow, ErrorInsideAnOpenBlockIsReportedAtOnce) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    EXPECT_FALSE(session.FeedLine("<stdin>", "repeat with i = 1 to 2"));
    EXPECT_TRUE(session.FeedLine("<stdin>", "  put (i"));
    EXPECT_EQ(err.str(), "<stdin>:2: syntax error: expected \")\" but found the end of the line\n");
    EXPECT_FALSE(session.Pending());
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace ferrodex::runner
