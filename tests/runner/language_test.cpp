// The language on its own, no module loaded: scripts run through a session
// and are judged by what they print and report.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "runner/language/interpreter.h"
#include "runner/language/session.h"
#include "tests/runner/script_runs.h"

namespace ferrodex::runner {
namespace {

using namespace std::string_view_literals;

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
    // Handlers.
    {"HandlersDefinedAnywhere",
     "put twice(4)\non twice x\n  return x * 2\nend twice\nput twice(5)\non noAnswer\nend\n"
     "put noAnswer()",
     "-- 8\n-- 10\n-- <Void>\n"},
    {"HandlerCommandFormAndMissingArguments",
     "on show a, b\n  put a\n  put voidP(b)\nend\nshow 1\nshow(2, 3)", "-- 1\n-- 1\n-- 2\n-- 0\n"},
    {"HandlerParenthesizedParameters",
     "on add3(a, b, c)\n  return a + b + c\nend\nput add3(1, 2, 3)", "-- 6\n"},
    {"Recursion",
     "on fact n\n  if n <= 1 then return 1\n  return n * fact(n - 1)\nend\nput fact(10)",
     "-- 3628800\n"},
    {"LocalsArePerCall",
     "set x = \"top\"\non f n\n  set x = n\n  if n > 0 then f(n - 1)\n  put x\nend\nf(2)\nput x",
     "-- 0\n-- 1\n-- 2\n-- \"top\"\n"},
    {"Globals",
     "global g\nput voidP(g)\non bump\n  global g\n  set g = g + 1\nend\nset g = "
     "1\nbump\nbump\nput g\n"
     "on readIt\n  global g\n  return g\nend\nput readIt()",
     "-- 1\n-- 3\n-- 3\n"},
    {"ExitLeavesTheHandler", "on f\n  put 1\n  exit\n  put 2\nend\nf()\nput 3", "-- 1\n-- 3\n"},
    {"ExitAtTopLevelEndsTheScript", "put 1\nexit\nput 2", "-- 1\n"},
    {"HaltEndsTheScriptFromAHandler", "on stop\n  halt\nend\nput 1\nstop\nput 2", "-- 1\n"},
    {"ReturnInsideLoops",
     "on find l, v\n  repeat with i = 1 to count(l)\n    repeat while 1\n"
     "      if getAt(l, i) = v then return i\n      exit repeat\n    end repeat\n  end repeat\n"
     "  return 0\nend\nput find([5, 6, 7], 7)\nput find([5], 1)",
     "-- 3\n-- 0\n"},
    // What runs in place: an integer added to its own variable, and
    // arguments read straight from their variables into the frame.
    {"AddingToItsOwnVariableWrapsAndFollowsTheKind",
     "set x = the maxInteger\nset x = x + 1\nput x\nset x = x - 1\nput x\nset y = 1.5\n"
     "set y = y + 1\nput y\non inc n\n  set n = n + 2\n  return n\nend\nput inc(3)\n"
     "put inc(2.5)",
     "-- -2147483648\n-- 2147483647\n-- 2.5\n-- 5\n-- 4.5\n"},
    {"AReturnedLocalKeepsItsValue",
     "on mk n\n  set s = \"v\" & n\n  set l = [s, n]\n  if n = 1 then return s\n  return l\nend\n"
     "put mk(1)\nput mk(2)\nset k = mk(3)\nappend k, 4\nput k",
     "-- \"v1\"\n-- [\"v2\", 2]\n-- [\"v3\", 3, 4]\n"},
    {"ArgumentsAreTheHandlersOwnVariables",
     "on f a, b\n  set a = a + 1\n  append b, a\n  return a + count(b)\nend\nset x = 1\n"
     "set l = []\nput f(x, l)\nput x\nput l\nput f(x + 1, [])",
     "-- 3\n-- 1\n-- [2]\n-- 4\n"},
    // Lists.
    {"ListForms",
     "put [1, \"a\", #s, 1.5, 2.0, VOID]\nput [#width: 640, \"key\": 1]\nput []\nput [:]\n"
     "put [[1, [2]], [#a: []]]\nput ilk([])\nput ilk([:])\nput listP([])\nput list(1, 2)",
     "-- [1, \"a\", #s, 1.5, 2.0, <Void>]\n-- [#width: 640, \"key\": 1]\n-- []\n-- [:]\n"
     "-- [[1, [2]], [#a: []]]\n-- #list\n-- #propList\n-- 1\n-- [1, 2]\n"},
    {"ListsAreShared",
     "set a = [1, 2]\nset b = a\nappend b, 3\nput a\nset c = duplicate(a)\nsetAt c, 1, 9\nput a\n"
     "put c\non grow l\n  add l, 4\nend\ngrow(a)\nput count(a)\nput a = [1, 2, 3, 4]\nput a = c",
     "-- [1, 2, 3]\n-- [1, 2, 3]\n-- [9, 2, 3]\n-- 4\n-- 1\n-- 0\n"},
    {"LinearListHandlers",
     "set l = [3, 1, 2]\nput getAt(l, 2)\nsetAt l, 5, 7\nput l\naddAt l, 1, 0\ndeleteAt l, 2\n"
     "put l\nput getPos(l, 7)\nput getOne(l, 99)\nput getLast(l)\nput max(l)\nput min([4, 2.5, "
     "3])\n"
     "put max(1, 8, 3)\nsort l\nput l\nadd l, 1.5\nput l\ndeleteOne l, 7\nput l\nput getaProp(l, "
     "9)",
     "-- 1\n-- [3, 1, 2, <Void>, 7]\n-- [0, 1, 2, <Void>, 7]\n-- 5\n-- 0\n-- 7\n-- 7\n-- 2.5\n-- "
     "8\n"
     "-- [<Void>, 0, 1, 2, 7]\n-- [<Void>, 0, 1, 1.5, 2, 7]\n-- [<Void>, 0, 1, 1.5, 2]\n-- "
     "<Void>\n"},
    {"PropertyListHandlers",
     "set p = [#b: 2, #a: 1]\nput getProp(p, #A)\nput getaProp(p, #z)\nsetaProp p, #c, 3\n"
     "setProp p, #b, 20\naddProp p, #b, 21\nput p\nput findPos(p, #c)\nput findPos(p, #q)\n"
     "put getPropAt(p, 2)\nput getOne(p, 3)\ndeleteProp p, #b\nput p\nsort p\nput p\n"
     "addProp p, #b, 0\nput p\nput count(p)\nput getAt(p, 1)",
     "-- 1\n-- <Void>\n-- [#b: 20, #a: 1, #c: 3, #b: 21]\n-- 3\n-- <Void>\n-- #a\n-- #c\n"
     "-- [#a: 1, #c: 3, #b: 21]\n-- [#a: 1, #b: 21, #c: 3]\n-- [#a: 1, #b: 21, #b: 0, #c: 3]\n"
     "-- 4\n-- 1\n"},
    {"RepeatWithIn",
     "set total = 0\nrepeat with x in [1, 2, 3]\n  if x = 2 then next repeat\n"
     "  set total = total + x\nend repeat\nput total\nrepeat with x in []\n  put x\nend repeat",
     "-- 4\n"},
    // Strings and chunks.
    {"Chunks",
     "set s = \"one two  three\"\nput char 2 of s\nput char 2 to 4 of s\nput word 3 of s\n"
     "put word 2 to 3 of s\nput the number of words in s\nput the number of chars in s\n"
     "put the last word of s\nput the last char in s\nput char 99 of s\nput word 0 of s",
     "-- \"n\"\n-- \"ne \"\n-- \"three\"\n-- \"two  three\"\n-- 3\n-- 14\n-- \"three\"\n-- \"e\"\n"
     "-- \"\"\n-- \"\"\n"},
    {"ItemsAndLines",
     "set s = \"a,b,,d\"\nput item 2 of s\nput item 3 of s\nput the number of items in s\n"
     "set the itemDelimiter to \":\"\nput item 2 of \"x:y\"\nput the itemDelimiter\n"
     "set t = \"l1\" & RETURN & \"l2\"\nput line 2 of t\nput the number of lines in t\n"
     "put the number of items in EMPTY\nput word 1 of item 2 of \"a:b c\"",
     "-- \"b\"\n-- \"\"\n-- 4\n-- \"y\"\n-- \":\"\n-- \"l2\"\n-- 2\n-- 0\n-- \"b\"\n"},
    {"ChunksOfZeroBytes",
     "set s = numToChar(0) & \"A\" & numToChar(0) & numToChar(0) & \"B\"\n"
     "put the number of chars in s\nput charToNum(char 3 of s)\nput char 5 of s\n"
     "put length(char 2 to 5 of s)\nput offset(\"B\", s)\nput s contains numToChar(0) & \"b\"",
     "-- 5\n-- 0\n-- \"B\"\n-- 4\n-- 5\n-- 1\n"},
    {"ContainsStartsOffset",
     "put \"Hello\" contains \"ELL\"\nput \"Hello\" starts \"he\"\nput \"Hello\" starts \"lo\"\n"
     "put offset(\"LL\", \"hello\")\nput offset(\"z\", \"hello\")\nput \"abc\" contains EMPTY",
     "-- 1\n-- 1\n-- 0\n-- 3\n-- 0\n-- 1\n"},
    {"PutIntoAfterBefore",
     "put \"b\" into s\nput \"c\" after s\nput \"a\" before s\nput s\nput 5 into n\nput ilk(n)\n"
     "put \"X\" into char 2 of s\nput s\nput \"-\" after char 1 of s\nput s\n"
     "set t = \"a,b\"\nput \"z\" into item 4 of t\nput t\nput \"1\" before item 2 of t\nput t\n"
     "set w = \"one two\"\nput \"2\" into word 2 of w\nput w\nput \"!\" after w\nput w\n"
     "put \"q\" into char 1 of item 2 of t\nput t",
     "-- \"abc\"\n-- #integer\n-- \"aXc\"\n-- \"a-Xc\"\n-- \"a,b,,z\"\n-- \"a,1b,,z\"\n"
     "-- \"one 2\"\n-- \"one 2!\"\n-- \"a,qb,,z\"\n"},
    {"AppendsInPlaceKeepOtherHolders",
     "set a = \"x\"\nset b = a\nset a = a & \"y\" & 1\nput a\nput b\nset a = a && \"z\"\nput a\n"
     "put a after a\nput a\nset n = 5\nset n = n & 6\nput n\nset l = [a]\nset a = a & \"!\"\n"
     "put l",
     "-- \"xy1\"\n-- \"x\"\n-- \"xy1 z\"\n-- \"xy1 zxy1 z\"\n-- \"56\"\n-- [\"xy1 zxy1 z\"]\n"},
    // Control.
    {"Case",
     "on name n\n  case n of\n    1: return \"one\"\n    2, 3:\n      set s = \"two\"\n"
     "      return s & \" or three\"\n    \"a\": return \"letter\"\n    otherwise\n"
     "      return \"many\"\n  end case\nend\nput name(1)\nput name(3)\nput name(\"A\")\n"
     "put name(9)\ncase 5 of\n  1: put 1\nend case\ncase #x of\n  #y: put 1\n  otherwise: put 2\n"
     "end case",
     "-- \"one\"\n-- \"two or three\"\n-- \"letter\"\n-- \"many\"\n-- 2\n"},
    {"NextRepeatAndExitRepeatInCase",
     "repeat with i = 1 to 5\n  case i of\n    2: next repeat\n    4: exit repeat\n  end case\n"
     "  put i\nend repeat",
     "-- 1\n-- 3\n"},
    // Built-ins.
    {"NumberBuiltins",
     "put abs(-3)\nput abs(-2.5)\nput abs(-2147483648)\nput bitAnd(12, 10)\nput bitOr(12, 10)\n"
     "put bitXor(12, 10)\nput bitNot(0)\nput power(2, 10)\nput sqrt(16)\nput sqrt(2.0)\n"
     "put min(3, 1, 2)\nput max(\"a\", \"B\")",
     "-- 3\n-- 2.5\n-- -2147483648\n-- 8\n-- 14\n-- 6\n-- -1\n-- 1024.0\n-- 4\n"
     "-- 1.4142135623730951\n-- 1\n-- \"B\"\n"},
    {"KindPredicates",
     "put integerP(1)\nput integerP(1.0)\nput floatP(1.0)\nput stringP(\"\")\nput symbolP(#a)\n"
     "put listP([:])\nput objectP(1)\nput voidP(VOID)\nput symbol(\"abc\")\nput symbol(#q)",
     "-- 1\n-- 0\n-- 1\n-- 1\n-- 1\n-- 1\n-- 0\n-- 1\n-- #abc\n-- #q\n"},
    {"Value",
     "put value(\"1 + 2 * 3\")\nput value(\"[1, #a: 2\")\nput value(\"garbage in ((\")\n"
     "set v = 7\nput value(\"v * 2\")\nput value(\"[#a: 1]\")\nput value(42)\nput value(\"\")",
     "-- 7\n-- <Void>\n-- <Void>\n-- 14\n-- [#a: 1]\n-- 42\n-- <Void>\n"},
    {"Properties",
     "put the platform\nput the maxInteger\nput integerP(the milliseconds)\n"
     "put the ticks >= 0\nput the milliseconds >= 0",
     "-- \"Windows,16\"\n-- 2147483647\n-- 1\n-- 1\n-- 1\n"},
};

// Rows must not see each other's state. ItemsAndLines, for one, leaves the itemDelimiter at ":",
// while PutIntoAfterBefore further down counts items by commas.
class Runs : public testing::TestWithParam<ScriptCase> {};

// A row's script can guard an edge that its output shows only indirectly.
// RepeatToTheMaxIntegerEnds loops from 2147483646 to 2147483647 and prints 2; a counter stepped
// past the last value would wrap to the minimum and the loop would go on.
TEST_P(Runs, PrintsWhatPutGives) {
    const Outcome outcome = RunScript(GetParam().script);
    // Checked first, so that when a script stops early its report is the first thing a failure
    // shows, ahead of the shortened output that follows from it.
    EXPECT_EQ(outcome.err, "");
    // The match is exact, bytes and line feeds included. ZeroBytesSurvive writes its expected text
    // as a string_view literal, because a plain C string would end at the zero byte and hide the
    // rest.
    EXPECT_EQ(outcome.out, GetParam().out);
    // Leaving through exit or halt counts as a normal end too: those rows print less than the
    // whole script would, yet still expect kStatusOk.
    EXPECT_EQ(outcome.status, kStatusOk);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and refuses
// duplicates, so a row's name must follow both rules. The prefix Language is used again for the
// Errors suite below, which is no clash because the suite's own name is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(Language, Runs, testing::ValuesIn(kRuns),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Scripts that stop: the statements before a run-time error ran; a syntax
// error anywhere runs nothing.
const ErrorCase kErrors[] = {
    {"UnknownHandler", "put 1\nfoo(1)\nput 2", "-- 1\n",
     "t.lingo:2:1: unknown handler \"foo\" (no Xtra is loaded)\n"},
    {"UnknownHandlerCommandForm", "frobnicate", "",
     "t.lingo:1:1: unknown handler \"frobnicate\" (no Xtra is loaded)\n"},
    {"UnknownHandlerCloseToABuiltin", "put lenght(\"ab\")", "",
     "t.lingo:1:5: unknown handler \"lenght\" (did you mean length?)\n"},
    {"VariableWithoutValue", "put x", "",
     "t.lingo:1:5: variable \"x\" has no value (set it first)\n"},
    {"VariableCloseToAnother", "set count1 = 1\nput cuont1", "",
     "t.lingo:2:5: variable \"cuont1\" has no value (set it first) (did you mean count1?)\n"},
    {"UnclosedParenthesis", "put 1\nput (1 + 2", "",
     "t.lingo:2:11: syntax error: expected \")\" but found the end of the line\n"},
    {"RepeatWithoutEnd", "put 1\nrepeat with i = 1 to 2\n  put i\n", "",
     "t.lingo:2:1: syntax error: \"repeat\" on line 2 has no \"end repeat\"\n"},
    {"MismatchedEnd", "if 1 then\n  put 1\nend repeat", "",
     "t.lingo:3:5: syntax error: expected \"if\" but found \"repeat\"\n"},
    {"EndWithoutBlock", "end if", "",
     "t.lingo:1:1: \"end\" without a matching on, repeat, case or if\n"},
    {"HandlerWithoutEnd", "on f\n  put 1\n", "",
     "t.lingo:1:1: syntax error: \"on f\" on line 1 has no \"end\"\n"},
    {"HandlerInsideHandler", "on f\n  put 1\non g\nend", "",
     "t.lingo:1:1: syntax error: \"on f\" on line 1 has no \"end\" before the next handler\n"},
    {"EndNamesAnotherHandler", "on f\nend g", "",
     "t.lingo:2:5: syntax error: \"end g\" does not close handler \"f\"\n"},
    {"CaseWithoutLabel", "case 1 of\n  put 2\nend case", "",
     "t.lingo:2:3: syntax error: expected a case label (\"value:\") or \"otherwise\" but found "
     "\"put\"\n"},
    {"CaseWithoutEnd", "case 1 of\n  1: put 2\n", "",
     "t.lingo:1:1: syntax error: \"case\" on line 1 has no \"end case\"\n"},
    {"EverySyntaxErrorIsReported", "put (1\nput 2\nput 3 +\n", "",
     "t.lingo:1:7: syntax error: expected \")\" but found the end of the line\n"
     "t.lingo:3:8: syntax error: expected a value but found the end of the line\n"},
    {"HugeIntegerLiteral", "put 1\nput 99999999999", "",
     "t.lingo:2:5: integer 99999999999 is out of range (-2147483648 to 2147483647, the "
     "maxInteger); write 99999999999.0 for a float\n"},
    {"HugeNegativeLiteral", "put -2147483648\nput -2147483649", "",
     "t.lingo:2:5: integer -2147483649 is out of range (-2147483648 to 2147483647, the "
     "maxInteger); write -2147483649.0 for a float\n"},
    {"BuiltinGivenWrongKind", "put length(5)", "",
     "t.lingo:1:5: length() needs a string, got an integer (5)\n"},
    {"BuiltinGivenTooMany", "put numToChar(1, 2)", "",
     "t.lingo:1:5: numToChar() takes 1 argument, got 2\n"},
    {"NumToCharOutOfRange", "put numToChar(256)", "",
     "t.lingo:1:5: numToChar(): 256 is outside 0 to 255\n"},
    {"IntegerOfHugeFloat", "put integer(1e10)", "",
     "t.lingo:1:5: integer(): 10000000000.0 is outside the 32-bit integer range\n"},
    {"StringInArithmetic", "put \"1\" + 2", "",
     "t.lingo:1:9: \"+\" needs two numbers, got a string (\"1\")\n"},
    {"IntegerDivisionByZero", "put 1 / 0", "", "t.lingo:1:7: division by zero\n"},
    {"FloatDivisionByZero", "put 1.0 / 0", "", "t.lingo:1:9: division by zero\n"},
    {"ModByZero", "put 5 mod 0", "", "t.lingo:1:7: division by zero (mod 0)\n"},
    {"UnclosedString", "put \"abc", "",
     "t.lingo:1:5: string not closed on its line (Lingo strings have no escapes: use QUOTE for "
     "a quote)\n"},
    {"StrayCharacter", "put 1 @ 2", "", "t.lingo:1:7: unexpected character \"@\"\n"},
    {"MalformedNumber", "put 12abc", "", "t.lingo:1:5: malformed number \"12abc\"\n"},
    {"ExitOutsideLoop", "exit repeat", "", "t.lingo:1:1: exit repeat outside a repeat loop\n"},
    {"NextOutsideLoop", "next repeat", "", "t.lingo:1:1: next repeat outside a repeat loop\n"},
    {"ConditionNotANumber", "if \"yes\" then put 1", "",
     "t.lingo:1:1: if needs a number (TRUE or FALSE), got a string (\"yes\")\n"},
    {"SetAConstant", "TRUE = 2", "", "t.lingo:1:1: \"TRUE\" is a constant and cannot be set\n"},
    {"ReservedVariable", "set then = 2", "",
     "t.lingo:1:5: \"then\" is a reserved word and cannot name a variable\n"},
    {"ValueAsStatement", "(1 + 2)", "",
     "t.lingo:1:1: syntax error: expected a statement but found \"(\"\n"},
    {"NewWithoutModule", "set f = new(xtra \"Ferrodex\")", "", "t.lingo:1:13: no Xtra is loaded\n"},
    {"UnknownProperty", "put the colour", "",
     "t.lingo:1:5: unknown property \"the colour\" (help properties lists them)\n"},
    {"UnknownPropertyCloseToOne", "put the itemDelimeter", "",
     "t.lingo:1:5: unknown property \"the itemDelimeter\" (did you mean itemDelimiter?) (help "
     "properties lists them)\n"},
    {"PropertyThatCannotBeSet", "set the date to \"1/1/99\"", "",
     "t.lingo:1:5: the date cannot be set\n"},
    {"SpriteIsNotHere", "put 1\nput the locH of sprite 1", "",
     "t.lingo:2:5: the locH is not part of this message window (it has no score, cast, sprites "
     "or windows)\n"},
    {"FieldIsNotHere", "put \"x\" into field 1", "",
     "t.lingo:1:14: put ... into field is not part of this message window (it has no score, "
     "cast, sprites or windows)\n"},
    {"MouseIsNotHere", "if the mouseH > 3 then put 1", "",
     "t.lingo:1:4: the mouseH is not part of this message window (it has no score, cast, "
     "sprites or windows)\n"},
    {"GoIsNotHere", "go to frame 3", "",
     "t.lingo:1:1: \"go\" is not part of this message window (it has no score, cast, sprites "
     "or windows)\n"},
    {"StringDoubledWithoutEnd", "set s = \"x\"\nrepeat while 1\n  set s = s & s\nend repeat", "",
     "t.lingo:3:13: string too long: the message window holds at most 67108864 bytes in one "
     "string\n"},
    {"StringAppendedWithoutEnd", "set s = \"x\"\nrepeat while 1\n  put s after s\nend repeat", "",
     "t.lingo:3:3: string too long: the message window holds at most 67108864 bytes in one "
     "string\n"},
    {"ErrorInsideLoopBody", "repeat with i = 1 to 3\n  put 10 / (2 - i)\nend repeat", "-- 10\n",
     "t.lingo:2:10: division by zero\n"},
    {"AddingToAStringVariable", "set s = \"a\"\nset s = s + 1", "",
     "t.lingo:2:11: \"+\" needs two numbers, got a string (\"a\")\n"},
    {"ReturningAnUnsetLocal", "on f\n  return q\nend\nput f()", "",
     "t.lingo:2:10: variable \"q\" has no value (set it first)\n"},
    {"AddingToAnUnsetLocal", "on f\n  set n = n - 1\nend\nf()", "",
     "t.lingo:2:11: variable \"n\" has no value (set it first)\n"},
    {"TooManyArgumentsForAHandler", "on f a\nend\nf(1, 2)", "",
     "t.lingo:3:1: handler f takes 1 argument, got 2\n"},
    {"ErrorInsideAHandlerNamesItsLine", "put 1\non f x\n  return x / 0\nend\nput f(2)", "-- 1\n",
     "t.lingo:3:12: division by zero\n"},
    {"EndlessRecursion", "on f n\n  return f(n + 1)\nend\nput f(1)", "",
     "t.lingo:2:10: handler f nested too deeply (endless recursion?)\n"},
    {"EndlessValue", "set s = \"value(s)\"\nput value(s)", "",
     "t.lingo:2:5: value() nested too deeply (endless recursion?)\n"},
    {"IndexOutOfRange", "set l = [1, 2]\nput getAt(l, 3)", "",
     "t.lingo:2:5: getAt(): index 3 is out of range (the list has 2 entries)\n"},
    {"HugeList", "set l = []\nsetAt l, 100000000, 1", "",
     "t.lingo:2:1: setAt(): a list holds at most 16777216 entries\n"},
    {"MissingProperty", "set p = [#a: 1]\nput getProp(p, #b)", "",
     "t.lingo:2:5: getProp(): the list has no property #b\n"},
    {"RepeatInNotAList", "repeat with x in 5\nend repeat", "",
     "t.lingo:1:1: repeat with ... in needs a list, got an integer (5)\n"},
    {"ChunkOfAList", "put char 1 of [1]", "",
     "t.lingo:1:15: char ... of needs a string, got a list ([1])\n"},
    {"ListToAnArithmeticOperator", "put [1] + 1", "",
     "t.lingo:1:9: \"+\" needs two numbers, got a list ([1])\n"},
};

// A row gives the script, the output printed before the stop, and the reports. Both kinds of
// failure share this shape: for a syntax error the output is empty, for a run-time error it holds
// what earlier statements printed.
class Errors : public testing::TestWithParam<ErrorCase> {};

// Columns count from 1 and point at the part at fault. In "put 1 / 0" that is the operator, column
// 7. When the line ends too soon it is the place just past the last character: "put (1 + 2" has 10
// characters, so the report names column 11.
TEST_P(Errors, StopWithFileLineColumnAndReason) {
    const Outcome outcome = RunScript(GetParam().script);
    // The output shows exactly where the script stopped. In ErrorInsideLoopBody the first pass
    // prints 10 / (2 - 1) = 10 and the second divides by zero, so one line is expected and the
    // third pass is not reached.
    EXPECT_EQ(outcome.out, GetParam().out);
    // Only report lines are compared here; the source line and caret that go with them are covered
    // by the ErrorReport tests. Since the whole text must match, a row also fails on an extra
    // follow-up report.
    EXPECT_EQ(Reports(outcome.err), GetParam().err);
    // Syntax and run-time errors end with the same status, so a caller tells them apart by the
    // text alone.
    EXPECT_EQ(outcome.status, kStatusScriptError);
}

INSTANTIATE_TEST_SUITE_P(Language, Errors, testing::ValuesIn(kErrors),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The only test here that spells out a report's three parts in full for a script line with a tab:
// the place and reason, the source line indented by two spaces, and the caret line.
TEST(ErrorReport, ShowsTheSourceLineWithACaretUnderThePlace) {
    // The tab counts as one column, which puts the plus sign at column 8: tab, "put", space, "a",
    // space, plus. The two spaces after the plus show that the source line is printed as written.
    const Outcome outcome = RunScript("set a = 1\n\tput a +  \"x\"\n");
    // The caret line repeats the tab instead of replacing it with a space. That keeps the caret
    // under the plus sign whatever tab width the reader's terminal uses: two spaces of indent, the
    // tab, six spaces for columns 2 to 7, then the caret.
    EXPECT_EQ(outcome.err,
              "t.lingo:2:8: \"+\" needs two numbers, got a string (\"x\")\n"
              "  \tput a +  \"x\"\n"
              "  \t      ^\n");
}

TEST(ErrorReport, ALongLineIsShownAroundThePlace) {
    // 5000 digits make a single token that is both out of the integer range and far wider than a
    // terminal.
    const std::string script = "put " + std::string(5000, '1') + "\n";
    const Outcome outcome = RunScript(script);
    // The error text is taken apart by line: report, source excerpt, caret. If a line were absent
    // its string would stay empty and the checks below would fail instead of reading something
    // stale.
    std::istringstream lines(outcome.err);
    std::string report;
    std::string source;
    std::string caret;
    std::getline(lines, report);
    std::getline(lines, source);
    std::getline(lines, caret);
    // rfind with position 0 tests for a prefix. Only the first digits are compared, so the test
    // does not fix how much of the number the report repeats.
    EXPECT_EQ(report.rfind("t.lingo:1:5: integer 1111", 0), 0u) << report;
    // Shown whole, the line would take 2 + 4 + 5000 = 5006 characters. The limit of 130 includes
    // the indent.
    EXPECT_LE(source.size(), 130u);
    // find counts from 0, so 6 means two characters of indent plus the four of "put ", which is
    // column 5 of the script. The caret must be placed within the excerpt, not within the full
    // line.
    EXPECT_EQ(caret.find('^'), 6u);
    // The error lies near the start of the line, so the excerpt must begin with the line's own
    // first characters; only the far end is cut.
    EXPECT_EQ(source.substr(0, 6), "  put ");
}

// Builds the long scripts below from one piece; zero or a negative count gives an empty string.
std::string Repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Deep nesting is refused with a message instead of exhausting the stack.
TEST(Nesting, TooDeepIsAnErrorAndDeepEnoughRuns) {
    // The place in each report shows where the limit of 500 struck. Parentheses and list brackets
    // stop at the 251st opener (4 + 251 = column 255), which fits two levels apiece. Minus signs
    // stop at the 500th (5 + 2 * 499 = 1003), and so does the chain of plus signs (4 * 500 + 3 =
    // 2003). Blocks stop at the condition of the 500th if. A change to how the parser counts
    // levels moves these numbers even when the limit itself stays the same.
    const struct {
        const char* name;
        // A std::string, because these scripts are put together at run time, unlike the literals
        // in the tables above.
        std::string script;
        std::string err;
    } cases[] = {
        {"Parentheses", "put " + Repeated("(", 100000) + "1" + Repeated(")", 100000),
         "t.lingo:1:255: nested too deeply (more than 500 levels)\n"},
        {"Negations", "put " + Repeated("- ", 100000) + "1",
         "t.lingo:1:1003: nested too deeply (more than 500 levels)\n"},
        {"OperatorChain", "put 1" + Repeated(" + 1", 100000),
         "t.lingo:1:2003: expression nested too deeply (more than 500 levels)\n"},
        {"Blocks", Repeated("if 1 then\n", 100000) + Repeated("end if\n", 100000),
         "t.lingo:500:4: nested too deeply (more than 500 levels)\n"},
        {"Chunks", "put " + Repeated("char 1 of ", 100000) + "\"x\"",
         "t.lingo:1:4980: nested too deeply (more than 500 levels)\n"},
        {"Lists", "put " + Repeated("[", 100000) + Repeated("]", 100000),
         "t.lingo:1:255: nested too deeply (more than 500 levels)\n"},
    };
    for (const auto& c : cases) {
        // The trace names the case and leaves out the script, which runs to more than a million
        // characters for Blocks.
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunScript(c.script);
        // One report is expected although almost the whole script is left when the limit strikes.
        // In Blocks, 99,500 further openers and all 100,000 ends follow the refused one, and none
        // of them may add a report of its own.
        EXPECT_EQ(Reports(outcome.err), c.err);
        EXPECT_EQ(outcome.status, kStatusScriptError);
    }
    // The counterpart to the refusals: nesting that stays under the limit has to run. 200
    // parentheses at two levels apiece make about 400. The 200 blocks come in a later statement,
    // so their depth does not add to that of the expression.
    const Outcome deep =
        RunScript("put " + Repeated("(", 200) + "1" + Repeated(" + 1)", 200) + "\n" +
                  Repeated("if 1 then\n", 200) + "put 2\n" + Repeated("end if\n", 200));
    EXPECT_EQ(deep.err, "");
    // The first number is 1 with 1 added at each of the 200 parentheses, 201. The 2 comes from the
    // innermost block, so it also shows that all 200 conditions were passed.
    EXPECT_EQ(deep.out, "-- 201\n-- 2\n");
}

// Lists nested far deeper than put shows, or holding themselves, are shown
// cut short and released without recursion.
TEST(Lists, DeepAndSelfHoldingListsAreShownAndReleased) {
    // Each pass wraps the list in a new one, giving 300,000 levels. The script then walks it in
    // three ways: string() turns it into text, the comparison sets it against itself, and the last
    // statement replaces it, which releases the whole chain. A function that called itself once
    // per level could run out of stack on any of these.
    const Outcome deep = RunScript(
        "set l = []\nrepeat with i = 1 to 300000\n  set l = [l]\nend repeat\n"
        "put count(l)\nset s = string(l)\nput length(s)\nput l = l\nset l = 0");
    EXPECT_EQ(deep.err, "");
    // The text shows 64 levels and then gives up: 64 opening and 64 closing brackets around the
    // five characters of "[...]", 64 * 2 + 5 = 133. The count is 1 because only the outermost list
    // is counted.
    EXPECT_EQ(deep.out, "-- 1\n-- " + std::to_string(64 * 2 + 5) + "\n-- 1\n");
    // Here a list is appended to itself and a property list is set as its own value. Printing and
    // duplicate() both have to notice the cycle, since following it would not end.
    const Outcome self = RunScript(
        "set l = [1]\nappend l, l\nput l\nset p = [#me: 0]\nsetProp p, #me, p\nput p\n"
        "set d = duplicate(l)\nput count(d)\nput getAt(d, 2) = d");
    EXPECT_EQ(self.err, "");
    // A list met again inside itself is shown as "[...]". The copy keeps the shape of the cycle:
    // it has two entries, and its second compares equal to the copy itself.
    EXPECT_EQ(self.out, "-- [1, [...]]\n-- [#me: [...]]\n-- 2\n-- 1\n");
}

TEST(Interrupt, StopsBeforeTheNextStatement) {
    // volatile sig_atomic_t is the type a signal handler may write while the program runs. Setting
    // it before the start takes timing out of the test: the interruption is already waiting when
    // the script begins.
    volatile std::sig_atomic_t flag = 1;
    const Outcome outcome = RunScript("put 1\nput 2", &flag);
    // Empty output proves that the flag is looked at before the first statement runs, not after
    // it.
    EXPECT_EQ(outcome.out, "");
    // An interruption is reported like an error, with place, source line and caret. The place is
    // the statement that was about to run, and the second statement gets no report.
    EXPECT_EQ(outcome.err, "t.lingo:1:1: interrupted\n  put 1\n  ^\n");
    // The status is the same as for a failed script, so an interrupted run does not pass for a
    // complete one.
    EXPECT_EQ(outcome.status, kStatusScriptError);
}

TEST(WholeScript, ASyntaxErrorAtTheEndRunsNothing) {
    // The fault is in the very last line, which also has no line feed at its end. By then the
    // script has offered a plain statement, a handler and a call, all of them correct.
    const Outcome outcome = RunScript("put 1\non f\n  return 2\nend\nput f()\nput (3");
    // If statements ran as they were read, 1 and 2 would have been printed. The empty output shows
    // that the whole text is parsed before anything runs.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Reports(outcome.err),
              "t.lingo:6:7: syntax error: expected \")\" but found the end of the line\n");
}

TEST(WholeScript, CheckReportsEveryErrorAndRunsNothing) {
    // CheckText belongs to Session, so these tests build the objects that RunScript hides. The
    // interpreter writes what put prints to out; reports go to the session's second stream.
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    EXPECT_EQ(session.CheckText("c.lingo", "put 1\nput 1 +\non f\n  put )\nend\nput 2 2\n"),
              kStatusScriptError);
    // "put 1" on the first line is correct, yet checking must not run it.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(Reports(err.str()),
              "c.lingo:2:8: syntax error: expected a value but found the end of the line\n"
              "c.lingo:4:7: syntax error: expected a value but found \")\"\n"
              "c.lingo:6:7: syntax error: expected the end of the line but found \"2\"\n");
    // A fresh error stream, because err still holds the three reports from above. The interpreter
    // and out are shared with the first session, so the check on out below covers both.
    std::ostringstream clean;
    Session checked(interpreter, nullptr, out, clean);
    // The script calls f, which would print 1 if run. The status alone says that it was found
    // correct.
    EXPECT_EQ(checked.CheckText("c.lingo", "on f\n  put 1\nend\nf()\n"), kStatusOk);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(clean.str(), "");
}

// Line ends of every system, a byte order mark, and the continuation
// character in both of its encodings.
TEST(Source, LineEndsByteOrderMarkAndContinuation) {
    // All cases spell the same program with different line ends. The backslash is not Lingo here:
    // it marks the spot where the loop puts the continuation character, so one script serves for
    // both encodings.
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"LF", "set a = 1\nput a + 1\nput \"x\" & \\\n  \"y\"\n"},
        {"CR", "set a = 1\rput a + 1\rput \"x\" & \\\r  \"y\"\r"},
        {"CRLF", "set a = 1\r\nput a + 1\r\nput \"x\" & \\\r\n  \"y\"\r\n"},
        {"BOM", "\xEF\xBB\xBFset a = 1\nput a + 1\nput \"x\" & \\\n  \"y\""},
    };
    // The continuation character is U+00AC. It may come as the single byte AC or as its two-byte
    // UTF-8 form C2 AC, and both must join the lines. Two encodings times four scripts make eight
    // runs.
    for (const char* continuation : {"\xAC", "\xC2\xAC"}) {
        for (const auto& c : cases) {
            // For the one-byte form, index 1 is the string's terminating zero; for the UTF-8 form
            // it is the second byte.
            SCOPED_TRACE(std::string(c.name) + (continuation[1] == 0 ? " byte" : " UTF-8"));
            // A copy, because the same case is used again with the other encoding and must keep
            // its marker.
            std::string script = c.script;
            // Replaces one character with one or two bytes. Each script needs its backslash:
            // without one, find gives npos and replace throws out_of_range.
            script.replace(script.find('\\'), 1, continuation);
            const Outcome outcome = RunScript(script);
            EXPECT_EQ(outcome.err, "");
            // 1 + 1 gives 2, and "xy" shows that the expression went on over the line end and past
            // the two spaces of indent.
            EXPECT_EQ(outcome.out, "-- 2\n-- \"xy\"\n");
        }
    }
    // Errors after a CR line end and a continuation name the right line.
    const Outcome late = RunScript("put 1 + \xAC\r  2\rput 1 / 0\r");
    EXPECT_EQ(late.out, "-- 3\n");
    // The source excerpt holds one line only, which shows that a lone CR ends a line for the
    // report as well as for the parser.
    EXPECT_EQ(late.err, "t.lingo:3:7: division by zero\n  put 1 / 0\n        ^\n");
}

// The message window: lines arrive one at a time; a block runs when it is
// closed; an error is reported and the session goes on.
TEST(MessageWindow, RunsBlocksWhenClosedAndGoesOnAfterErrors) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    // FeedLine answers true when nothing is left open, so the caller can show a fresh prompt;
    // false asks for more lines of the same block.
    EXPECT_TRUE(session.FeedLine("<stdin>", "set n = 2"));
    EXPECT_FALSE(session.FeedLine("<stdin>", "repeat with i = 1 to n"));
    EXPECT_FALSE(session.FeedLine("<stdin>", "  put i * 10"));
    // Pending gives the same answer as the last FeedLine without feeding a line.
    EXPECT_TRUE(session.Pending());
    // The body must wait for its end: running "put i * 10" on arrival would print before the loop
    // exists.
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(session.FeedLine("<stdin>", "end repeat"));
    // i runs from 1 to n, and n is the 2 set by an earlier line, so variables outlive the line
    // that set them.
    EXPECT_EQ(out.str(), "-- 10\n-- 20\n");
    // "nothing" is a statement only at the start of a line; as a value it is an ordinary variable,
    // here without a value. FeedLine still answers true, because a line that fails leaves no block
    // open.
    EXPECT_TRUE(session.FeedLine("<stdin>", "put nothing"));
    // The line number is 5 because lines typed under one name are counted through the session, the
    // four lines of the loop and the assignment included.
    EXPECT_EQ(err.str(),
              "<stdin>:5:5: variable \"nothing\" has no value (set it first)\n"
              "  put nothing\n      ^\n");
    // The error ended that statement only; n still holds 2.
    EXPECT_TRUE(session.FeedLine("<stdin>", "put n"));
    EXPECT_EQ(out.str(), "-- 10\n-- 20\n-- 2\n");
    // Close answers kStatusOk even though a line failed earlier: that error was reported when it
    // happened and does not mark the whole session.
    EXPECT_EQ(session.Close(), kStatusOk);
}

TEST(MessageWindow, TakesHandlerDefinitionsAndKeepsWhatAScriptLeft) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    // A script run first leaves a global and a handler behind. ASSERT is used because the typed
    // lines below build on both.
    ASSERT_EQ(session.RunText("s.lingo",
                              "global total\nset total = 5\non twice x\n"
                              "  return x * 2\nend\n"),
              kStatusOk);
    // twice comes from the script and total holds 5, so this prints 10. Numbering for "<stdin>"
    // begins at 1 here, separate from the script's own lines.
    EXPECT_TRUE(session.FeedLine("<stdin>", "put twice(total)"));
    // A handler typed over several lines, calling one not yet defined: the
    // call binds once it is.
    EXPECT_FALSE(session.FeedLine("<stdin>", "on later"));
    EXPECT_FALSE(session.FeedLine("<stdin>", "  return thrice(2)"));
    // Accepted without a report although thrice does not exist: names of handlers are looked up
    // when the call runs, not when the handler is defined.
    EXPECT_TRUE(session.FeedLine("<stdin>", "end later"));
    EXPECT_TRUE(session.FeedLine("<stdin>", "put later()"));
    EXPECT_EQ(err.str(),
              "<stdin>:3:10: unknown handler \"thrice\" (did you mean twice?)\n"
              "    return thrice(2)\n           ^\n");
    // Clears the expected report, so that the check for an empty err at the end covers just the
    // lines from here on.
    err.str("");
    EXPECT_FALSE(session.FeedLine("<stdin>", "on thrice x"));
    EXPECT_FALSE(session.FeedLine("<stdin>", "  return x * 3"));
    EXPECT_TRUE(session.FeedLine("<stdin>", "end"));
    // The body of later was not typed again, yet it now finds thrice and prints 2 * 3 = 6. Binding
    // a failed lookup for good would break this.
    EXPECT_TRUE(session.FeedLine("<stdin>", "put later()"));
    // A handler defined again replaces the first.
    EXPECT_FALSE(session.FeedLine("<stdin>", "on twice x"));
    EXPECT_FALSE(session.FeedLine("<stdin>", "  return x"));
    EXPECT_TRUE(session.FeedLine("<stdin>", "end"));
    // The first definition, from the script, would print 14; the new one returns its argument, so
    // 7 is expected.
    EXPECT_TRUE(session.FeedLine("<stdin>", "put twice(7)"));
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "-- 10\n-- 6\n-- 7\n");
    // The names wanted below come from four sources: handlers, whether from the script or typed, a
    // global, a built-in and a word of the language. The test asks only that they are present and
    // leaves order and the rest of the list open.
    const std::vector<std::string> names = session.CompletionNames();
    for (const char* name : {"twice", "later", "thrice", "total", "getPropAt", "repeat"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

TEST(MessageWindow, CancelDropsAHalfTypedBlock) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    // Opens a block that will not be closed, as when the user gives up halfway through typing.
    EXPECT_FALSE(session.FeedLine("<stdin>", "if 1 then"));
    session.CancelPending();
    EXPECT_FALSE(session.Pending());
    // A block left over would swallow this line: FeedLine would answer false and nothing would be
    // printed.
    EXPECT_TRUE(session.FeedLine("<stdin>", "put 5"));
    EXPECT_EQ(out.str(), "-- 5\n");
    // Dropping the block is no error, so it must not produce a report about a missing "end if".
    EXPECT_EQ(err.str(), "");
}

TEST(MessageWindow, ErrorInsideAnOpenBlockIsReportedAtOnce) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    EXPECT_FALSE(session.FeedLine("<stdin>", "repeat with i = 1 to 2"));
    // The answer is true although no "end repeat" was typed. An error in the body closes the
    // block, because a loop that cannot be parsed cannot run either.
    EXPECT_TRUE(session.FeedLine("<stdin>", "  put (i"));
    // "  put (i" has 8 characters, so the missing parenthesis is reported at column 9. The line is
    // 2, counted from the one that opened the block.
    EXPECT_EQ(Reports(err.str()),
              "<stdin>:2:9: syntax error: expected \")\" but found the end of the line\n");
    // With the block gone, the next line typed starts a new statement instead of joining the
    // broken loop.
    EXPECT_FALSE(session.Pending());
    // The loop was refused as a whole; no pass of it ran before the report.
    EXPECT_EQ(out.str(), "");
}

TEST(Session, ScriptArgumentsArriveAsAGlobalList) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    // The length 3 is given because a string built from the plain literal would stop at the zero
    // byte and hold only "a".
    session.SetScriptArguments({"in.wav", std::string("a\0b", 3)});
    // The handler names the list in a global line, while the statements at the top level read it
    // without one. Both must reach the same list.
    EXPECT_EQ(session.RunText("s.lingo",
                              "on first\n  global scriptArguments\n"
                              "  return getAt(scriptArguments, 1)\nend\n"
                              "put first()\nput count(scriptArguments)\n"
                              "put length(getAt(scriptArguments, 2))"),
              kStatusOk);
    EXPECT_EQ(err.str(), "");
    // The 3 at the end is the length of the second argument: its zero byte arrived and was
    // counted.
    EXPECT_EQ(out.str(), "-- \"in.wav\"\n-- 2\n-- 3\n");
}

// On a terminal, put writes strings as Lingo that reads back; elsewhere the
// bytes go out as they are.
TEST(Session, TerminalOutputShowsStringsAsLingo) {
    // The string collects the bytes that are hard to show: a zero, a value above the ASCII range
    // and a quote, between ordinary letters. It is printed alone and inside a list next to an
    // empty string, since both forms have to be written the same way.
    const std::string script =
        "set s = \"BM\" & numToChar(0) & numToChar(255) & QUOTE & \"x\"\nput s\nput [s, \"\"]";
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    // Must come before RunText, as it decides how put writes from then on. The sessions further
    // down leave it unset and so print raw bytes.
    session.SetTerminalOutput(true);
    ASSERT_EQ(session.RunText("s.lingo", script), kStatusOk);
    // Printable runs stay in quotes, and the other bytes become numToChar or QUOTE, joined by "&".
    // The empty string stays as two quotes, so it remains visible as an entry of the list.
    EXPECT_EQ(out.str(),
              "-- \"BM\" & numToChar(0) & numToChar(255) & QUOTE & \"x\"\n"
              "-- [\"BM\" & numToChar(0) & numToChar(255) & QUOTE & \"x\", \"\"]\n");
    // What the terminal showed reads back as the same string.
    std::ostringstream again;
    // A second interpreter, so that no variable from the first run can help. Its session keeps the
    // default output, which lets one script test both forms.
    Interpreter second(again, nullptr);
    Session readBack(second, nullptr, again, err);
    const std::string shown = "\"BM\" & numToChar(0) & numToChar(255) & QUOTE & \"x\"";
    // The script sets s again, then the text shown by the terminal is evaluated and compared with
    // it.
    ASSERT_EQ(readBack.RunText("r.lingo", script + "\nput s = (" + shown + ")"), kStatusOk);
    // The first two lines are the raw form of the same output; the 1 at the end is the comparison,
    // so the shown text gave back the same string. The literal is a string_view because its zero
    // byte would end a C string.
    EXPECT_EQ(again.str(), "-- \"BM\0\xff\"x\"\n-- [\"BM\0\xff\"x\", \"\"]\n-- 1\n"sv);
    // Both sessions write their reports to err, so this one check covers the two runs.
    EXPECT_EQ(err.str(), "");
    // RunScript gives the raw form as well, which keeps the tables above independent of the
    // terminal setting.
    EXPECT_EQ(RunScript(script).out, "-- \"BM\0\xff\"x\"\n-- [\"BM\0\xff\"x\", \"\"]\n"sv);
}

}  // namespace
}  // namespace ferrodex::runner

namespace ferrodex::runner {
namespace {

// Scripts made of the language's own words in random order, and random
// bytes: each ends with a report or runs, never crashes. Loops are left out
// of the vocabulary so that every script ends.
TEST(Garbage, ScriptsOfRandomWordsAndBytesEndWithAReport) {
    // The line feed stands in the list three times, so it is picked three times as often as
    // another word and the scripts break into several statements. The words can still form a
    // handler that calls itself; such a script ends through the limit that the EndlessRecursion
    // row covers.
    static const char* const kWords[] = {
        "on",      "end",       "if",     "then",  "else",  "case",  "of",    "otherwise",
        ":",       "put",       "into",   "after", "set",   "=",     "to",    "(",
        ")",       "[",         "]",      ",",     "&",     "&&",    "+",     "-",
        "*",       "/",         "mod",    "char",  "word",  "item",  "the",   "number",
        "last",    "in",        "x",      "f",     "1",     "0",     "\"s\"", "#p",
        "return",  "exit",      "global", "value", "count", "getAt", "list",  "not",
        "and",     "\n",        "\n",     "\n",    "\xAC",  "\r",    "VOID",  "2147483647",
        "1.5e308", "numToChar", "f(x)",   "[:]"};
    // A fixed seed gives the same scripts on each run with the same standard library, so a failure
    // can be repeated. Another library may give others, because the standard defines the numbers
    // of mt19937 but not how the distributions use them.
    std::mt19937 random(20261222);
    // The upper bound of uniform_int_distribution is included, hence the size minus one; without
    // it the last pick would read past the array.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    // int and not a character type, which the standard does not allow for this distribution. The
    // cast below turns the number into a byte.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 400; ++round) {
        std::string script;
        const int words = length(random);
        for (int i = 0; i < words; ++i) {
            // Rounds 3, 7, 11 and so on use raw bytes, 100 of the 400. In those rounds the length
            // counts bytes instead of words.
            if (round % 4 == 3) {
                script += static_cast<char>(byte(random));
            } else {
                script += kWords[pick(random)];
                // The space keeps neighbouring words apart: without it "1" and "0" would join to
                // 10, and "x" and "f" to one unknown name.
                script += ' ';
            }
        }
        // The script itself is the trace, since a round number alone would not show what went
        // wrong.
        SCOPED_TRACE(script);
        const Outcome outcome = RunScript(script);
        // Either ending is acceptable, as chance may produce a correct script. A crash or an
        // endless run would keep this line from being reached.
        EXPECT_TRUE(outcome.status == kStatusOk || outcome.status == kStatusScriptError);
        if (outcome.status == kStatusScriptError) {
            // A failed script must name its place, so the error text has to begin with the
            // script's name and a colon. The reason after it is left open, since it depends on the
            // random words.
            EXPECT_EQ(outcome.err.rfind("t.lingo:", 0), 0u) << outcome.err;
        }
    }
}

}  // namespace
}  // namespace ferrodex::runner
