// getProp, getAt, append and charToNum(char i of s) on variables and
// constants take a step of their own, and operators and assignments read
// the operand they evaluate last where it is (a variable, a constant, a
// list's entry); every script must answer as when the operands are computed
// (through a handler), errors and their places included.
#include <gtest/gtest.h>

#include <string>

#include "tests/runner/script_runs.h"

namespace ferrodex::runner {
namespace {

// A row holds script text for one comparison and no expected answer: the run whose operands pass
// through a handler supplies the reference, so a new row needs only a setup, a call and its
// operands. The pointers refer to string literals, which makes copying a row cheap and keeps it
// valid for the whole program.
struct TwinCase {
    // Becomes the last part of the googletest name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // Goes into both scripts unchanged and is not passed through Fill, so a mark written here
    // would stay in the script. It may be empty, and may define handlers that the operands call.
    const char* setup;  // run before the call
    // May span several lines and may repeat a mark or leave @2 out. Lines that put the variables
    // afterwards let the output show side effects as well as the answer.
    const char* call;   // with @1 and @2 for the two operands
    // Spliced in as bare text, without parentheses, so an operator of low precedence must bring
    // its own. SumWithAnOperator writes (y * 3 + 1) for @2: with x = 1 and y = 2 that gives 1 - 7
    // = -6, whereas the bare text would give 1 - 6 + 1 = -4 and no longer match the wrapped run.
    const char* a;
    // Empty where the call has no @2; Fill then finds nothing to replace, and the text built
    // around it for the second run is never used.
    const char* b;
};

// Rows that fail are as useful as rows that answer, since status and report are compared too. Only
// the marked operands differ between the two runs; a key such as 3 mod 2 + 1 written in the call
// stays the same in both. In TheLookupLoop, i from 1 to 7 gives the indexes 2, 3, 1, 2, 3, 1, 2,
// so the total is 14. For charToNum, @1 is the position and @2 the string.
const TwinCase kTwins[] = {
    {"GetPropFound", "set p = [#a: 1, #b: [2]]", "put getProp(@1, @2)", "p", "#b"},
    {"GetPropFoundIgnoringCase", "set p = [#Key: 1]", "put getProp(@1, @2)", "p", "#KEY"},
    {"GetPropMissing", "set p = [#a: 1]", "put getProp(@1, @2)", "p", "#zz"},
    {"GetPropOnALinearList", "set p = [5, 6]", "put getProp(@1, @2)", "p", "2"},
    {"GetPropOnAString", "set p = \"abc\"", "put getProp(@1, @2)", "p", "#a"},
    {"GetPropStringKey", "set p = [\"k\": 3]", "put getProp(@1, @2)", "p", "\"K\""},
    {"GetPropUnsetVariable", "", "put getProp(@1, @2)", "p", "#a"},
    {"GetAtInRange", "set l = [4, [5], \"six\"]", "put getAt(@1, @2)", "l", "3"},
    {"GetAtOnAPropertyList", "set l = [#a: 4, #b: 5]", "put getAt(@1, @2)", "l", "2"},
    {"GetAtZero", "set l = [4]", "put getAt(@1, @2)", "l", "0"},
    {"GetAtPastTheEnd", "set l = [4]", "put getAt(@1, @2)", "l", "2"},
    {"GetAtFloatIndex", "set l = [4]", "put getAt(@1, @2)", "l", "1.0"},
    {"GetAtComputedIndex", "set l = [4, 5]", "put getAt(@1, @2)", "l", "0 + 2"},
    {"GetAtComputedIndexOutOfRange", "set l = [4, 5]", "put getAt(@1, @2)", "l", "1 + 2"},
    {"GetPropComputedKey", "set p = [#b: 7]", "put getProp(@1, @2)", "p", "symbol(\"b\")"},
    {"GetPropComputedKeyMissing", "set p = [#b: 7]", "put getProp(@1, @2)", "p", "symbol(\"c\")"},
    // The list is read before the key is computed, even when computing the
    // key sets the variable that holds it.
    {"GetPropKeyChangesTheList",
     "global p\nset p = [#b: 7]\non swap\n  global p\n  set p = [#b: 8]\n  return #b\nend",
     "put getProp(@1, @2)\nput p", "p", "swap()"},
    {"CharToNumInRange", "set s = \"ab\" & numToChar(200)", "put charToNum(char @1 of @2)", "3",
     "s"},
    {"CharToNumOfAZeroByte", "set s = numToChar(0)", "put charToNum(char @1 of @2)", "1", "s"},
    {"CharToNumPastTheEnd", "set s = \"ab\"", "put charToNum(char @1 of @2)", "3", "s"},
    {"CharToNumAtZero", "set s = \"ab\"", "put charToNum(char @1 of @2)", "0", "s"},
    {"CharToNumOfANumber", "set s = 42", "put charToNum(char @1 of @2)", "2", "s"},
    {"CharToNumFloatPosition", "set s = \"ab\"", "put charToNum(char @1 of @2)", "1.0", "s"},
    {"CharToNumOfAList", "set s = [1]", "put charToNum(char @1 of @2)", "1", "s"},
    {"GetAtKeyFromABuiltin", "set l = [4, 5, 6]", "put getAt(@1, @2)", "l", "count(l)"},
    {"GetPropKeyFromAnotherList", "set p = [#b: 7]\nset keys = [#a, #b]", "put getProp(@1, @2)",
     "p", "getAt(keys, 1 + 1)"},
    {"GetPropKeyFromValue", "set p = [#b: 7]", "put getProp(@1, @2)", "p", "value(\"#b\")"},
    {"AppendToAList", "set l = [1]", "append(@1, @2)\nput l\nput the result", "l", "#two"},
    {"AppendAsACommand", "set l = []", "append @1, @2\nput l", "l", "\"x\""},
    // The result held another answer before: append's VOID replaces it.
    {"AppendAnIntegerAfterAnotherAnswer", "set l = [1]\nlength(\"abc\")",
     "append @1, @2\nput the result\nput l", "l", "2"},
    {"AppendAFloatAfterAnotherAnswer", "set l = []\nlength(\"abc\")",
     "append(@1, @2)\nput the result\nput l", "l", "2.5"},
    {"AppendToAPropertyList", "set l = [#a: 1]", "append(@1, @2)", "l", "2"},
    {"AppendToAString", "set l = \"s\"", "append(@1, @2)", "l", "2"},
    {"AppendAListToItself", "set l = [1]", "append(@1, @2)\nput count(l)", "l", "l"},
    {"AppendKeepsTheSortedFlagRight", "set l = [3, 1]\nsort(l)", "append(@1, @2)\nadd(l, 2)\nput l",
     "l", "0"},
    // The key of getProp and getAt lent: an entry of another list, an
    // operator's answer, and what the key's computing changes.
    {"GetPropKeyLentFromAList", "set p = [#a: 1, #b: 2]\nset keys = [#a, #b]",
     "put getProp(@1, getAt(@2, 3 mod 2 + 1))", "p", "keys"},
    {"GetAtKeyOfAnOperator", "set l = [4, 5, 6]\nset i = 7", "put getAt(@1, @2)", "l",
     "i mod 3 + 1"},
    {"GetAtKeyOfAnUnsetVariable", "set l = [4]", "put getAt(@1, @2)", "l", "j + 1"},
    {"GetAtKeyOfAFloat", "set l = [4, 5]", "put getAt(@1, @2)", "l", "0.5 + 1"},
    {"GetAtKeyOfAString", "set l = [4, 5]", "put getAt(@1, @2)", "l", "\"1\" + 1"},
    {"GetAtKeyFailing", "set l = [4, 5]", "put getAt(@1, @2)", "l", "#a + 1"},
    {"GetAtKeyDividingByZero", "set l = [4, 5]\nset z = 0", "put getAt(@1, @2)", "l",
     "1 mod z + 1"},
    {"GetPropKeyMissingFromItsList", "set p = [#a: 1]\nset keys = [#a]", "put getProp(@1, @2)", "p",
     "getAt(keys, 2)"},
    {"GetPropKeyMissingFromTheList", "set p = [#a: 1]\nset keys = [#b]", "put getProp(@1, @2)", "p",
     "getAt(keys, 1)"},
    {"GetPropKeyDeletesFromItsList", "set p = [#a: 1, #b: 2]\nset keys = [#a, #b]",
     "put getProp(@1, getAt(@2, 1 + length(string(deleteAt(keys, 1)))))\nput keys", "p", "keys"},
    {"GetPropKeyDeletesFromTheList", "set p = [#a: 1, #b: 2]\nset keys = [#a, #b]",
     "put getProp(@1, getAt(@2, 1 + length(string(deleteAt(p, 1)))))\nput p", "p", "keys"},
    {"GetAtKeyChangesTheList",
     "global l\nset l = [7, 8]\non swap\n  global l\n  set l = [9]\n  return 1\nend",
     "put getAt(@1, @2)\nput l", "l", "swap() + 1"},
    // An operator whose right operand is lent, the left read in place.
    {"SumOfAVariableAndAnEntry", "set x = 5\nset l = [1, 2]", "put @1 + @2", "x", "getAt(l, 2)"},
    {"ProductOfAConstantAndAProperty", "set p = [#a: 2.5]", "put @1 * @2", "3", "getProp(p, #a)"},
    {"ConcatenationOfAnEntry", "set s = \"ab\"\nset l = [#sym, \"t\"]", "put @1 & @2", "s",
     "getAt(l, 1)"},
    {"ComparisonWithAnEntryList", "set m = [1]\nset l = [[1]]", "put @1 = @2", "m", "getAt(l, 1)"},
    {"SumWithAMissingProperty", "set x = 1\nset p = [#a: 1]", "put @1 + @2", "x",
     "getProp(p, #zz)"},
    {"SumOfAnUnsetVariableAndAMissingProperty", "set p = [#a: 1]", "put @1 + @2", "x",
     "getProp(p, #zz)"},
    {"SumWithAnUnsetList", "set x = 1", "put @1 + @2", "x", "getAt(l, 1)"},
    {"SumWithAString", "set x = 1\nset l = [\"a\"]", "put @1 + @2", "x", "getAt(l, 1)"},
    {"SumWithAnOperator", "set x = 1\nset y = 2", "put @1 - @2", "x", "(y * 3 + 1)"},
    {"SumOverflowing", "set x = 2147483647\nset l = [1]", "put @1 + @2", "x", "getAt(l, 1)"},
    {"DeclaredGlobalWithAnEntry", "global g\nset l = [\"a\"]", "put @1 & @2", "g", "getAt(l, 1)"},
    // The left out of a list is copied when the right runs anything: here
    // the right deletes the entry the left read.
    {"LeftEntryThenTheRightDeletesIt", "set l = [\"a\", \"b\"]", "put @1 & @2\nput l",
     "getAt(l, 1)", "getAt(l, 1 + length(string(deleteAt(l, 1))))"},
    {"RightDeletesFromTheLeftList", "set l = [1, 2]\nset m = [[2]]", "put @1 = @2\nput l", "l",
     "getAt(m, 1 + length(string(deleteAt(l, 1))))"},
    {"RightReassignsTheLeftVariable",
     "global x\nset x = 1\non swap\n  global x\n  set x = 10\n  return 2\nend\nset l = [5, 6]",
     "put @1 + @2\nput x", "x", "getAt(l, swap())"},
    // An operator whose left operand is lent, the right a constant or a
    // variable read after it.
    {"EntryPlusOne", "set l = [41]", "put @1 + 1", "getAt(l, 1)", ""},
    {"EntryMinusANegative", "set l = [41]", "put @1 - -2", "getAt(l, 1)", ""},
    {"FloatEntryPlusOne", "set l = [1.5]", "put @1 + 1", "getAt(l, 1)", ""},
    {"StringEntryPlusOne", "set l = [\"a\"]", "put @1 + 1", "getAt(l, 1)", ""},
    {"ListEntryPlusOne", "set l = [[1]]", "put @1 + 1", "getAt(l, 1)", ""},
    {"MissingEntryPlusOne", "set l = [1]", "put @1 + 1", "getAt(l, 2)", ""},
    {"EntryPlusOneOverflowing", "set l = [2147483647]", "put @1 + 1", "getAt(l, 1)", ""},
    {"EntryModZero", "set l = [7]", "put @1 mod 0", "getAt(l, 1)", ""},
    {"EntryDividedByZero", "set l = [7]", "put @1 / 0", "getAt(l, 1)", ""},
    {"EntryDividedByTwo", "set l = [-7]", "put @1 / 2", "getAt(l, 1)", ""},
    {"EntryComparedToAConstant", "set l = [7]", "put @1 < 8\nput @1 >= 8", "getAt(l, 1)", ""},
    {"EntryConcatenatedWithAConstant", "set l = [7]", "put @1 & 1", "getAt(l, 1)", ""},
    {"OperatorPlusOne", "set x = 7\nset y = 3", "put @1 + 1", "x mod y", ""},
    {"OperatorModZeroPlusOne", "set x = 7\nset y = 0", "put @1 + 1", "x mod y", ""},
    {"EntryPlusAVariable", "set l = [1]\nset x = 2", "put @1 + @2", "getAt(l, 1)", "x"},
    {"EntryPlusAFloat", "set l = [1]", "put @1 + @2", "getAt(l, 1)", "0.25"},
    {"EntryPlusAnUnsetVariable", "set l = [1]", "put @1 + @2", "getAt(l, 1)", "x"},
    {"UnsetEntryListPlusAnUnsetVariable", "", "put @1 + @2", "getAt(l, 1)", "x"},
    {"EntryPlusADeclaredGlobal", "global g\nset l = [\"a\"]", "put @1 & @2", "getAt(l, 1)", "g"},
    // The left's key sets the variable the right reads.
    {"LeftSetsTheRightVariable", "on f\n  global y\n  set y = 10\n  return 1\nend\nset l = [5]",
     "put @1 + @2", "getAt(l, f())", "y"},
    {"LeftAddsAGlobal", "set l = [5, 6]\nset x = 1", "put @1 + @2",
     "getAt(l, 1 + length(string(value(\"qq1\"))) + length(string(value(\"qq2\"))))", "x"},
    // Assignments of a lent value: copied, before the variable lets go of
    // what it held.
    {"AssignAnEntryThenChangeTheList", "set l = [1, \"two\"]",
     "set y = getAt(@1, @2)\nput l\nsetAt(l, 2, 9)\nput y\nput l", "l", "2"},
    {"AssignAnEntryOfTheListAssigned", "set l = [[1, [2]], 3]", "set l = getAt(@1, @2)\nput l", "l",
     "1"},
    {"AssignAVariableToItself", "set x = [1]", "set x = @1\nput x", "x", ""},
    {"AssignAnIntegerOverAString", "set x = \"s\"\nset l = [4]", "set x = @1 + @2\nput x", "1",
     "getAt(l, 1)"},
    {"AssignAStringOverAnInteger", "set x = 1\nset l = [\"t\"]", "set x = @1 & @2\nput x", "\"s\"",
     "getAt(l, 1)"},
    {"AssignAnUnsetVariable", "", "set y = @1\nput y", "x", ""},
    {"AssignADeclaredGlobal", "global g", "set y = @1\nput y", "g", ""},
    {"AssignAMissingProperty", "set p = [#a: 1]\nset y = 0", "set y = getProp(@1, @2)\nput y", "p",
     "#b"},
    // Locals: the same steps in a handler's frame.
    {"LocalsLent", "",
     "on run a, b\n  set l = [a, b]\n  set x = 3\n  put x + @1\n  put @2 + 1\n  set y = @1\n  "
     "put y\nend\nrun(4, 5)",
     "getAt(l, 2)", "getAt(l, x mod 2 + 1)"},
    {"UnsetLocalsLent", "", "on run\n  put @1 + @2\nend\nrun()", "x", "getAt(l, 1)"},
    {"TheLookupLoop", "set p = [#a: 1, #b: 2, #c: 3]\nset keys = [#a, #b, #c]",
     "set total = 0\nrepeat with i = 1 to 7\n  set total = total + getProp(@1, getAt(@2, i mod 3 "
     "+ 1))\nend repeat\nput total",
     "p", "keys"},
};

// Takes the text by value and edits that copy, so the same call can be filled twice with different
// operands.
std::string Fill(std::string text, const std::string& a, const std::string& b) {
    // The passes run in order over the same text: an @2 inside the first operand would be filled
    // by the second pass. No row has one.
    for (const auto& [mark, with] : {std::pair{"@1", a}, std::pair{"@2", b}}) {
        // The search resumes behind the inserted operand, so an operand that held its own mark
        // could not loop forever. With "put @1 + @2" and x for @1, the mark is found at 4 and the
        // next search starts at 5.
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + with.size())) {
            // 2 is the length of either mark; the operand may be longer, shorter or empty.
            text.replace(at, 2, with);
        }
    }
    return text;
}

// Holds no state of its own; it only gives the test body its row through GetParam.
class ListSteps : public testing::TestWithParam<TwinCase> {};

// Runs each row twice, once with the operands as written and once with each wrapped in a call of
// the handler same, which hands its argument back. Any difference in output, status or report
// fails the row.
TEST_P(ListSteps, AnswerAsComputedOperandsDo) {
    const TwinCase& c = GetParam();
    const std::string head = "on same x\n  return x\nend\n" + std::string(c.setup) + "\n";
    // For GetPropFound this makes "put getProp(p, #b)", the form whose operands are read where
    // they are.
    const Outcome inPlace = RunScript(head + Fill(c.call, c.a, c.b));
    // The same row becomes "put getProp(same(p), same(#b))". No operand contains a line break, so
    // wrapping moves columns but not lines.
    const Outcome computed = RunScript(
        head + Fill(c.call, std::string("same(") + c.a + ")", std::string("same(") + c.b + ")"));
    // EXPECT rather than ASSERT lets the later checks run, so one failing row shows all its
    // differences at once. The output also includes whatever was put before an error.
    EXPECT_EQ(inPlace.out, computed.out);
    EXPECT_EQ(inPlace.status, computed.status);
    // The same report, at the same line; the columns differ by the wrapping.
    EXPECT_EQ(Reports(inPlace.err).substr(0, Reports(inPlace.err).find(':', 8)),
              Reports(computed.err).substr(0, Reports(computed.err).find(':', 8)));
    // Cuts off the leading place so that the message can be compared although the columns differ.
    const auto reason = [](const std::string& err) {
        const std::string line = Reports(err);
        // Looks for the first ": " after the second colon: "a:3:5: msg" has colons at 1 and 3, so
        // the search starts at 4 and finds 5. When a colon is missing, npos + 1 wraps to 0 and the
        // search starts from the beginning instead of running out of range.
        const std::size_t at = line.find(": ", line.find(':', line.find(':') + 1) + 1);
        // A line without ": ", an empty one included, is compared whole, so two runs that report
        // nothing agree.
        return at == std::string::npos ? line : line.substr(at);
    };
    EXPECT_EQ(reason(inPlace.err), reason(computed.err));
}

// Makes one test per row and names it after the row, as in
// Lingo/ListSteps.AnswerAsComputedOperandsDo/GetAtZero, so a single row can be picked with a
// filter. Without the naming function the tests would carry only their index, which shifts when a
// row is inserted.
INSTANTIATE_TEST_SUITE_P(Lingo, ListSteps, testing::ValuesIn(kTwins),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace ferrodex::runner
