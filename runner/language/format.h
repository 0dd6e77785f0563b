// How the runner writes numbers: integers in decimal, floats in the shortest
// text that reads back to the same binary64, laid out as Python's repr does.
#pragma once

#include <cstdint>
#include <string>

namespace ferrodex::runner {

// "3000000000.0", "1e+39", "-0.0", "0.1", "1e-05", "inf", "-inf", "nan".
std::string FormatFloat(double value);

std::string FormatInteger(std::int32_t value);

}  // namespace ferrodex::runner
