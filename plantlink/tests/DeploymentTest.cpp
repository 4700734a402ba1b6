/*
 * Tests DefinitionsDeployment as it moves definitions from a source folder through the staging
 * folder into the custom storage. Every deploy made through the fixture helper also checks that
 * staging is empty afterwards, whether the deploy passed or failed. The cases cover an empty
 * source, installation with renamed decoders, refused sources that must leave the custom storage
 * empty, conflicts with installed definitions and the overwrite flag, and sources refused before
 * staging is touched.
 */
#include <plantlink/DefinitionsDeployment.h>
#include <plantlink/DefinitionsStorage.h>

#include <unistd.h>

#include <functional>

#include "DefinitionTree.h"

using NRV::SCADA::DefinitionsDeployment;
using NRV::SCADA::DefinitionsStorage;
using NRV::Testing::boardFolderEntries;
using namespace PlantLinkTesting;

namespace {

class DeploymentTest : public DefinitionTree {
protected:
    // Lists the names currently found in the custom storage.
    std::set<std::string> installed() const {
        std::set<std::string> names;
        DefinitionsStorage(CUSTOM_DIR).findNames(&names);
        return names;
    }
    // Deploys the source and checks that staging is left empty, whatever the outcome.
    bool deploy(bool allowOverwrite, std::string* error, const std::string& source = SOURCE_DIR) {
        const bool deployed = DefinitionsDeployment().deploy(source, allowOverwrite, error);
        EXPECT_TRUE(boardFolderEntries(STAGING_DIR).empty());
        return deployed;
    }
    // Each definition gets a decoder named after its last part, so lora/acme/th1 gets th1.js.
    void writeSource(const std::string& name) {
        const std::string base = name.substr(name.rfind('/') + 1);
        writeDefinition(SOURCE_DIR, name, definitionJson(base + ".js"), base + ".js");
    }
};

}  // namespace

TEST_F(DeploymentTest, EmptySourceInstallsNothing) {
    std::string error;
    EXPECT_TRUE(deploy(false, &error)) << error;
    EXPECT_TRUE(installed().empty());
}

TEST_F(DeploymentTest, DefinitionsAreInstalledWithTheirDecoders) {
    writeSource("lora/acme/th1");
    writeSource("lora/acme/th2");
    std::string error;
    ASSERT_TRUE(deploy(false, &error)) << error;
    EXPECT_EQ((std::set<std::string>{"lora/acme/th1", "lora/acme/th2"}), installed());
    EXPECT_TRUE(exists(std::string(CUSTOM_DIR) + "/lora/acme/th1-decoder"));
}

TEST_F(DeploymentTest, RefusedSourcesWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* error;
    };
    const std::string outside = NRV::Paths::map("/opt/elsewhere.js");
    const Case cases[] = {
        {"other source",
         [this] {
             writeSource("lora/acme/a");
             writeSource("other/acme/b");
         },
         "Only LoRaWAN sensors are currently supported."},
        {"no decoder", [] { writeDefinition(SOURCE_DIR, "lora/acme/a", definitionJson()); },
         "LoRaWAN decoder is not defined for [lora/acme/a] sensor definition."},
        {"decoder linked outside",
         [&outside] {
             NRV::Testing::writeBoardFile("/opt/elsewhere.js", "function decode() {}\n");
             writeDefinition(SOURCE_DIR, "lora/acme/a", definitionJson("a.js"));
             ::symlink(outside.c_str(), (NRV::Paths::map(SOURCE_DIR) + "/lora/acme/a.js").c_str());
         },
         "Invalid sensor definition [lora/acme/a]: bad decoder file location."},
        {"decoder in a sibling that shares the name's start",
         [] {
             NRV::Testing::writeBoardFile(std::string(SOURCE_DIR) + "2/a.js", "x");
             writeDefinition(SOURCE_DIR, "lora/acme/a", definitionJson("a.js"));
             ::symlink((NRV::Paths::map(SOURCE_DIR) + "2/a.js").c_str(),
                       (NRV::Paths::map(SOURCE_DIR) + "/lora/acme/a.js").c_str());
         },
         "Invalid sensor definition [lora/acme/a]: bad decoder file location."},
        {"broken definition", [] { writeDefinition(SOURCE_DIR, "lora/acme/a", "{"); },
         "Invalid syntax of the sensor definition [lora/acme/a]."},
    };
    for (const Case& c : cases) {
        // The fixture's SetUp runs only once per test, so it is called again here to clear the
        // folders between rows.
        SetUp();
        c.prepare();
        std::string error;
        EXPECT_FALSE(deploy(false, &error)) << c.what;
        EXPECT_EQ(c.error, error) << c.what;
        // A refused deploy writes nothing into the custom storage.
        EXPECT_TRUE(boardFolderEntries(CUSTOM_DIR).empty()) << c.what;
    }
}

TEST_F(DeploymentTest, SecondDeployNamesTheInstalledDefinitions) {
    writeSource("lora/acme/th1");
    std::string error;
    ASSERT_TRUE(deploy(false, &error)) << error;
    // Without overwrite, a conflict fails the deploy and names the installed definitions.
    EXPECT_FALSE(deploy(false, &error));
    EXPECT_EQ("Sensor definition [lora/acme/th1] is already installed. Please remove the custom sensor definition, "
              "or enable \"Allow Overwrite\" to replace it.",
              error);

    writeSource("lora/acme/th0");
    writeSource("lora/acme/th2");
    ASSERT_TRUE(DefinitionsDeployment().deleteOne("lora/acme/th1", nullptr));
    ASSERT_TRUE(deploy(false, &error)) << error;
    EXPECT_FALSE(deploy(false, &error));
    // th0, th1 and th2 are all installed at this point, yet the message names only th0 and th1 and
    // uses the plural wording.
    EXPECT_EQ("Sensor definitions [lora/acme/th0], [lora/acme/th1] are already installed. Please remove the custom "
              "sensor definitions, or enable \"Allow Overwrite\" to replace them.",
              error);

    // The decoder content changes here, so the check below shows that the overwrite really
    // replaced the installed copy.
    NRV::Testing::writeBoardFile(std::string(SOURCE_DIR) + "/lora/acme/th1.js", "function decode() { return 2; }\n");
    EXPECT_TRUE(deploy(true, &error)) << error;
    EXPECT_EQ("function decode() { return 2; }\n",
              NRV::Testing::readBoardFile(std::string(CUSTOM_DIR) + "/lora/acme/th1-decoder"));

    EXPECT_TRUE(DefinitionsDeployment().deleteAll(nullptr));
    EXPECT_TRUE(installed().empty());
}

// The staging path is refused however it is spelled: plain, with a trailing slash, or already
// mapped. A missing source and a plain file are refused with different messages.
TEST_F(DeploymentTest, StagingAndMissingSourcesAreRefused) {
    struct Case {
        std::string source;
        const char* error;
    };
    NRV::Testing::writeBoardFile("/tmp/plain-file", "x");
    const Case cases[] = {
        {STAGING_DIR, "The source directory should not be the same as the staging directory."},
        {std::string(STAGING_DIR) + "/", "The source directory should not be the same as the staging directory."},
        {NRV::Paths::map(STAGING_DIR), "The source directory should not be the same as the staging directory."},
        {"/tmp/none", "No definition files provided."},
        {"/tmp/plain-file", "Source directory is not provided."},
    };
    writeSource("lora/acme/th1");
    // kept.json is checked at the end to show that every refusal happened before staging was
    // cleared.
    NRV::Testing::writeBoardFile(std::string(STAGING_DIR) + "/lora/acme/kept.json", "{}");
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(DefinitionsDeployment().deploy(c.source, false, &error)) << c.source;
        EXPECT_EQ(c.error, error) << c.source;
    }
    // Refused before staging was touched.
    EXPECT_TRUE(exists(std::string(STAGING_DIR) + "/lora/acme/kept.json"));
}
