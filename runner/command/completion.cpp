#include "runner/command/completion.h"

#include <algorithm>

#include "runner/command/help_text.h"
#include "runner/language/builtin_registry.h"
#include "runner/language/value.h"

namespace ferrodex::runner {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool BeginsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return Lower(a) == Lower(b); });
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// The words of `before` ahead of the one being typed.
std::vector<std::string_view> WordsBefore(std::string_view before, std::string_view word) {
    if (before.size() >= word.size()) {
        before.remove_suffix(word.size());
    }
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < before.size()) {
        while (i < before.size() && IsSpace(before[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < before.size() && !IsSpace(before[i])) {
            ++i;
        }
        if (i > start) {
            words.push_back(before.substr(start, i - start));
        }
    }
    return words;
}

}  // namespace

std::vector<std::string> CompletionCandidates(std::string_view before, std::string_view word,
                                              const std::vector<std::string>& names) {
    std::vector<std::string> pool;
    const std::vector<std::string_view> ahead = WordsBefore(before, word);
    const std::size_t the = ahead.empty() ? 0 : ahead.size() - 1;
    if (!ahead.empty() && EqualIgnoringCase(ahead[the], "the")) {
        // After "the", the properties' first words; after "the long", the
        // second words of those it begins.
        for (const PropertyRow& row : Properties()) {
            const std::string_view name = row.name;
            pool.emplace_back(name.substr(0, name.find(' ')));
        }
    } else if (ahead.size() >= 2 && EqualIgnoringCase(ahead[ahead.size() - 2], "the")) {
        for (const PropertyRow& row : Properties()) {
            const std::string_view name = row.name;
            const std::size_t space = name.find(' ');
            if (space != std::string_view::npos &&
                EqualIgnoringCase(name.substr(0, space), ahead.back())) {
                pool.emplace_back(name.substr(space + 1));
            }
        }
    } else {
        pool = names;
    }
    if (ahead.size() == 1 && EqualIgnoringCase(ahead[0], "help")) {
        // A topic is found by its first word ("help exit status" by
        // "exit"), so that is what completes; "methods" asks for the table,
        // and a method's name for its lines; the language's own words and
        // built-ins for theirs.
        for (const std::string_view topic : HelpTopics()) {
            pool.emplace_back(topic.substr(0, topic.find(' ')));
        }
        pool.emplace_back("methods");
        for (const BuiltinRow& row : Builtins()) {
            pool.emplace_back(row.name);
        }
        for (const WordRow& row : LanguageWords()) {
            const std::string_view name = row.name;
            pool.emplace_back(name.substr(0, name.find(' ')));
        }
    }
    std::vector<std::string> candidates;
    for (std::string& name : pool) {
        if (BeginsWith(name, word)) {
            candidates.push_back(std::move(name));
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

}  // namespace ferrodex::runner
