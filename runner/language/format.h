// How the runner writes numbers: integers in decimal, floats in the shortest
// text that reads back to the same binary64, laid out as Python's repr does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ferrodex::runner {

// "3000000000.0", "1e+39", "-0.0", "0.1", "1e-05", "inf", "-inf", "nan".
std::string FormatFloat(double value);

std::string FormatInteger(std::int32_t value);

}  // namespace ferrodex::runner

namespace ferrodex::runner {

// The host's floatPrecision display: `precision` decimals (1 to 15) with
// trailing zeros, 0 for the nearest integer without a point, a negative
// count for that many decimals with trailing zeros dropped. Rounded
// correctly, halves to even; infinities and NaN as FormatFloat writes them.
std::string FormatFloatAtPrecision(double value, int precision);

// The floats that put, string() and & show on this thread: at the precision
// `*precision` holds while a FloatDisplay is alive (null or empty: the
// shortest form); nested displays restore the one before.
class FloatDisplay {
public:
    explicit FloatDisplay(const std::optional<int>* precision);
    ~FloatDisplay();
    FloatDisplay(const FloatDisplay&) = delete;
    FloatDisplay& operator=(const FloatDisplay&) = delete;

private:
    const std::optional<int>* previous_;
};

// A float as the current FloatDisplay shows it.
std::string FormatShownFloat(double value);

}  // namespace ferrodex::runner
