/*
 * Tests that a manifest loader reads the "controllers" array of a JSON object into an ordered list
 * of entry points, and writes that list back out one name per line. Bad content gets an error with
 * a fixed prefix and leaves the earlier list in place. A single manifest object goes through a
 * good load, a table of bad contents, a missing file and a save, in that order. The later checks
 * therefore depend on the result of the first load.
 */
#include "core/ControllersManifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestRoot.h"

namespace {
namespace ControllersManifestCases {

using NRV::API::ControllersManifest;
using NRV::Testing::writeBoardFile;

// Every case rewrites this same board path, so each load sees only the latest content.
const char* const PATH = "/etc/api/manifest.json";

TEST(ControllersManifestTest, LoadsEntryPointsInFileOrderOrKeepsTheListBefore) {
    ControllersManifest manifest;
    std::string error;
    writeBoardFile(PATH, R"({"controllers": ["system", "lan", "apps"], "other": 1})");
    ASSERT_TRUE(manifest.load(PATH, error)) << error;
    const std::vector<std::string> loaded = {"system", "lan", "apps"};
    EXPECT_EQ(loaded, manifest.getEntryPoints());
    EXPECT_TRUE(manifest.contains("lan"));
    // The lookup is case-sensitive, so "Lan" does not match "lan".
    EXPECT_FALSE(manifest.contains("Lan"));

    struct Case {
        const char* content;
        const char* error;
    } cases[] = {
        {R"({"controllers": []})", "Wrong manifest format: no entry points specified."},
        {R"({"other": ["lan"]})", "Wrong manifest format: [controllers] section is not an array."},
        {R"({"controllers": {"lan": 1}})", "Wrong manifest format: [controllers] section is not an array."},
        {R"(["lan"])", "Wrong manifest format: [controllers] section is not an array."},
        {R"({"controllers": ["lan", 5]})", "Wrong manifest format: controller entry point is not string."},
        {R"({"controllers": ["lan", ""]})", "Wrong manifest format: controller entry point is empty."},
        {R"({"controllers": ["lan", "dns", "lan"]})", "Wrong manifest format: duplicate entry point [lan]."},
        {R"({"controllers": [)", "Failed to parse manifest [/etc/api/manifest.json] file ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeBoardFile(PATH, c.content);
        EXPECT_FALSE(manifest.load(PATH, error));
        // A find result of 0 means the error starts with the expected text. For the parse case
        // only the start is fixed, because a parser message follows after "file [".
        EXPECT_EQ(0u, error.find(c.error)) << error;
        // After any failed load, the list from the first good load is still there.
        EXPECT_EQ(loaded, manifest.getEntryPoints());
    }

    EXPECT_FALSE(manifest.load("/etc/api/none.json", error));
    EXPECT_EQ("Failed to open manifest file [/etc/api/none.json] for reading.", error);

    manifest.save("/etc/api/controllers.txt");
    // save writes the entries in load order, each followed by a newline.
    EXPECT_EQ("system\nlan\napps\n", NRV::Testing::readBoardFile("/etc/api/controllers.txt"));
}

}  // namespace ControllersManifestCases
}  // namespace
