/*
 * Tests the managed-sensors list: SensorMapEntry checks one JSON entry, and SensorMap loads the
 * list file, registers valid entries under source and id, logs the rejected ones, and answers
 * definition-name, decoder-path and measurement lookups through the sensor definitions. Log lines
 * are captured with LogCapture and matched as exact texts, so wording changes break these tests.
 */
#include <plantlink/SensorMap.h>
#include <plantlink/SensorMapEntry.h>

#include <json/reader.h>

#include <nrv/Text.h>

#include <sstream>

#include "DefinitionTree.h"
#include "LogCapture.h"

using NRV::SCADA::SensorMap;
using NRV::SCADA::SensorMapEntry;
using NRV::Testing::LogCapture;
using NRV::Testing::writeBoardFile;
using namespace PlantLinkTesting;

namespace {

// Parses an entry or a whole list; the error text is discarded, and a parse failure fails the test
// with the input shown.
Json::Value parseMapJson(const std::string& text) {
    Json::Value value;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, nullptr)) << text;
    return value;
}

}  // namespace

TEST(SensorMapEntryTest, EntriesAreCheckedInOrder) {
    struct Case {
        const char* json;
        const char* error;  // "" when valid
    };
    // The order follows the checks in LoadJson: the value must be an object, then id, src and
    // sensor are each checked for presence, string type and non-blank content, and only then for
    // allowed characters. The id is already lowercased when src is checked, so the "AB" case names
    // [ab]. An empty error marks the one valid entry, which also carries an extra status member.
    const Case cases[] = {
        {R"([])", "Corresponding json section is not an object."},
        {R"({"src": "lora"})", "Identifier of a managed sensor is not provided."},
        {R"({"id": 5})", "Specified sensor identifier is not a string."},
        {R"({"id": "  "})", "Specified sensor identifier is empty."},
        {R"({"id": "AB"})", "Source value is not specified for the [ab] sensor."},
        {R"({"id": "ab", "src": null})", "Specified source value is not a string for the [ab] sensor."},
        {R"({"id": "ab", "src": " "})", "Specified source value is empty for the [ab] sensor."},
        {R"({"id": "ab", "src": "lora"})", "Sensor definition is not specified for the [ab] sensor."},
        {R"({"id": "ab", "src": "lora", "sensor": {}})", "Sensor definition value is not a string for the [ab] sensor."},
        {R"({"id": "ab", "src": "lora", "sensor": ""})", "Specified sensor definition value is empty for the [ab] sensor."},
        {R"({"id": "a@b", "src": "lora", "sensor": "acme/th1"})",
         "Invalid identifier [a@b] specified for a managed sensor sensor."},
        {R"({"id": "ab", "src": "lo@ra", "sensor": "acme/th1"})",
         "Invalid source value [lo@ra] specified for [ab] the managed sensor sensor."},
        {R"({"id": "ab", "src": "lora", "sensor": "acme@th1"})",
         "Invalid sensor definition [acme@th1] specified for the [lora@ab] managed sensor sensor."},
        {R"({"id": " AB ", "src": " Lora ", "sensor": " Acme/TH1 ", "status": 1})", ""},
    };
    for (const Case& c : cases) {
        SensorMapEntry entry;
        std::string error;
        // LoadJson must return true exactly when the expected error is empty, and must leave the
        // error empty on success.
        EXPECT_EQ(*c.error == '\0', entry.LoadJson(parseMapJson(c.json), &error)) << c.json;
        EXPECT_EQ(c.error, error) << c.json;
    }
    // All three fields are trimmed but only the id is lowercased: " AB " becomes "ab", while
    // "Lora" and "Acme/TH1" keep their case. A null error pointer is accepted.
    SensorMapEntry entry;
    ASSERT_TRUE(entry.LoadJson(parseMapJson(R"({"id": " AB ", "src": " Lora ", "sensor": " Acme/TH1 "})"), nullptr));
    EXPECT_EQ("ab", entry.id);
    EXPECT_EQ("Lora", entry.src);
    EXPECT_EQ("Acme/TH1", entry.sensor);
}

// The first two entries trim and lowercase to the same id under the same source, so the first is
// kept and the second is logged once as a duplicate; the third has an invalid sensor name, and the
// fourth names a definition with no file.
TEST_F(DefinitionTree, MapRegistersTrimmedLowerCaseIdsAndKeepsTheFirstDuplicate) {
    writeBoardFile(MAP_FILE, R"([
        {"id": " 00-80-00-00-00-00-AB-CD ", "src": "lora", "sensor": "acme/th1"},
        {"id": "00-80-00-00-00-00-ab-cd", "src": "lora", "sensor": "acme/other"},
        {"id": "00-80-00-00-00-00-00-01", "src": "lora", "sensor": "acme@th1"},
        {"id": "00-80-00-00-00-00-00-02", "src": "lora", "sensor": "acme/missing"}
    ])");
    writeDefinition(DEFAULT_DIR, "lora/acme/th1", definitionJson("th1.js"), "th1.js");

    LogCapture log;
    SensorMap map;
    ASSERT_TRUE(map.isFileExists());
    ASSERT_TRUE(map.Load());
    const std::string duplicate = "[MAP] Incorrect entry in the  [" + std::string(MAP_FILE) +
                                  "]: duplicate key id=[00-80-00-00-00-00-ab-cd] src=[lora]. Skipping.";
    EXPECT_EQ(1u, NRV::Text::count(log.text(), duplicate));
    EXPECT_TRUE(log.contains("[MAP] Incorrect entry in the managed sensors list [" + std::string(MAP_FILE) +
                             "]. Invalid sensor definition [acme@th1] specified for the "
                             "[lora@00-80-00-00-00-00-00-01] managed sensor sensor."));

    std::string name;
    // The definition name joins the source and the entry's sensor value, "lora" + "/" +
    // "acme/th1". Lookups take the id as stored, so the uppercase form is not found, and the
    // rejected third entry is absent.
    EXPECT_TRUE(map.getSensorDefinitionName("lora", "00-80-00-00-00-00-ab-cd", &name));
    EXPECT_EQ("lora/acme/th1", name);
    EXPECT_FALSE(map.isSensorPresent("lora", "00-80-00-00-00-00-AB-CD"));
    EXPECT_FALSE(map.isSensorPresent("lora", "00-80-00-00-00-00-00-01"));

    std::string path;
    EXPECT_TRUE(map.getDecoderPath("lora", "00-80-00-00-00-00-ab-cd", &path));
    EXPECT_EQ(NRV::Paths::map(DEFAULT_DIR) + "/lora/acme/th1.js", path);
    // The fourth entry is registered, but with no definition file there is no decoder path for it.
    EXPECT_FALSE(map.getDecoderPath("lora", "00-80-00-00-00-00-00-02", &path));
    EXPECT_EQ("C", map.getMeasurement("lora", "00-80-00-00-00-00-ab-cd", "temperature", nullptr)["unit"].asString());
    std::string error;
    // An id that is not in the list gives a null measurement and an error naming it as source@id.
    EXPECT_TRUE(map.getMeasurement("lora", "00-80-00-00-00-00-00-09", "temperature", &error).isNull());
    EXPECT_EQ("Sensor [lora@00-80-00-00-00-00-00-09] is not defined in the Managed Sensors list.", error);

    // A second load keeps what is there and reports every entry again.
    ASSERT_TRUE(map.Load());
    // Both entries of that id are duplicates now: one line before, two more.
    EXPECT_EQ(3u, NRV::Text::count(log.text(), "duplicate key id=[00-80-00-00-00-00-ab-cd]"));
    // An entry whose definition file is missing still counts as present; only the lookups through
    // its definition fail.
    EXPECT_TRUE(map.isSensorPresent("lora", "00-80-00-00-00-00-00-02"));
}

// Each case starts with no list file and writes one only when it has content. isFileExists follows
// that, while Load fails for a missing file, a JSON object instead of an array, and unparsable
// text, each with a log line that names the file path.
TEST_F(DefinitionTree, MapFileThatIsNotAListLoadsNothing) {
    struct Case {
        const char* content;  // nullptr: no file
        const char* line;
    };
    const std::string path = MAP_FILE;
    const Case cases[] = {
        {nullptr, "[MAP] Failed to open the managed sensors list ["},
        {"{}", "]: json is not an array object"},
        {"[{", "[MAP] Failed to parse the managed sensors list ["},
    };
    for (const Case& c : cases) {
        NRV::Testing::removeBoardPath(MAP_FILE);
        if (c.content != nullptr) writeBoardFile(MAP_FILE, c.content);
        LogCapture log;
        SensorMap map;
        EXPECT_EQ(c.content != nullptr, map.isFileExists());
        EXPECT_FALSE(map.Load());
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        EXPECT_TRUE(log.contains(path)) << log.text();
    }
}
