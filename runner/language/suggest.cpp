// Edit distance (insertions, deletions, substitutions, transpositions of
// neighbours) over lowered names.
#include "runner/language/suggest.h"

#include <algorithm>

#include "runner/language/value.h"

namespace ferrodex::runner {
namespace {

std::size_t Distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::size_t> before(m + 1);
    std::vector<std::size_t> previous(m + 1);
    std::vector<std::size_t> current(m + 1);
    for (std::size_t j = 0; j <= m; ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = LowerChar(a[i - 1]) == LowerChar(b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && LowerChar(a[i - 1]) == LowerChar(b[j - 2]) &&
                LowerChar(a[i - 2]) == LowerChar(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[m];
}

}  // namespace

std::vector<std::string> ClosestNames(std::string_view name,
                                      const std::vector<std::string>& known) {
    if (name.size() > 64) {
        return {};
    }
    // A third of the name may differ, up to three edits: a short name has
    // too many neighbours for a guess to help.
    const std::size_t limit = std::min<std::size_t>(3, name.size() / 3);
    if (limit == 0) {
        return {};
    }
    std::vector<std::pair<std::size_t, std::string>> close;
    for (const std::string& candidate : known) {
        if (EqualIgnoringCase(candidate, name) || candidate.size() > name.size() + limit + 1) {
            continue;
        }
        const std::size_t distance = Distance(name, candidate);
        if (distance <= limit) {
            close.emplace_back(distance, candidate);
        }
    }
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& [distance, candidate] : close) {
        // Only the nearest: a farther name next to a near one is noise.
        if (distance == close.front().first && names.size() < 3 &&
            std::find(names.begin(), names.end(), candidate) == names.end()) {
            names.push_back(candidate);
        }
    }
    return names;
}

std::string DidYouMean(std::string_view name, const std::vector<std::string>& known) {
    const std::vector<std::string> names = ClosestNames(name, known);
    if (names.empty()) {
        return {};
    }
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += names[i];
    }
    return text + "?)";
}

}  // namespace ferrodex::runner
