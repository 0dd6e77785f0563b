// The version the built module shows, in its version record and in the method
// table text it publishes, against the version the project was configured with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "host/module_loader.h"
#include "host/strict_host.h"
#include "project_version.h"

namespace {

using ferrodex::testing::FileVersionText;
using ferrodex::testing::kReleaseDate;
using ferrodex::testing::ProjectVersionNumbers;
using ferrodex::testing::ReleaseText;
using ::testing::Contains;
using ::testing::IsEmpty;

TEST(ProjectVersion, HasFourNumbers) {
    const auto numbers = ProjectVersionNumbers();
    // FileVersionText reads the numbers at 0 to 3 with at(), which throws when there are fewer, so
    // the other tests here depend on this count.
    ASSERT_EQ(numbers.size(), 4u) << FERRODEX_PROJECT_VERSION;
    for (const std::string& number : numbers) {
        // Two dots in a row or one at the end give an empty piece. It needs its own check, because
        // the search for a non-digit finds nothing in an empty string and would pass it.
        EXPECT_FALSE(number.empty()) << FERRODEX_PROJECT_VERSION;
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    }
}

TEST(ModuleVersion, RecordCarriesTheProjectVersion) {
    std::string error;
    const std::map<std::string, std::string> record =
        ferrodex::host::LoadedXtra::ReadVersionRecord(FERRODEX_MODULE_PATH, error);
    ASSERT_EQ(error, "");
    const std::map<std::string, std::string> expected = {
        {"FileVersion", FileVersionText()},
        {"ProductVersion", FileVersionText()},
        {"SpecialBuild", "Release " + ReleaseText() + " of " + kReleaseDate},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(record.count(key), 1u) << key;
        EXPECT_EQ(record.at(key), value) << key;
    }
}

TEST(ModuleVersion, PublishedMethodTableNamesTheProjectVersion) {
    ferrodex::host::StrictHost host{ferrodex::host::HostChecks::kFull};
    std::string error;
    {
        // The inner scope ends the module's life before Finish looks for leftovers.
        const auto xtra = ferrodex::host::LoadedXtra::Load(FERRODEX_MODULE_PATH, host, error);
        ASSERT_NE(xtra, nullptr) << error;
        std::istringstream text(xtra->MethodTableText());
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        // Contains compares whole lines, so one line must match from the dashes to the final full
        // stop, as in "-- Version 1.0.8 (1, 0, 8, 23), released " and the date.
        EXPECT_THAT(lines, Contains("-- Version " + ReleaseText() + " (" + FileVersionText() +
                                    "), released " + kReleaseDate + "."));
    }
    EXPECT_THAT(host.Finish(), IsEmpty());
}

}  // namespace
