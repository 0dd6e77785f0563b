// The window's help: topics against the sources they are generated from,
// topic lookup, one method's lines from the table the built module
// publishes when loaded into the host, and the language's help of each
// built-in, keyword and property.
#include "runner/command/help_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/strict_host.h"
#include "runner/command/completion.h"
#include "runner/language/builtin_registry.h"
#include "runner/language/loaded_binding.h"
#include "runner/language/parser.h"

namespace ferrodex::runner {
namespace {

// A path that cannot be opened gives an empty text rather than a failure here, so a caller that
// loops over what it read has to check first that something was found.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words of a text with every markup character of scdoc and Markdown
// dropped, one space between words: what a reader sees, whatever the layout.
std::string Words(std::string_view text) {
    std::string words;
    // A blank is remembered and written only when another word character follows. "Use  *put*\n
    // now " becomes "Use put now": the run of blanks shrinks to one space, and the last blank is
    // never written.
    bool space = false;
    for (const char c : text) {
        // A dropped character leaves the pending space as it is, so "a * b" gives "a b" with one
        // space, and "read*Bytes*" stays one word.
        if (c == '*' || c == '_' || c == '`' || c == '\\' || c == '|') {
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            // Blanks before the first word are forgotten, as nothing has been written yet.
            space = !words.empty();
            continue;
        }
        if (space) {
            words += ' ';
            space = false;
        }
        words += c;
    }
    return words;
}

std::string Lower(std::string text) {
    // The parameter is an unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Each section of a source under a heading of `marker` ("# " or "## "),
// keyed by the heading in lower case; lines of Markdown code fences and
// table rules left out, as they carry no words.
std::map<std::string, std::string> Sections(const std::string& source, const std::string& marker) {
    std::map<std::string, std::string> sections;
    std::istringstream lines(source);
    std::string line;
    // Points into the map, which is sound while sections are added because std::map never moves
    // its elements. It is null before the first heading and after a heading of another level, and
    // lines met then are dropped.
    std::string* current = nullptr;
    while (std::getline(lines, line)) {
        // The marker ends in a space, so it matches one level only: with "## ", a line "### Notes"
        // does not open a section but falls to the next branch and closes the current one.
        if (line.starts_with(marker)) {
            std::string heading = Lower(line.substr(marker.size()));
            std::erase(heading, '`');
            // The article goes after the case and the backquotes are dealt with, so "## The `put`
            // line" is keyed "put line". Tests use these keys directly as topic names.
            if (heading.starts_with("the ")) {
                heading.erase(0, 4);
            }
            // The entry exists from its heading on, even if no line follows, and a heading that
            // occurs twice collects both passages under one key.
            current = &sections[heading];
        } else if (line.starts_with("#")) {
            // A line starting with # that lacks the marker ends the section, so the text below it
            // belongs to no key until the next matching heading.
            current = nullptr;
        } else if (current != nullptr && !line.starts_with("```") &&
                   line.find_first_not_of("|-: ") != std::string::npos) {
            *current += line + "\n";
        }
    }
    return sections;
}

TEST(HelpTopicsTest, EveryLanguageSectionIsATopicWithTheSameWords) {
    const auto sections = Sections(ReadFile(FERRODEX_LANGUAGE_SOURCE), "## ");
    // An unreadable or empty source would give no sections, and the loop below would then pass
    // without checking anything.
    ASSERT_FALSE(sections.empty());
    for (const auto& [heading, text] : sections) {
        const auto topic = HelpTopic(heading);
        ASSERT_TRUE(topic) << heading;
        // Both sides go through Words, so a different line width or markup in the generated topic
        // is accepted, but a changed, missing or added word is not.
        EXPECT_EQ(Words(*topic), Words(text)) << heading;
    }
}

TEST(HelpTopicsTest, TheCommandsSectionsAreTopicsWithTheSameWords) {
    const auto sections = Sections(ReadFile(FERRODEX_MANUAL_SOURCE), "# ");
    // These headings are the ones required of the manual. Any other section in it is read but not
    // compared.
    for (const char* heading :
         {"description", "options", "exit status", "environment", "files", "examples"}) {
        SCOPED_TRACE(heading);
        // Stops before the at() below, which would throw for a missing key.
        ASSERT_TRUE(sections.contains(heading));
        const auto topic = HelpTopic(heading);
        ASSERT_TRUE(topic);
        EXPECT_EQ(Words(*topic), Words(sections.at(heading)));
        EXPECT_EQ(topic->find('@'), std::string_view::npos) << "a value left unfilled";
    }
}

TEST(HelpTopicsTest, TheLanguageTopicListsTheOthersFromTheLanguage) {
    const auto language = HelpTopic("language");
    ASSERT_TRUE(language);
    for (const auto& [heading, text] : Sections(ReadFile(FERRODEX_LANGUAGE_SOURCE), "## ")) {
        // The headings were lowered and lost a leading "the" in Sections, so the language topic
        // must spell them the same way to be found.
        EXPECT_NE(language->find(heading), std::string_view::npos) << heading;
    }
}

TEST(HelpTopicsTest, TopicsAreListedOnceEachInTheirSectionsOrder) {
    const std::vector<std::string_view> topics = HelpTopics();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(topics.size(), HelpSections().size());
    for (std::size_t i = 0; i < topics.size(); ++i) {
        EXPECT_EQ(topics[i], HelpSections()[i].topic);
        EXPECT_EQ(std::count(topics.begin(), topics.end(), topics[i]), 1) << topics[i];
        EXPECT_TRUE(HelpSections()[i].text.ends_with('\n')) << topics[i];
    }
}

struct TopicCase {
    const char* asked;
    const char* found;  // the topic answered, or null for none
};

class HelpTopicLookupTest : public testing::TestWithParam<TopicCase> {};

// A null expectation means that no topic may be answered; otherwise the topic answered must be the
// named section itself.
TEST_P(HelpTopicLookupTest, FindsTheTopicOrNone) {
    const auto answer = HelpTopic(GetParam().asked);
    if (GetParam().found == nullptr) {
        // The streamed text is evaluated only if the check fails, which is just when the answer
        // holds a value to print.
        EXPECT_FALSE(answer) << *answer;
    } else {
        ASSERT_TRUE(answer);
        const auto expected = std::find_if(
            HelpSections().begin(), HelpSections().end(),
            [](const HelpSection& section) { return section.topic == GetParam().found; });
        // Guards the dereference below, and catches a name in the case table that is no section.
        ASSERT_NE(expected, HelpSections().end());
        // Compares addresses, not characters: the answer must view the section's own text, so an
        // equal text from elsewhere does not pass.
        EXPECT_EQ(answer->data(), expected->text.data());
    }
}

// A topic is found by its full name or by a beginning that no other topic shares: "built" finds
// "built-ins", while "e" fits several and finds none. Case and the number of blanks do not matter,
// but a longer word such as "optionsx" is no match.
INSTANTIATE_TEST_SUITE_P(
    Names, HelpTopicLookupTest,
    testing::Values(TopicCase{"options", "options"}, TopicCase{"OPTIONS", "options"},
                    TopicCase{"  exit \t status ", "exit status"}, TopicCase{"exit", "exit status"},
                    TopicCase{"built", "built-ins"}, TopicCase{"files", "files"},
                    // Begins two topics: "environment", "errors ...".
                    TopicCase{"e", nullptr}, TopicCase{"optionsx", nullptr}, TopicCase{"", nullptr},
                    TopicCase{"   ", nullptr}));

// Compared character for character with the end of an answer, so a change to the note's wording or
// line breaks has to be made here too.
const std::string kLimitNote =
    "Note: here the 64000-byte limit of readBytes and writeBytes always applies:\n"
    "relax64kLimit() and enforce64kLimit() answer \"OK\" and change nothing.\n";

// The table the built module publishes, read by the host at load time.
class MethodHelpTest : public testing::Test {
protected:
    // The module is loaded anew for each test. A failed load is a fatal failure in SetUp, so the
    // test body, which uses binding_ unchecked, does not run.
    void SetUp() override {
        std::string error;
        binding_ = LoadedBinding::Load(FERRODEX_TEST_MODULE, host_, error);
        ASSERT_TRUE(binding_) << error;
        table_ = binding_->MethodTableText();
    }

    // Declared before the binding because members are destroyed in reverse order: the binding goes
    // first, while the host it was loaded into still exists.
    host::StrictHost host_{host::HostChecks::kFull};
    std::unique_ptr<LoadedBinding> binding_;
    std::string table_;
};

// The line feeds are removed, and one at the very end adds no empty line: "a\nb\n" gives two
// lines. A text without a final line feed gives the same two.
std::vector<std::string> LinesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(MethodHelpTest, EveryPublishedMethodAnswersItsDeclarationAndComment) {
    // Keeps the loop from passing on a module that publishes no method.
    ASSERT_FALSE(binding_->Methods().empty());
    for (const MethodEntry& method : binding_->Methods()) {
        SCOPED_TRACE(method.name);
        const auto help = MethodHelp(table_, method.name);
        ASSERT_TRUE(help);
        // Whole lines of the table, in one piece.
        ASSERT_TRUE(help->ends_with('\n'));
        // Finding the whole answer as one substring proves that no line was reworded, skipped or
        // reordered.
        const std::size_t at = table_.find(*help);
        ASSERT_NE(at, std::string::npos);
        // A match in the middle of a line would also be a substring, so the answer must start the
        // table or follow a line feed.
        EXPECT_TRUE(at == 0 || table_[at - 1] == '\n');
        const std::vector<std::string> lines = LinesOf(*help);
        // The space after the name keeps one name from matching a longer one: "readFloat " does
        // not begin a line that declares readFloat32. A global handler is declared with "* " in
        // front.
        const std::string declared = (method.isGlobal ? "* " : "") + method.name + " ";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            // The second comparison takes a declaration that is the bare name, with no space or
            // parameters after it.
            return line.starts_with(declared) || line == declared.substr(0, declared.size() - 1);
        }));
        // Declarations first, then a comment that says something, and
        // neither the separator nor an empty comment at its end.
        const auto comment = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("--");
        });
        ASSERT_NE(comment, lines.end());
        // The separator line is "--" with no space after it, so it fails this test if it slips
        // into an answer.
        EXPECT_TRUE(std::all_of(comment, lines.end(),
                                [](const std::string& line) { return line.starts_with("-- "); }));
        EXPECT_NE(lines.back(), "-- ");
        // Declarations other than its own only where they share its comment.
        const auto declarations = static_cast<std::size_t>(comment - lines.begin());
        // The comment's position in the list is also the number of declaration lines before it.
        // Two are allowed for a pair such as relax64kLimit and enforce64kLimit, which stand above
        // one comment.
        EXPECT_GE(declarations, 1u);
        EXPECT_LE(declarations, 2u);
    }
}

TEST_F(MethodHelpTest, TwoMethodsSharingACommentAnswerItBoth) {
    const auto relax = MethodHelp(table_, "relax64kLimit");
    ASSERT_TRUE(relax);
    EXPECT_EQ(MethodHelp(table_, "enforce64kLimit"), relax);
    // Whichever of the two is asked for, both declarations come in the table's order, followed at
    // once by the comment.
    EXPECT_TRUE(relax->starts_with("relax64kLimit object me\nenforce64kLimit object me\n--"));
}

TEST_F(MethodHelpTest, NamesAreFoundIgnoringCaseAndOnlyOnDeclarationLines) {
    EXPECT_EQ(MethodHelp(table_, "READBYTES"), MethodHelp(table_, "readBytes"));
    EXPECT_TRUE(MethodHelp(table_, "frdxdeletefile"));
    // Words that the table holds, none of them a declared name.
    for (const char* other : {"readByte", "readBytesX", "xtra", "Ferrodex", "Creates", "numToChar",
                              "me", "object", "*", "--", ""}) {
        // Unlike a topic, a method is not found by the beginning of its name: "readByte" gives
        // nothing although readBytes is declared.
        EXPECT_FALSE(MethodHelp(table_, other)) << other;
    }
}

// A module that publishes a cut table: whatever is left, an answer is whole
// lines of it or nothing.
TEST_F(MethodHelpTest, ACutTableAnswersItsOwnLinesOrNothing) {
    // An even cut grows by 97 and an odd one by 1, so the lengths tried are 0, 97, 98, 195, 196
    // and so on: pairs of neighbours spread over the table, far fewer than every length.
    for (std::size_t cut = 0; cut <= table_.size(); cut += cut % 2 == 0 ? 97 : 1) {
        const std::string_view left = std::string_view(table_).substr(0, cut);
        for (const MethodEntry& method : binding_->Methods()) {
            const auto help = MethodHelp(left, method.name);
            // A method whose declaration lies beyond the cut may go unanswered.
            if (!help) {
                continue;
            }
            // The help ends its last line with a line feed even where the cut table has none, so
            // one is added to the text searched. Without it a correct answer from the last line
            // would not be found.
            const std::size_t at = std::string(left).append("\n").find(*help);
            ASSERT_NE(at, std::string::npos) << method.name << " in " << cut << " bytes";
            ASSERT_TRUE(at == 0 || left[at - 1] == '\n') << method.name << " in " << cut;
        }
    }
}

// The table speaks of relaxing the limit, which the module never does: the
// help of every method whose lines say so ends with a note, and only those.
TEST_F(MethodHelpTest, MethodsThatSpeakOfRelaxingTheLimitEndWithANote) {
    std::vector<std::string> noted;
    for (const MethodEntry& method : binding_->Methods()) {
        SCOPED_TRACE(method.name);
        const std::string lines = *MethodHelp(table_, method.name);
        const auto answer = AnswerHelp("help " + method.name, table_);
        ASSERT_TRUE(answer);
        // The method's own lines must come first and unchanged; only what follows them may be the
        // note.
        ASSERT_TRUE(answer->text.starts_with(lines));
        const std::string rest = answer->text.substr(lines.size());
        // The test is on the whole group of lines, declarations included. That is why
        // enforce64kLimit gets the note as well: its answer carries the declaration of
        // relax64kLimit.
        if (lines.find("relax64kLimit") == std::string::npos) {
            EXPECT_EQ(rest, "");
        } else {
            EXPECT_EQ(rest, kLimitNote);
            noted.push_back(method.name);
        }
    }
    // The loop alone would accept any set of methods that mention the limit. This pins the set, in
    // the order in which the module publishes them.
    EXPECT_EQ(noted, (std::vector<std::string>{"readBytes", "writeBytes", "relax64kLimit",
                                               "enforce64kLimit"}));
}

TEST_F(MethodHelpTest, AHelpLineAnswersTheListATopicTheTableOrAMethod) {
    const auto list = AnswerHelp("help", table_);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->found);
    for (const std::string_view topic : HelpTopics()) {
        EXPECT_NE(list->text.find(topic), std::string::npos) << topic;
    }
    for (const std::string& line : LinesOf(list->text)) {
        // The limit is on the bytes of a line without its line feed, so a longer topic name or
        // list line can break this test.
        EXPECT_LE(line.size(), 78u) << line;
    }
    struct Asked {
        const char* line;
        // Optional so that a MethodHelp result can be stored as it is; one without a value fails
        // the check in the loop before it is dereferenced.
        std::optional<std::string> text;
    };
    // One line for each kind of answer: the whole table, a topic by its beginning, a topic by its
    // name, a method that gets the limit note and a method that does not.
    for (const Asked& asked : {
             Asked{"HELP  methods ", table_},
             Asked{" help exit", std::string(*HelpTopic("exit status"))},
             Asked{"help\tBuilt-Ins", std::string(*HelpTopic("built-ins"))},
             Asked{"help readbytes", *MethodHelp(table_, "readBytes") + kLimitNote},
             Asked{"help frdxDeleteFile", MethodHelp(table_, "frdxDeleteFile")},
         }) {
        SCOPED_TRACE(asked.line);
        const auto answer = AnswerHelp(asked.line, table_);
        ASSERT_TRUE(answer);
        ASSERT_TRUE(asked.text);
        EXPECT_TRUE(answer->found);
        EXPECT_EQ(answer->text, *asked.text);
    }
    const auto unknown = AnswerHelp("help readByte", table_);
    ASSERT_TRUE(unknown);
    // A request that finds nothing still has an answer, with found false and a text that repeats
    // the name as typed. Only a line that is no request gives no answer at all.
    EXPECT_FALSE(unknown->found);
    EXPECT_NE(unknown->text.find("\"readByte\""), std::string::npos) << unknown->text;
    const auto ambiguous = AnswerHelp("help E", table_);
    ASSERT_TRUE(ambiguous);
    EXPECT_FALSE(ambiguous->found);
    for (const std::string_view topic : HelpTopics()) {
        // Equality of the two conditions checks both directions: each topic beginning with "e"
        // must be named, and no other topic may be.
        EXPECT_EQ(ambiguous->text.find(topic) != std::string::npos, topic.starts_with("e"))
            << topic << " in " << ambiguous->text;
    }
    // Lines that are Lingo, not a request for help.
    for (const char* lingo : {"", "   ", "helpful(1)", "help(1)", "put help", "set help = 1"}) {
        // The word help must stand alone and first. Followed by a parenthesis, run into a longer
        // word or placed later in the line, it is left to the language.
        EXPECT_FALSE(AnswerHelp(lingo, table_)) << lingo;
    }
}

struct TableCase {
    const char* name;
    const char* table;
    const char* method;
    const char* help;  // null: none
};

// Small tables written by hand pin the rules on line ends and groups that the published table may
// not exercise.
class MethodHelpTableTest : public testing::TestWithParam<TableCase> {};

TEST_P(MethodHelpTableTest, AnswersTheGroupOfTheName) {
    const auto help = MethodHelp(GetParam().table, GetParam().method);
    if (GetParam().help == nullptr) {
        EXPECT_FALSE(help) << *help;
    } else {
        ASSERT_TRUE(help);
        EXPECT_EQ(*help, GetParam().help);
    }
}

// The first line is taken as the table's header, so a declaration there is not found. A line "--"
// ends a group, while "-- " is an empty comment line, kept between others and dropped at the end.
// Asking for "n" in the shared case gives the line of "m" too.
INSTANTIATE_TEST_SUITE_P(
    Tables, MethodHelpTableTest,
    testing::Values(TableCase{"LastLineWithoutLineFeed", "xtra X\nnew object me\n-- Makes one.",
                              "new", "new object me\n-- Makes one.\n"},
                    TableCase{"EmptyCommentsAtTheEndLeftOut",
                              "xtra X\nnew object me\n-- Makes one.\n-- \n", "new",
                              "new object me\n-- Makes one.\n"},
                    TableCase{"EmptyCommentInsideKept",
                              "xtra X\nnew object me\n-- One.\n-- \n-- Two.\n-- \n", "new",
                              "new object me\n-- One.\n-- \n-- Two.\n"},
                    TableCase{"SeparatorEndsTheComment",
                              "xtra X\nm object me\n-- M.\n--\n* g string s\n-- G.\n", "m",
                              "m object me\n-- M.\n"},
                    TableCase{"GlobalAfterTheSeparator",
                              "xtra X\nm object me\n-- M.\n--\n* g string s\n-- G.\n", "g",
                              "* g string s\n-- G.\n"},
                    TableCase{"SharedComment", "xtra X\nm object me\nn object me\n-- N.\n", "n",
                              "m object me\nn object me\n-- N.\n"},
                    TableCase{"TheHeaderIsNoMethod", "m object me\n-- M.\n", "m", nullptr},
                    TableCase{"EmptyTable", "", "m", nullptr}),
    [](const testing::TestParamInfo<TableCase>& tested) { return std::string(tested.param.name); });

// The language's help comes from the same registry the binder reads: every
// built-in, property and keyword has its line, and the reference's
// passages follow where they name it.
TEST(LanguageHelpTest, EveryBuiltInPropertyAndKeywordIsAnswered) {
    // Collected first and checked in one loop, so the three kinds of name go through the same
    // AnswerHelp path.
    std::vector<std::pair<std::string, std::string>> asked;  // line, first line answered
    for (const BuiltinRow& row : Builtins()) {
        asked.emplace_back(std::string("help ") + row.name, row.usage);
    }
    for (const PropertyRow& row : Properties()) {
        // A property is asked for with "the" in front, and its answer must open with that same
        // form.
        asked.emplace_back(std::string("help the ") + row.name, std::string("the ") + row.name);
    }
    for (const std::string& word : Keywords()) {
        asked.emplace_back("help " + word, "");
    }
    // A floor on the number of names, so that a registry that came back nearly empty cannot pass
    // by leaving little to check.
    ASSERT_GT(asked.size(), 100u);
    for (const auto& [line, first] : asked) {
        SCOPED_TRACE(line);
        // The table is a header with no methods, so an answer here cannot have come from a
        // method's lines.
        const auto answer = AnswerHelp(line, "xtra X\n");
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->found) << answer->text;
        EXPECT_TRUE(answer->text.starts_with(first)) << answer->text;
    }
}

TEST(LanguageHelpTest, ANameAnswersItsRowAndTheReferencesPassages) {
    // Each listed passage must occur somewhere in the answer; their order and the text between
    // them are not checked. The cases show that case and extra blanks are ignored, that a property
    // is found with or without "the", and that "exit repeat" is looked up as two words.
    const struct {
        const char* line;
        std::vector<const char*> holds;
    } cases[] = {
        {"help put",
         {"put expr [into|after|before target]\n", "From help statements:\n",
          "    put expr into char 3 of x"}},
        {"help OFFSET", {"offset(part, whole)\n  where part first begins", "From help chunks:\n"}},
        {"help repeat", {"repeat with i = a [down] to b", "repeat while cond ... end repeat"}},
        {"help the itemDelimiter", {"the itemDelimiter (settable)\n", "set the itemDelimiter to"}},
        {"help itemDelimiter", {"the itemDelimiter (settable)\n"}},
        {"help the  Long   Date", {"the long date\n  today's date: \"Saturday, September 7"}},
        {"help value", {"value(s)\n"}},
        {"help exit repeat", {"exit repeat\n  leaves the loop\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto answer = AnswerHelp(c.line, "xtra X\n");
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->found);
        for (const char* held : c.holds) {
            EXPECT_NE(answer->text.find(held), std::string::npos) << held << " in " << answer->text;
        }
    }
    // With "the" in front only properties are searched, so offset, which "help OFFSET" finds,
    // gives nothing here.
    EXPECT_FALSE(LanguageHelp("the offset"));  // a built-in is no property
    EXPECT_FALSE(LanguageHelp("colour"));
}

TEST(LanguageHelpTest, PropertiesCompleteAfterThe) {
    // A property of two words is completed one word at a time: "lo" offers "long", and after "the
    // long " come "date" and "time". After `help` without "the", built-ins and keywords are
    // offered.
    const struct {
        const char* before;
        const char* word;
        std::vector<std::string> candidates;
    } cases[] = {
        {"put the it", "it", {"itemDelimiter"}}, {"put the lo", "lo", {"long"}},
        {"put the long ", "", {"date", "time"}}, {"help the flo", "flo", {"floatPrecision"}},
        {"help offs", "offs", {"offset"}},       {"help rep", "rep", {"repeat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // The name "itemCount" is passed in as a decoy: it begins with "it" too, but after "the"
        // it must not appear beside "itemDelimiter".
        EXPECT_EQ(CompletionCandidates(c.before, c.word, {"itemCount"}), c.candidates);
    }
}

}  // namespace
}  // namespace ferrodex::runner
