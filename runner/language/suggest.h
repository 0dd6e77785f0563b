// The closest known names to a misspelt one, for "did you mean ...?".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrodex::runner {

// Up to three names of `known` nearest to `name` (ignoring ASCII case),
// all at the same distance; none when nothing is close.
std::vector<std::string> ClosestNames(std::string_view name, const std::vector<std::string>& known);

// " (did you mean a, b or c?)", or empty when there is nothing to offer.
std::string DidYouMean(std::string_view name, const std::vector<std::string>& known);

}  // namespace ferrodex::runner
