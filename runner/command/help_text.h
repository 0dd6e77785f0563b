// The message window's help: topics generated from the manual page and the
// language reference, and one method's description read from the method
// table that the module publishes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ferrodex::runner {

struct HelpSection {
    std::string_view topic;  // lower case: "options", "exit status", "values"
    std::string_view text;   // plain lines, each ending with a line feed
};

// Every topic in the order of its source: the language first, then the
// command's sections.
std::span<const HelpSection> HelpSections();

// The topics' names, for a list or for completing a word after `help`.
std::vector<std::string_view> HelpTopics();

// The text of the topic named by `topic`, ignoring ASCII case and extra
// spaces; a name that begins one topic only ("exit" for "exit status") finds
// it too. Nothing for an unknown or ambiguous name.
std::optional<std::string_view> HelpTopic(std::string_view topic);

// The lines of `methodTable` that describe the method or global handler
// `method` (ignoring ASCII case): its declaration line, any declaration lines
// that share its comment, and that comment. Nothing when the table declares
// no such name.
std::optional<std::string> MethodHelp(std::string_view methodTable, std::string_view method);

// The help of a built-in, statement, keyword or `the` property of the
// language ("offset", "repeat", "the itemDelimiter", "itemDelimiter"): its
// usage and summary from the registry, then the language reference's
// passages that name it. Nothing for a name the language does not have.
std::optional<std::string> LanguageHelp(std::string_view name);

struct HelpAnswer {
    std::string text;  // for standard output when found, else for standard error
    bool found;
};

// The answer to a line typed at the window whose first word is `help`:
// alone, the list of topics; "help methods", the whole `methodTable`;
// "help TOPIC", the topic named in full; "help NAME", the language's help
// of a built-in, statement, keyword or property, else the topic the name
// begins, else one method's lines. Nothing for a line that does not ask
// for help.
std::optional<HelpAnswer> AnswerHelp(std::string_view line, std::string_view methodTable);

}  // namespace ferrodex::runner
