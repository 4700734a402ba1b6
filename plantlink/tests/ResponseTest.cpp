/*
 * Tests the JSON response object, the cutting of long error texts by the definitions storage, and
 * that a definitions lookup uses the default directory configured just before it. Each response
 * case starts from a fresh Response, applies its calls, and compares the success flag, the whole
 * document and its result member with an expected JSON text parsed the same way.
 */
#include <plantlink/DefinitionsStorage.h>
#include <plantlink/Env.h>
#include <plantlink/Response.h>
#include <plantlink/SensorDefinitions.h>

#include <json/reader.h>

#include <functional>
#include <sstream>

#include "DefinitionTree.h"

using NRV::SCADA::Response;

namespace {

// Expected texts are parsed with jsoncpp so that documents are compared as values, whatever their
// member order or spacing; a parse failure fails the test and shows the text.
Json::Value parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) << text;
    return value;
}

}  // namespace

TEST(ResponseTest, DocumentAndFlagFollowTheCalls) {
    struct Case {
        const char* what;
        std::function<void(Response&)> steps;
        bool success;
        const char* document;
    };
    // The cases set the rules: a fresh response is "unknown" with error "unknown"; setResult adds
    // a result and leaves the status alone; setError sets "fail" and drops any result; setSuccess
    // drops the error but keeps the result.
    const Case cases[] = {
        {"fresh", [](Response&) {}, false, R"({"status":"unknown","error":"unknown"})"},
        {"success", [](Response& r) { r.setSuccess(); }, true, R"({"status":"success"})"},
        {"result keeps the state", [](Response& r) { r.setResult(Json::Value(7)); }, false,
         R"({"status":"unknown","error":"unknown","result":7})"},
        {"error drops the result",
         [](Response& r) {
             r.setResult(Json::Value(7));
             r.setSuccess();
             r.setError("broken");
         },
         false, R"({"status":"fail","error":"broken"})"},
        {"success drops the error",
         [](Response& r) {
             r.setError("broken");
             r.setResult(Json::Value("x"));
             r.setSuccess();
         },
         true, R"({"status":"success","result":"x"})"},
    };
    for (const Case& c : cases) {
        Response response;
        c.steps(response);
        EXPECT_EQ(c.success, response.isSuccess()) << c.what;
        EXPECT_EQ(parse(c.document), response.getDocument()) << c.what;
        // Where the expected document has no "result" member, indexing it gives a null value, so
        // getResult must be null too.
        EXPECT_EQ(parse(c.document)["result"], response.getResult()) << c.what;
    }
}

// A 300-character name makes the not-found text longer than 255 characters: the 19 characters of
// "Sensor definition [" plus 236 name characters give exactly 255, and the earlier text is
// replaced. With a null error pointer the lookup must still return false.
TEST(ErrorTextTest, LongTextsAreCutAt255) {
    const std::string name(300, 'n');
    std::string error = "earlier text";
    NRV::SCADA::DefinitionsStorage storage("/etc/scada/sensors");
    EXPECT_FALSE(storage.getSpec(name, nullptr, &error));
    EXPECT_EQ("Sensor definition [" + name.substr(0, 236), error);
    EXPECT_FALSE(storage.getSpec(name, nullptr, nullptr));
}

using PlantLinkTesting::DefinitionTree;

// The file is written under /opt/sensors and the configuration points there before the
// SensorDefinitions object is made, so a STORAGE_DEFAULT load succeeds only if it reads the
// setting as it stands at lookup time.
TEST_F(DefinitionTree, EveryLookupUsesTheDirectoryConfiguredBeforeIt) {
    PlantLinkTesting::writeDefinition("/opt/sensors", "lora/acme/th1", PlantLinkTesting::definitionJson());
    NRV::SCADA::Env::inst().conf().setDfnDefaultDir("/opt/sensors");
    NRV::SCADA::SensorDefinitions definitions(NRV::SCADA::STORAGE_DEFAULT);
    std::string error;
    EXPECT_TRUE(definitions.loadDefinition("lora/acme/th1", &error)) << error;
}
