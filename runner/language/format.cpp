// Float text: the shortest round-trip digits from std::to_chars, then the
// layout rules of Python's repr (positional for decimal exponents -4 to 15).
#include "runner/language/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace ferrodex::runner {

// Writes floats as text in two ways and lets a scope choose between them. FormatFloat takes the
// shortest digits and the exponent apart and lays them out itself; FormatFloatAtPrecision rounds
// to a fixed count of decimals. FormatShownFloat picks one by the thread's gShownPrecision, which
// a FloatDisplay sets when built and puts back when destroyed, so nested displays must end in the
// reverse order of their start.
std::string FormatFloat(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc{}) {
        return "nan";  // cannot happen with 64 bytes; keeps the function total
    }
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    // text is now "d[.ddd]e[+-]XX".
    const std::size_t ePos = text.find('e');
    std::string digits(1, text[0]);
    // 1.25e+02 gives the digits 125 and exponent 2; with a single digit, as in 5e-07, there is no
    // point to skip.
    if (ePos > 1) {
        digits.append(text.substr(2, ePos - 2));
    }
    const int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());

    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) {
            out += '0';
        }
        out += std::to_string(magnitude);
        return out;
    }
    if (exponent >= 0) {
        const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
        // 3e+09 has one digit and needs ten, so nine zeros follow, then .0 to mark it as a float.
        if (digits.size() <= wholeDigits) {
            out += digits;
            out.append(wholeDigits - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, wholeDigits);
            out += '.';
            out.append(digits, wholeDigits);
        }
        return out;
    }
    out += "0.";
    // 1.2e-04 gets three zeros, then 12: 0.00012.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
}

std::string FormatInteger(std::int32_t value) {
    return std::to_string(value);
}

}  // namespace ferrodex::runner

namespace ferrodex::runner {
namespace {

// Points at the setting rather than copying it, so a precision changed while a display is alive
// shows at once; the optional must outlive the display.
thread_local const std::optional<int>* gShownPrecision = nullptr;

}  // namespace

std::string FormatFloatAtPrecision(double value, int precision) {
    if (std::isnan(value) || std::isinf(value)) {
        return FormatFloat(value);
    }
    const int decimals = precision < 0 ? -precision : precision;
    // 1e308 written out whole, with 15 decimals, fits.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        return FormatFloat(value);  // cannot happen with 400 bytes; keeps the function total
    }
    std::string out(buffer, end);
    if (precision < 0) {
        // A negative precision gives at least one decimal, so the point stops this loop: 100 at -2
        // goes from 100.00 to 100, never to 1.
        while (out.back() == '0') {
            out.pop_back();
        }
        if (out.back() == '.') {
            out.pop_back();
        }
    }
    return out;
}

FloatDisplay::FloatDisplay(const std::optional<int>* precision) : previous_(gShownPrecision) {
    gShownPrecision = precision;
}

FloatDisplay::~FloatDisplay() {
    gShownPrecision = previous_;
}

std::string FormatShownFloat(double value) {
    if (gShownPrecision == nullptr || !gShownPrecision->has_value()) {
        return FormatFloat(value);
    }
    return FormatFloatAtPrecision(value, **gShownPrecision);
}

}  // namespace ferrodex::runner
