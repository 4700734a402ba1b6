/*
 * Tests SensorDefinitions over the temporary tree of the DefinitionTree fixture, which writes
 * definition files under a default and a custom directory. The cases cover which directory wins
 * for a name, how an invalid custom file is reported, how misses are searched again while hits are
 * cached, and how measurements and decoder paths are read from one definition.
 */
#include <plantlink/SensorDefinitions.h>

#include "DefinitionTree.h"

using NRV::SCADA::SensorDefinitions;
using NRV::SCADA::STORAGE_TYPE;
using namespace PlantLinkTesting;

// With STORAGE_ALL, a name present in both directories resolves to the custom file and the storage
// out-parameter says so; a name only in the default directory reports STORAGE_DEFAULT. findNames
// merges both directories, so th1 appears once.
TEST_F(DefinitionTree, CustomDefinitionComesFirst) {
    writeDefinition(DEFAULT_DIR, "lora/acme/th1", definitionJson());
    writeDefinition(CUSTOM_DIR, "lora/acme/th1", R"({"properties": {"custom": {}}})");
    writeDefinition(DEFAULT_DIR, "lora/acme/th2", definitionJson());

    SensorDefinitions definitions(NRV::SCADA::STORAGE_ALL);
    STORAGE_TYPE storage = NRV::SCADA::STORAGE_DEFAULT;
    EXPECT_TRUE(definitions.getDefinition("lora/acme/th1", &storage, nullptr)["properties"].isMember("custom"));
    EXPECT_EQ(NRV::SCADA::STORAGE_CUSTOM, storage);
    EXPECT_FALSE(definitions.getDefinition("lora/acme/th2", &storage, nullptr).isNull());
    EXPECT_EQ(NRV::SCADA::STORAGE_DEFAULT, storage);

    std::set<std::string> names;
    definitions.findNames(&names);
    EXPECT_EQ((std::set<std::string>{"lora/acme/th1", "lora/acme/th2"}), names);
}

// The custom file exists but its properties member is an array, so the lookup fails with a syntax
// error instead of falling back to the default file; a lookup limited to STORAGE_DEFAULT still
// loads that name.
TEST_F(DefinitionTree, BrokenCustomDefinitionHidesTheDefaultOne) {
    writeDefinition(DEFAULT_DIR, "lora/acme/th1", definitionJson());
    writeDefinition(CUSTOM_DIR, "lora/acme/th1", R"({"properties": []})");

    SensorDefinitions definitions(NRV::SCADA::STORAGE_ALL);
    std::string error;
    EXPECT_TRUE(definitions.getDefinition("lora/acme/th1", nullptr, &error).isNull());
    EXPECT_EQ("Invalid syntax of the sensor definition [lora/acme/th1]: no [properties] section defined.", error);
    EXPECT_TRUE(SensorDefinitions(NRV::SCADA::STORAGE_DEFAULT).loadDefinition("lora/acme/th1", nullptr));
}

// A miss is not remembered: once the file is written, the same object finds it. A hit is kept, so
// removing the directory changes nothing and the same reference comes back, which lets callers
// hold on to it.
TEST_F(DefinitionTree, MissingDefinitionIsSearchedAgainAndThenCached) {
    SensorDefinitions definitions(NRV::SCADA::STORAGE_ALL);
    std::string error;
    EXPECT_TRUE(definitions.getDefinition("lora/acme/late", nullptr, &error).isNull());
    EXPECT_EQ("Sensor definition [lora/acme/late] not found.", error);

    writeDefinition(DEFAULT_DIR, "lora/acme/late", definitionJson());
    const Json::Value& document = definitions.getDefinition("lora/acme/late", nullptr, nullptr);
    ASSERT_FALSE(document.isNull());

    // Once loaded, later changes on disk are not seen and the reference stays.
    NRV::Testing::removeBoardPath(DEFAULT_DIR);
    EXPECT_EQ(&document, &definitions.getDefinition("lora/acme/late", nullptr, nullptr));
}

// getMeasurement returns the named member of the definition's properties, or null with an error
// naming the missing property or the missing definition. getDecoderPath returns false and leaves
// the path untouched when the definition names no decoder, and otherwise gives the decoder file
// beside the definition in the mapped default directory.
TEST_F(DefinitionTree, MeasurementsAndDecoderPaths) {
    writeDefinition(DEFAULT_DIR, "lora/acme/th1", definitionJson("th1.js"), "th1.js");
    writeDefinition(DEFAULT_DIR, "lora/acme/plain", definitionJson());
    SensorDefinitions definitions(NRV::SCADA::STORAGE_ALL);

    std::string error;
    EXPECT_EQ("C", definitions.getMeasurement("lora/acme/th1", "temperature", &error)["unit"].asString());
    EXPECT_TRUE(definitions.getMeasurement("lora/acme/th1", "count", &error).isNull());
    EXPECT_EQ("Sensor definition [lora/acme/th1] does not contain [count] property.", error);
    EXPECT_TRUE(definitions.getMeasurement("lora/acme/none", "count", &error).isNull());
    EXPECT_EQ("Sensor definition [lora/acme/none] not found.", error);

    std::string path = "untouched";
    EXPECT_FALSE(definitions.getDecoderPath("lora/acme/plain", &path));
    EXPECT_EQ("untouched", path);
    EXPECT_TRUE(definitions.getDecoderPath("lora/acme/th1", &path));
    EXPECT_EQ(NRV::Paths::map(DEFAULT_DIR) + "/lora/acme/th1.js", path);
}
