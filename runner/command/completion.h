// Tab completion in the message window: the words that can complete the one
// being typed, from the names a script can use or, after `help`, from the
// help's topics and the published methods.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrodex::runner {

// The candidates for `word`, the word being typed at the end of `before`
// (the line up to the cursor, `word` included). After a first word `help`
// they are the first words of the help topics, the language's built-ins and
// words, and the `names`; after "the", the properties' words; otherwise the
// `names` (methods, built-ins, keywords, variables, handlers). A
// candidate matches when it begins with `word`, ignoring ASCII case, and
// keeps its own spelling; sorted, each once.
std::vector<std::string> CompletionCandidates(std::string_view before, std::string_view word,
                                              const std::vector<std::string>& names);

}  // namespace ferrodex::runner
