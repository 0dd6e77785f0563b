// The fixture of tests that drive Lingo objects through the strict host: a
// host, a temporary folder, calls that fail the test on any contract breach,
// a final check that nothing was left over, and matchers for answers.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/strict_host.h"
#include "support/lingo_object.h"
#include "support/temp_dir.h"

namespace ferrodex::testing {

class LingoTest : public ::testing::Test {
protected:
    // Every object made here must be gone by then: the host's final check
    // counts instances, blocks and references.
    void TearDown() override;

    std::unique_ptr<LingoObject> NewObject();
    // A call that must leave the host without a violation.
    host::Value CallOn(LingoObject& object, int method, std::vector<host::Value> args = {});
    // A new object on a file `name` written with `content`, opened through
    // openFile with `permissions` (2: read/write).
    std::unique_ptr<LingoObject> OpenWith(const std::string& content, std::int32_t permissions = 2,
                                          const std::string& name = "data.bin");
    // setFilePosition, which must answer "OK".
    void SetPosition(LingoObject& object, std::int32_t position);

    host::StrictHost host{host::HostChecks::kFull};
    TempDir dir;
};

// Answers, matched exactly: strings byte for byte, symbols by their
// spelling, floats bit for bit. A mismatch is explained as the host
// describes the value.
::testing::Matcher<const host::Value&> IsString(const std::string& text);
::testing::Matcher<const host::Value&> IsSymbol(const std::string& name);
::testing::Matcher<const host::Value&> IsInteger(std::int32_t number);
::testing::Matcher<const host::Value&> IsFloat(double number);
::testing::Matcher<const host::Value&> IsVoid();

// The violations, one a line, for failure messages.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace ferrodex::testing
