// Topic lookup over the generated sections, and the method table read line
// by line: declaration lines, their comment lines ("-- ..."), and the bare
// "--" that separates the object methods from the global handlers.
#include "runner/command/help_text.h"

#include <algorithm>

#include "runner/language/builtin_registry.h"
#include "runner/language/value.h"

namespace ferrodex::runner {
namespace {

// Lower case, words separated by single spaces, no spaces at the ends.
std::string NormalTopic(std::string_view topic) {
    std::string normal;
    for (const char c : topic) {
        if (c == ' ' || c == '\t') {
            if (!normal.empty() && normal.back() != ' ') {
                normal += ' ';
            }
        } else {
            normal += LowerChar(c);
        }
    }
    if (!normal.empty() && normal.back() == ' ') {
        normal.pop_back();
    }
    return normal;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

bool IsComment(std::string_view line) {
    return line.starts_with("--");
}

bool IsSeparator(std::string_view line) {
    return line == "--";
}

bool IsBlankComment(std::string_view line) {
    return IsComment(line) && line.find_first_not_of(' ', 2) == std::string_view::npos;
}

// The name a declaration line declares: its first word, after "* " for a
// global handler.
std::string_view DeclaredName(std::string_view line) {
    if (line.starts_with("* ")) {
        line.remove_prefix(2);
    }
    return line.substr(0, line.find(' '));
}

constexpr std::string_view kLimitNote =
    "Note: here the 64000-byte limit of readBytes and writeBytes always applies:\n"
    "relax64kLimit() and enforce64kLimit() answer \"OK\" and change nothing.\n";

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `text` holds `name` as a word of its own, ignoring ASCII case.
bool NamesWord(std::string_view text, std::string_view name) {
    for (std::size_t at = 0; at + name.size() <= text.size(); ++at) {
        if (EqualIgnoringCase(text.substr(at, name.size()), name) &&
            (at == 0 || !IsNameChar(text[at - 1])) &&
            (at + name.size() == text.size() || !IsNameChar(text[at + name.size()]))) {
            return true;
        }
    }
    return false;
}

// The passages of the language reference's topics that name `name`: a
// paragraph or list entry whole, a code line alone.
std::string ReferencePassages(std::string_view name) {
    constexpr int kMaxPassages = 4;
    std::string out;
    int found = 0;
    for (const HelpSection& section : HelpSections()) {
        if (section.topic == "description") {
            break;  // the manual's sections follow the language's
        }
        std::string block;
        bool named = false;  // this topic's name is written
        const auto flush = [&] {
            if (!block.empty() && found < kMaxPassages && NamesWord(block, name)) {
                if (!named) {
                    out.append("From help ").append(section.topic).append(":\n");
                    named = true;
                }
                out.append(block);
                ++found;
            }
            block.clear();
        };
        for (const std::string_view line : Lines(section.text)) {
            if (line.starts_with("    ")) {
                flush();
                block.append(line).append("\n");
                flush();
            } else if (line.starts_with("|")) {
                flush();  // a table row says little on its own
            } else if (line.empty() || line.starts_with("- ")) {
                flush();
                if (!line.empty()) {
                    block.append(line).append("\n");
                }
            } else {
                block.append(line).append("\n");
            }
        }
        flush();
    }
    return out;
}

// Whether `asked` is the first words of a topic, whole.
bool BeginsTopicByWords(std::string_view asked) {
    for (const HelpSection& section : HelpSections()) {
        if (section.topic.starts_with(asked) &&
            (section.topic.size() == asked.size() || section.topic[asked.size()] == ' ')) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> LanguageHelp(std::string_view name) {
    std::string lowered = NormalTopic(name);
    std::string_view asked = lowered;
    const bool the = asked.starts_with("the ");
    if (the) {
        asked.remove_prefix(4);
    }
    std::string text;
    std::string_view named;
    if (const int property = FindProperty(asked); property >= 0) {
        const PropertyRow& row = Properties()[static_cast<std::size_t>(property)];
        named = row.name;
        text.append("the ").append(row.name).append(row.set ? " (settable)" : "").append("\n  ");
        text.append(row.summary).append("\n");
    } else if (const int builtin = the ? -1 : FindBuiltin(asked); builtin >= 0) {
        const BuiltinRow& row = Builtins()[static_cast<std::size_t>(builtin)];
        named = row.name;
        text.append(row.usage).append("\n  ").append(row.summary).append("\n");
    } else if (!the) {
        for (const WordRow& row : LanguageWords()) {
            if (EqualIgnoringCase(row.name, asked)) {
                named = row.name;
                text.append(row.usage).append("\n  ").append(row.summary).append("\n");
                break;
            }
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return text + ReferencePassages(named);
}

std::vector<std::string_view> HelpTopics() {
    std::vector<std::string_view> topics;
    for (const HelpSection& section : HelpSections()) {
        topics.push_back(section.topic);
    }
    return topics;
}

std::optional<std::string_view> HelpTopic(std::string_view topic) {
    const std::string wanted = NormalTopic(topic);
    if (wanted.empty()) {
        return std::nullopt;
    }
    const HelpSection* begun = nullptr;
    int begunCount = 0;
    for (const HelpSection& section : HelpSections()) {
        if (section.topic == wanted) {
            return section.text;
        }
        if (section.topic.starts_with(wanted)) {
            begun = &section;
            ++begunCount;
        }
    }
    if (begunCount == 1) {
        return begun->text;
    }
    return std::nullopt;
}

std::optional<std::string> MethodHelp(std::string_view methodTable, std::string_view method) {
    if (method.empty()) {
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = Lines(methodTable);
    // The first line names the Xtra; declarations follow the header's comments.
    std::size_t i = lines.empty() ? 0 : 1;
    while (i < lines.size()) {
        if (IsComment(lines[i])) {
            ++i;
            continue;
        }
        // A group: declaration lines in a row, then the comment they share.
        const std::size_t first = i;
        bool named = false;
        while (i < lines.size() && !IsComment(lines[i])) {
            named = named || EqualIgnoringCase(DeclaredName(lines[i]), method);
            ++i;
        }
        std::size_t end = i;
        while (end < lines.size() && IsComment(lines[end]) && !IsSeparator(lines[end])) {
            ++end;
        }
        if (named) {
            std::size_t last = end;
            while (last > i && IsBlankComment(lines[last - 1])) {
                --last;
            }
            std::string help;
            for (std::size_t line = first; line < last; ++line) {
                help.append(lines[line]).append("\n");
            }
            return help;
        }
        i = end;
    }
    return std::nullopt;
}

std::optional<HelpAnswer> AnswerHelp(std::string_view line, std::string_view methodTable) {
    const std::string words = NormalTopic(line);
    const std::string_view ask = words;
    if (!ask.starts_with("help") || (ask.size() > 4 && ask[4] != ' ')) {
        return std::nullopt;
    }
    // The rest with its own spelling, for a method's name and the message.
    std::string_view rest = line.substr(line.find_first_not_of(" \t"));
    rest.remove_prefix(4);
    rest = rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size()));
    rest = rest.substr(0, rest.find_last_not_of(" \t") + 1);
    if (rest.empty()) {
        // The topics in lines of at most 78 columns, none cut.
        std::string text = "Topics:";
        std::size_t lineStart = 0;
        const std::vector<std::string_view> topics = HelpTopics();
        for (std::size_t i = 0; i < topics.size(); ++i) {
            const std::size_t width = topics[i].size() + 1;  // with its comma or stop
            if (text.size() - lineStart + 1 + width > 78) {
                text += '\n';
                lineStart = text.size();
            } else {
                text += ' ';
            }
            text.append(topics[i]).append(i + 1 < topics.size() ? "," : ".");
        }
        text +=
            "\nhelp TOPIC shows one, help methods the method table; help NAME a built-in,\n"
            "statement, keyword, property (help the itemDelimiter) or method.\n";
        return HelpAnswer{text, true};
    }
    if (EqualIgnoringCase(rest, "methods")) {
        return HelpAnswer{std::string(methodTable), true};
    }
    const std::string asked = NormalTopic(rest);
    for (const HelpSection& section : HelpSections()) {
        if (section.topic == asked) {
            return HelpAnswer{std::string(section.text), true};
        }
    }
    // A topic's first words ("exit" for "exit status") find the topic
    // before the language's word of that name.
    if (const auto topic = HelpTopic(rest); topic && BeginsTopicByWords(asked)) {
        return HelpAnswer{std::string(*topic), true};
    }
    // A name the module publishes (new among them) answers with its lines.
    if (auto method = MethodHelp(methodTable, rest)) {
        // The table's words are the original platform's: there the limit
        // could be relaxed, here it always applies.
        if (method->find("relax64kLimit") != std::string::npos) {
            method->append(kLimitNote);
        }
        return HelpAnswer{std::move(*method), true};
    }
    if (auto language = LanguageHelp(rest)) {
        return HelpAnswer{std::move(*language), true};
    }
    if (const auto topic = HelpTopic(rest)) {
        return HelpAnswer{std::string(*topic), true};
    }
    std::string begun;
    for (const std::string_view topic : HelpTopics()) {
        if (topic.starts_with(asked)) {
            begun.append(begun.empty() ? "" : ", ").append(topic);
        }
    }
    if (!begun.empty()) {
        // Built in steps: g++ 12 at -O3 warns falsely (-Wrestrict) on "..." + string.
        std::string text = "\"";
        text.append(rest).append("\" begins several topics: ").append(begun).append("\n");
        return HelpAnswer{std::move(text), false};
    }
    std::string text = "no help on \"";
    text.append(rest).append("\"; help alone lists the topics\n");
    return HelpAnswer{std::move(text), false};
}

}  // namespace ferrodex::runner
