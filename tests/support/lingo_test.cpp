// The Lingo test fixture and its answer matchers.
#include "support/lingo_test.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace ferrodex::host {
// Gives tests that drive Lingo objects their shared steps and answer checks. Making an object and
// calling one each end by asking the host for violations, so a breach is reported beside the step
// that caused it, and the end of the test asks what is left over. Opening a file and moving the
// position go through the same checked call. The answer matchers share one matcher class, which
// compares the kind first and then the value.
void PrintTo(const Value& value, std::ostream* out) {
    *out << Describe(value);
}
}  // namespace ferrodex::host

namespace ferrodex::testing {

namespace {

const char* KindName(const host::Value& value) {
    // Indexed by the variant's index(), so the names must keep the order of the alternatives of
    // host::Value, and a new alternative needs a name here.
    static constexpr const char* kNames[] = {"void",     "an integer", "a float",
                                             "a string", "a symbol",   "an object"};
    return kNames[value.index()];
}

// The same kind and the same value; floats compared by their bits.
bool SameValue(const host::Value& a, const host::Value& b) {
    if (a.index() != b.index()) {
        return false;
    }
    // With == on doubles, 0.0 would match -0.0 and a NaN would match nothing; comparing bits tells
    // the two zeros apart and lets a NaN match one with the same bits.
    if (const double* x = std::get_if<double>(&a)) {
        return std::bit_cast<std::uint64_t>(*x) ==
               std::bit_cast<std::uint64_t>(std::get<double>(b));
    }
    return a == b;
}

class ValueIs : public ::testing::MatcherInterface<const host::Value&> {
public:
    explicit ValueIs(host::Value expected) : expected_(std::move(expected)) {}

    bool MatchAndExplain(const host::Value& actual,
                         ::testing::MatchResultListener* listener) const override {
        if (SameValue(actual, expected_)) {
            return true;
        }
        // GoogleTest shows a variant by its alternative's type name; say
        // what the host sees.
        *listener << "which is " << host::Describe(actual);
        if (actual.index() != expected_.index()) {
            *listener << ", " << KindName(actual) << " and not " << KindName(expected_);
            // Past this point both values hold the same kind, so the std::get below cannot throw.
            return false;
        }
        // Long byte strings are shown cut short: say where they part.
        if (const auto* text = std::get_if<std::string>(&actual)) {
            const std::string& wanted = std::get<std::string>(expected_);
            std::size_t at = 0;
            // Stops at the first difference or at the end of the shorter string: "abcd" against
            // "abXd" gives 2, "abc" against "abcde" gives 3.
            while (at < text->size() && at < wanted.size() && (*text)[at] == wanted[at]) {
                ++at;
            }
            *listener << ", " << text->size() << " bytes instead of " << wanted.size()
                      << " and first differs at byte " << at;
        }
        return false;
    }
    void DescribeTo(std::ostream* out) const override {
        *out << "is " << host::Describe(expected_);
    }
    void DescribeNegationTo(std::ostream* out) const override {
        *out << "is not " << host::Describe(expected_);
    }

private:
    host::Value expected_;
};

::testing::Matcher<const host::Value&> Is(host::Value expected) {
    return ::testing::MakeMatcher(new ValueIs(std::move(expected)));
}

}  // namespace

// Runs after the test body, when objects held in its locals are already freed; a derived fixture
// that keeps one in a member must reset it before this.
void LingoTest::TearDown() {
    const std::vector<std::string> left = host.Finish();
    EXPECT_TRUE(left.empty()) << "the host found at the end:\n" << JoinLines(left);
}

// A create that answered an error does not fail the test here: the object is returned all the
// same, and createCode() tells.
std::unique_ptr<LingoObject> LingoTest::NewObject() {
    auto object = std::make_unique<LingoObject>(host);
    const std::vector<std::string> violations = host.TakeViolations();
    EXPECT_TRUE(violations.empty()) << "creating the object:\n" << JoinLines(violations);
    return object;
}

host::Value LingoTest::CallOn(LingoObject& object, int method, std::vector<host::Value> args) {
    host::Value answer = object.Call(method, std::move(args));
    const std::vector<std::string> violations = host.TakeViolations();
    EXPECT_TRUE(violations.empty())
        << "method " << method << " answered " << host::Describe(answer) << " and breached:\n"
        << JoinLines(violations);
    return answer;
}

// A refused open is recorded as a failure, but the object is still returned, so callers need no
// null check.
std::unique_ptr<LingoObject> LingoTest::OpenWith(const std::string& content,
                                                 std::int32_t permissions,
                                                 const std::string& name) {
    const std::string path = dir.WriteFile(name, content);
    auto object = NewObject();
    EXPECT_THAT(CallOn(*object, 1, {permissions, path}), IsString("OK")) << "opening " << path;
    return object;
}

void LingoTest::SetPosition(LingoObject& object, std::int32_t position) {
    EXPECT_THAT(CallOn(object, 5, {position}), IsString("OK")) << "moving to " << position;
}

::testing::Matcher<const host::Value&> IsString(const std::string& text) {
    return Is(text);
}
::testing::Matcher<const host::Value&> IsSymbol(const std::string& name) {
    return Is(host::Symbol{name});
}
::testing::Matcher<const host::Value&> IsInteger(std::int32_t number) {
    // Matches by kind as well: the float 1.0 is not the integer 1.
    return Is(number);
}
::testing::Matcher<const host::Value&> IsFloat(double number) {
    return Is(number);
}
::testing::Matcher<const host::Value&> IsVoid() {
    return Is(host::Void{});
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        joined += "  " + line + "\n";
    }
    return joined;
}

}  // namespace ferrodex::testing
