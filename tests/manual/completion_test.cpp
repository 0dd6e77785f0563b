// Tab completion: the names that begin the typed word, and after `help` the
// help's topics too, each of which `help` then finds.
#include "runner/command/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/command/help_text.h"

namespace ferrodex::runner {
namespace {

// The list is unsorted, holds "readFloat32" twice and mixes capitals on purpose. The expected
// answers show the result sorted with repeats dropped, in plain byte order: "r" gives "Result"
// first, because a capital R comes before every small letter.
const std::vector<std::string> kNames = {
    "readBytes", "readFloat", "readFloat32",    "writeBytes",  "repeat",
    "exitCount", "numToChar", "frdxDeleteFile", "readFloat32", "Result"};

struct CompletionCase {
    const char* name;
    // The line as far as the cursor, with the word being typed as its end.
    const char* before;
    const char* word;
    std::vector<std::string> candidates;
};

class CompletionTest : public testing::TestWithParam<CompletionCase> {};

// The vectors are compared whole, so a candidate out of order or offered twice fails as much as a
// missing one.
TEST_P(CompletionTest, OffersWhatBeginsTheWord) {
    EXPECT_EQ(CompletionCandidates(GetParam().before, GetParam().word, kNames),
              GetParam().candidates);
}

// The word `help` counts whatever its case and the blanks around it, but only as the whole first
// word: "put help ex" and "helper ex" offer "exitCount" without "exit".
INSTANTIATE_TEST_SUITE_P(
    Lines, CompletionTest,
    testing::Values(CompletionCase{"AfterPut", "put readF", "readF", {"readFloat", "readFloat32"}},
                    CompletionCase{"CaseIgnoredSpellingKept", "put READB", "READB", {"readBytes"}},
                    CompletionCase{"FirstWord", "wr", "wr", {"writeBytes"}},
                    CompletionCase{"UpperCaseName",
                                   "put r",
                                   "r",
                                   {"Result", "readBytes", "readFloat", "readFloat32", "repeat"}},
                    CompletionCase{"Nothing", "put zz", "zz", {}},
                    CompletionCase{"HelpTopicsAndNames", "help exi", "exi", {"exit", "exitCount"}},
                    CompletionCase{"HelpMethods", "help met", "met", {"methods"}},
                    CompletionCase{"HelpWithSpaces", "  HELP \t exi", "exi", {"exit", "exitCount"}},
                    CompletionCase{"HelpMethod", "help frdx", "frdx", {"frdxDeleteFile"}},
                    CompletionCase{"HelpNotFirst", "put help ex", "ex", {"exitCount"}},
                    CompletionCase{"HelpPartOfAWord", "helper ex", "ex", {"exitCount"}},
                    CompletionCase{"SecondWordAfterHelp", "help exit st", "st", {}}),
    [](const testing::TestParamInfo<CompletionCase>& tested) {
        return std::string(tested.param.name);
    });

// No names are passed in, so each word offered comes from the help itself.
TEST(CompletionHelpTest, EveryWordOfferedAfterHelpIsAnswered) {
    const std::vector<std::string> offered = CompletionCandidates("help ", "", {});
    ASSERT_FALSE(offered.empty());
    for (const std::string& word : offered) {
        const auto answer = AnswerHelp("help " + word, "xtra X\n");
        ASSERT_TRUE(answer) << word;
        EXPECT_TRUE(answer->found) << word;
    }
    // Every topic can be reached from a word offered.
    for (const std::string_view topic : HelpTopics()) {
        // Topics are compared by the text found, not by name, since a topic of several words is
        // reached through one of them: "exit" finds the text of "exit status".
        EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [&](const std::string& word) {
            return HelpTopic(word) == HelpTopic(topic);
        })) << topic;
    }
}

}  // namespace
}  // namespace ferrodex::runner
