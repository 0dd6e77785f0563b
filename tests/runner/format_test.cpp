// Float text against Python's repr over a committed sample (see
// make_float_repr_cases.py), and the integer form.
#include "runner/language/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace ferrodex::runner {
namespace {

// Checks the text FormatFloat and FormatInteger give, first over a sample read from disk and then
// over named edge values. The sample gives breadth; the table below gives failures a readable
// name.
TEST(FormatFloat, MatchesPythonReprOverTheSample) {
    std::ifstream in(FERRODEX_RUNNER_TEST_DIR "/float_repr_cases.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string hex;
        std::string expected;
        fields >> hex >> expected;
        // The sample stores a double as the hex of its 64 bits, so no decimal parsing can round
        // the input: 3ff0000000000000 is exactly 1.0.
        const auto bits = static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16));
        SCOPED_TRACE(line);
        EXPECT_EQ(FormatFloat(std::bit_cast<double>(bits)), expected);
        ++cases;
    }
    // An empty or cut-off sample would otherwise pass without comparing anything.
    EXPECT_GT(cases, 1000);
}

struct FloatCase {
    const char* name;
    double value;
    const char* text;
};

// The forms the message window promises, named for a reader of a failure.
const FloatCase kFloatCases[] = {
    {"WholeGetsPointZero", 3000000000.0, "3000000000.0"},
    {"UnsignedLongMax", 4294967295.0, "4294967295.0"},
    {"Float32Max", 3.4028234663852886e+38, "3.4028234663852886e+38"},
    {"ScientificOneDigit", 1e39, "1e+39"},
    {"NegativeZero", -0.0, "-0.0"},
    {"ShortDecimal", 0.1, "0.1"},
    {"SmallExponentTwoDigits", 1e-05, "1e-05"},
    {"LastPositionalSmall", 0.0001, "0.0001"},
    {"LastPositionalLarge", 9999999999999998.0, "9999999999999998.0"},
    {"FirstScientificLarge", 1e16, "1e+16"},
    {"ThreeDigitExponent", 1e-300, "1e-300"},
    {"Infinity", std::numeric_limits<double>::infinity(), "inf"},
    {"MinusInfinity", -std::numeric_limits<double>::infinity(), "-inf"},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), "nan"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in FloatCase's namespace;
// without it a failure prints raw bytes.
void PrintTo(const FloatCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatFloatCase : public testing::TestWithParam<FloatCase> {};

// Texts are compared, not numbers: NaN differs from itself, and -0.0 equals 0.0.
TEST_P(FormatFloatCase, Text) {
    EXPECT_EQ(FormatFloat(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Forms, FormatFloatCase, testing::ValuesIn(kFloatCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The minimum has no positive counterpart in 32 bits, so a formatter that negates first would
// overflow on it.
TEST(FormatInteger, Extremes) {
    EXPECT_EQ(FormatInteger(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(FormatInteger(4660), "4660");
}

}  // namespace
}  // namespace ferrodex::runner
