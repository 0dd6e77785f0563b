// getProp, getAt, append and charToNum(char i of s) on variables and
// constants take a step of their own; every script must answer as when the
// operands are computed (through a handler), errors and their places
// included.
#include <gtest/gtest.h>

#include <string>

#include "tests/runner/script_runs.h"

namespace ferrodex::runner {
namespace {

struct TwinCase {
    const char* name;
    const char* setup;  // run before the call
    const char* call;   // with @1 and @2 for the two operands
    const char* a;
    const char* b;
};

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
    {"AppendToAPropertyList", "set l = [#a: 1]", "append(@1, @2)", "l", "2"},
    {"AppendToAString", "set l = \"s\"", "append(@1, @2)", "l", "2"},
    {"AppendAListToItself", "set l = [1]", "append(@1, @2)\nput count(l)", "l", "l"},
    {"AppendKeepsTheSortedFlagRight", "set l = [3, 1]\nsort(l)", "append(@1, @2)\nadd(l, 2)\nput l",
     "l", "0"},
};

std::string Fill(std::string text, const std::string& a, const std::string& b) {
    for (const auto& [mark, with] : {std::pair{"@1", a}, std::pair{"@2", b}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + with.size())) {
            text.replace(at, 2, with);
        }
    }
    return text;
}

class ListSteps : public testing::TestWithParam<TwinCase> {};

TEST_P(ListSteps, AnswerAsComputedOperandsDo) {
    const TwinCase& c = GetParam();
    const std::string head = "on same x\n  return x\nend\n" + std::string(c.setup) + "\n";
    const Outcome inPlace = RunScript(head + Fill(c.call, c.a, c.b));
    const Outcome computed = RunScript(
        head + Fill(c.call, std::string("same(") + c.a + ")", std::string("same(") + c.b + ")"));
    EXPECT_EQ(inPlace.out, computed.out);
    EXPECT_EQ(inPlace.status, computed.status);
    // The same report, at the same line; the columns differ by the wrapping.
    EXPECT_EQ(Reports(inPlace.err).substr(0, Reports(inPlace.err).find(':', 8)),
              Reports(computed.err).substr(0, Reports(computed.err).find(':', 8)));
    const auto reason = [](const std::string& err) {
        const std::string line = Reports(err);
        const std::size_t at = line.find(": ", line.find(':', line.find(':') + 1) + 1);
        return at == std::string::npos ? line : line.substr(at);
    };
    EXPECT_EQ(reason(inPlace.err), reason(computed.err));
}

INSTANTIATE_TEST_SUITE_P(Lingo, ListSteps, testing::ValuesIn(kTwins),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace ferrodex::runner
