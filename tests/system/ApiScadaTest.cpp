// The SCADA entry point through lighttpd and the real apiserver, as a remote
// administrator, with the board's "scada-cli" as its stand-in: definition
// lists and maps read through the settings paths, exports, map edits,
// uploads, purges, clears, the definition import, tool failures, the
// settings checks and the services a later save-and-apply restarts.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"
#include "TestJson.h"

namespace {
namespace ApiScadaCases {

using namespace NRV::Testing;

using TestJson::compact;
using TestJson::parseOrNull;

// Multipart boundary used by upload(); no part content sent in these tests contains it, which
// keeps the server from cutting a part short.
const std::string BOUNDARY = "nrvScadaBoundary3";
// Board files that prepareRoot seeds and that stored() reads back to see what a tool command
// changed; only the last two live under /var/lib/scada, which prepareRoot removes before seeding.
const char* const SENSOR_MAP = "/var/config/scada/sensors_map.json";
const char* const BACNET_MAP = "/var/lib/scada/bacnet-map.json";
const char* const CUSTOM_DEFINITIONS = "/var/lib/scada/definitions-custom.json";

// Splits text at '\n' without keeping the separators: "a\nb\n" gives {"a", "b"}, because the loop
// stops once start reaches the end, and empty text gives an empty vector. An empty line in the
// middle ("a\n\nb") still yields an empty element.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line with no newline runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Names in a board folder that begin with `prefix`.
std::vector<std::string> entriesStartingWith(const std::string& boardFolder, const std::string& prefix) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, which the callers read as no leftover
    // files.
    DIR* folder = ::opendir(mapIntoRoot(boardFolder).c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // compare(0, n, prefix) == 0 is a starts-with test; names shorter than the prefix never
        // match.
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::closedir(folder);
    return names;
}

// Waits for the background apply script's record to read `expected`.
bool waitForApplyCalls(const std::string& expected) {
    // Polls every 20 ms for up to 30 s and compares the whole record, so `expected` must hold
    // every run since prepareRoot removed the log, as the second wait in the last test does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recordedCalls("apply_changes") != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One file of a multipart upload; every part uses the form field "file", so the server can tell
// the parts of a definition import apart only by fileName, as the "unknown role" refusal shows.
struct Part {
    std::string fileName;
    std::string content;
};

// Fixture whose every request goes out as the logged-in remote administrator; prepareRoot gives
// each test the same two sensors, two BACnet entries and two definitions.
class ApiScada : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // Removing the folder drops anything an earlier test wrote there; the sensor map lives
        // elsewhere and is simply overwritten below.
        removeBoardPath("/var/lib/scada");
        // Clearing the tool's log lets tests expect an empty toolCalls() or an exact call sequence
        // from their first request on.
        removeBoardPath("/calls/scada-cli.log");
        // The marker makes the tool fail with its text (ToolFailuresAnswer500); left in place it
        // would break every later test.
        removeBoardPath("/calls/scada-cli.fail");
        // The apply record is compared whole by waitForApplyCalls, so it has to start empty.
        removeBoardPath("/calls/apply_changes.log");
        // Sensor 01 maps to BACnet instance 1 and sensor 02 to instance 2, which the purge test
        // removes one map at a time.
        writeBoardFile(SENSOR_MAP, R"([{"src": "lora", "id": "00-80-00-00-00-00-00-01", "name": "Boiler"},
                                       {"src": "lora", "id": "00-80-00-00-00-00-00-02", "name": "Roof"}])");
        writeBoardFile(BACNET_MAP, R"([{"sensor": "lora@00-80-00-00-00-00-00-01", "instance": 1},
                                       {"sensor": "lora@00-80-00-00-00-00-00-02", "instance": 2}])");
        // One default and one custom definition, so the combined list read in the first test has
        // exactly 2 entries.
        writeBoardFile("/var/lib/scada/definitions-default.json",
                       R"([{"src": "nrv", "manufacturer": "Acme", "type": "TH1", "definition": {}, "decoder": ""}])");
        writeBoardFile(CUSTOM_DEFINITIONS,
                       R"([{"src": "own", "manufacturer": "Me", "type": "X1", "definition": {}, "decoder": ""}])");
    }

    // A null body sends an empty request body; only the envelope comes back, so tests read the
    // outcome from its "code" member rather than the HTTP status.
    Json::Value envelope(const std::string& method, const std::string& path, const Json::Value& body = Json::Value()) {
        return send(method, path, body.isNull() ? "" : compact(body)).envelope;
    }

    // Parses a board file so a test can count or inspect the entries the tool left behind.
    static Json::Value stored(const std::string& boardPath) { return parseOrNull(readBoardFile(boardPath)); }

    // One element per recorded tool invocation, oldest first, such as "sensors --show-map".
    static std::vector<std::string> toolCalls() { return lines(recordedCalls("scada-cli")); }

    // Tests use this to show that reads, exports, failed purges and definition imports leave the
    // configuration unmodified while map changes mark it.
    bool isConfigurationModified() { return envelope("GET", "system/dbDirty")["result"].asBool(); }

    // Builds the multipart body by hand: one part {"map.json", X} becomes "--nrvScadaBoundary3",
    // CRLF, the Content-Disposition and Content-Type headers, a blank line, X, CRLF, then the
    // closing "--nrvScadaBoundary3--" CRLF.
    ApiReply upload(const std::string& path, const std::vector<Part>& parts) {
        HttpRequest request;
        request.method = "POST";
        request.url = rig.url("/api/" + path);
        // Sending from the remote address with the session cookie makes the upload count as the
        // administrator's, not the device's own.
        request.sourceAddress = m_settings.remote;
        request.headers = {"Cookie: token=" + token, "Content-Type: multipart/form-data; boundary=" + BOUNDARY};
        for (const Part& part : parts) {
            request.body += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                            part.fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + part.content +
                            "\r\n";
        }
        request.body += "--" + BOUNDARY + "--\r\n";
        return apiRequest(request);
    }
};

// Each read of a tool-backed path runs the tool again, and none of its answers becomes part of the
// settings.
TEST_F(ApiScada, ToolDataIsReadThroughTheSettingsPathsAndNeverStored) {
    EXPECT_EQ(2u, envelope("GET", "scada/sensors/definitions")["result"].size());
    EXPECT_EQ("TH1", envelope("GET", "scada/sensors/definitionsDefault")["result"][0]["type"].asString());
    EXPECT_EQ("X1", envelope("GET", "scada/sensors/definitionsCustom")["result"][0]["type"].asString());

    // The rest of a map path selects inside the tool's answer.
    EXPECT_EQ("Roof", envelope("GET", "scada/sensors/map/1/name")["result"].asString());
    EXPECT_EQ(2, envelope("GET", "scada/bacnetOut/map/1/instance")["result"].asInt());
    // Calls 0 to 2 are the three definition reads above, so index 3 is the sensor map read; the
    // BACnet read is index 4.
    EXPECT_EQ("sensors --show-map", toolCalls().at(3));

    // The query switches the tool call to --show-map-status, whose answer adds a status to each
    // entry.
    const Json::Value withStatus = envelope("GET", "scada/sensors/map?scadaStatus=show");
    EXPECT_EQ("running", withStatus["result"][0]["status"].asString()) << withStatus;
    EXPECT_EQ("sensors --show-map-status", toolCalls().back());

    // Only the exact definition paths reach the tool.
    const std::size_t callsBefore = toolCalls().size();
    const Json::Value indexed = envelope("GET", "scada/sensors/definitions/0");
    // An indexed definitions path answers like an unknown path and runs no tool call.
    EXPECT_EQ(envelope("GET", "scada/sensors/nothing/0")["code"], indexed["code"]) << indexed;
    EXPECT_EQ("fail", indexed["status"].asString());
    EXPECT_EQ(callsBefore, toolCalls().size());

    // The settings tree keeps its own values such as defaultTtl but none of the tool-backed
    // members.
    const Json::Value settings = envelope("GET", "scada")["result"];
    EXPECT_EQ(86400, settings["sensors"]["defaultTtl"].asInt()) << settings;
    for (const char* member : {"map", "definitions", "definitionsDefault", "definitionsCustom"})
        EXPECT_FALSE(settings["sensors"].isMember(member)) << member;
    EXPECT_FALSE(settings["bacnetOut"].isMember("map"));
    EXPECT_FALSE(isConfigurationModified());
}

TEST_F(ApiScada, ExportRedirectsToTheFileTheToolWrote) {
    struct Case {
        std::string path;
        std::string file;
        std::string call;
    } cases[] = {
        {"scada/sensors/exportmap", "sensor-mappings.json", "sensors --export-map "},
        {"scada/bacnetOut/exportmap", "bacnet-map.json", "bacnet --export-map "},
    };
    // Each export is expected to answer with a 307 redirect to the file the tool wrote, not with
    // the file itself.
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = rig.url("/api/" + c.path);
        request.sourceAddress = m_settings.remote;
        request.headers = {"Cookie: token=" + token};
        const HttpReply reply = httpRequest(request);
        EXPECT_EQ(307, reply.status) << c.path << ": " << reply.body;
        const std::string file = downloadOf(reply);
        ASSERT_NE("", file) << c.path;
        // Keeps the last slash and the name, so ".../sensor-mappings.json" compares as
        // "/sensor-mappings.json".
        EXPECT_EQ("/" + c.file, file.substr(file.rfind('/'))) << c.path;
        // The tool is given the path inside the test root, while the redirect names the board
        // path, hence mapIntoRoot.
        EXPECT_EQ(c.call + mapIntoRoot(file), toolCalls().back());
        // The exported file holds both seeded entries.
        EXPECT_EQ(2u, stored(file).size()) << c.path;
    }
    EXPECT_FALSE(isConfigurationModified());
}

TEST_F(ApiScada, MapChangesGoBackThroughTheToolImport) {
    // Editing one entry makes exactly two calls: the map is read with --show-map, then written
    // back whole with --import-map.
    EXPECT_EQ(200, envelope("PUT", "scada/sensors/map/0", parseOrNull(R"({"name": "Cellar"})"))["code"].asInt());
    const std::vector<std::string> calls = toolCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("sensors --show-map", calls[0]);
    const std::string importCall = "sensors --import-map ";
    // rfind(prefix, 0) == 0 is a starts-with test on the recorded call.
    ASSERT_EQ(0u, calls[1].rfind(importCall, 0)) << calls[1];
    // The file handed to the import no longer exists once the request has answered.
    EXPECT_FALSE(NRV::System::fileExists(calls[1].substr(importCall.size())));
    EXPECT_EQ("Cellar", stored(SENSOR_MAP)[0]["name"].asString());
    EXPECT_EQ("Roof", stored(SENSOR_MAP)[1]["name"].asString());

    // A POST to the map appends, so the new entry lands at index 2 after the two seeded ones.
    EXPECT_EQ(200, envelope("POST", "scada/bacnetOut/map", parseOrNull(R"({"sensor": "lora@x", "instance": 3})"))["code"]
                       .asInt());
    EXPECT_EQ(3, stored(BACNET_MAP)[2]["instance"].asInt());
    // Deleting index 1 leaves one entry in the sensor map.
    EXPECT_EQ(200, envelope("DELETE", "scada/sensors/map/1")["code"].asInt());
    EXPECT_EQ(1u, stored(SENSOR_MAP).size());

    // A change the settings layer refuses imports nothing.
    const std::size_t callsBefore = toolCalls().size();
    // Index 7 lies past the one remaining entry; the map is still read first, which is why exactly
    // one more call appears.
    const Json::Value refused = envelope("PUT", "scada/sensors/map/7", parseOrNull(R"({"name": "Nowhere"})"));
    EXPECT_NE(200, refused["code"].asInt()) << refused;
    EXPECT_EQ(callsBefore + 1, toolCalls().size());  // the show only
    EXPECT_EQ(1u, stored(SENSOR_MAP).size());

    // No temporary map file is left in /tmp after the edits above.
    EXPECT_TRUE(entriesStartingWith("/tmp", "scada-map-").empty());
    EXPECT_FALSE(envelope("GET", "scada/sensors")["result"].isMember("map"));
    // The maps are not settings, yet the services that read them wait for
    // the next save-and-apply.
    EXPECT_TRUE(isConfigurationModified());
}

TEST_F(ApiScada, MapUploadsTakeOnlyStoredFiles) {
    // A multipart upload replaces the sensor map with the file's content.
    const ApiReply uploaded = upload("scada/sensors/importmap", {{"map.json", R"([{"src": "lora", "id": "9"}])"}});
    EXPECT_EQ(200, uploaded.envelope["code"].asInt()) << uploaded.reply.body;
    EXPECT_EQ("upload", uploaded.envelope["type"].asString());
    EXPECT_EQ("9", stored(SENSOR_MAP)[0]["id"].asString());

    // Unparsable content answers 500 and leaves the BACnet map at its two seeded entries.
    const ApiReply invalid = upload("scada/bacnetOut/importmap", {{"map.json", "{ not json"}});
    EXPECT_EQ(500, invalid.envelope["code"].asInt());
    EXPECT_EQ("Invalid map file.", invalid.envelope["error"].asString());
    EXPECT_EQ(2u, stored(BACNET_MAP).size());

    struct Case {
        std::string path;
        std::string body;
        int code;
        std::string error;
    } cases[] = {
        {"scada/sensors/importmap", "{}", 400, "Sensors mapping file is missing."},
        {"scada/bacnetOut/importmap", "{}", 400, "Bacnet mapping file is missing."},
        // A JSON body naming a file of the device is no upload.
        {"scada/bacnetOut/importmap", R"({"files": [{"filename": "m.json", "path": "/etc/db_default.json"}]})", 500,
         "Failed to upload the file. Please try again."},
    };
    // None of the JSON-body cases reaches the tool, whatever error they give.
    const std::size_t callsBefore = toolCalls().size();
    for (const Case& c : cases) {
        const Json::Value answer = send("POST", c.path, c.body).envelope;
        EXPECT_EQ(c.code, answer["code"].asInt()) << c.path << " " << c.body;
        EXPECT_EQ(c.error, answer["error"].asString()) << c.path << " " << c.body;
        EXPECT_EQ("upload", answer["type"].asString()) << c.path << " " << c.body;
    }
    EXPECT_EQ(callsBefore, toolCalls().size());
}

TEST_F(ApiScada, PurgesAndClears) {
    struct Refusal {
        std::string path;
        std::string body;
        std::string error;
    } refusals[] = {
        {"scada/sensors/purgesensor", R"({"src": "lora"})", "Unique sensor id is not provided."},
        {"scada/bacnetOut/purgesensor", R"({"src": "lora", "id": 2})", "Unique sensor id is not provided."},
        {"scada/sensors/definitionsCustom/purgedefinition", R"({"src": "own"})",
         "Sensor definition name is not provided."},
    };
    for (const Refusal& r : refusals) {
        const Json::Value answer = send("POST", r.path, r.body).envelope;
        EXPECT_EQ(400, answer["code"].asInt()) << r.path;
        EXPECT_EQ(r.error, answer["error"].asString()) << r.path;
    }
    // Every refusal happens before any tool call.
    EXPECT_TRUE(toolCalls().empty());

    // A sensor leaves the BACnet map first, then the managed-sensor map.
    const std::string key = "lora@00-80-00-00-00-00-00-01";
    EXPECT_EQ(200, envelope("POST", "scada/sensors/purgesensor",
                            parseOrNull(R"({"src": "lora", "id": "00-80-00-00-00-00-00-01"})"))["code"].asInt());
    // The BACnet purge runs first, then the managed-sensor purge, each removing the sensor from
    // its own map.
    EXPECT_EQ((std::vector<std::string>{"bacnet --purge-sensor " + key, "sensors --purge " + key}), toolCalls());
    EXPECT_EQ(1u, stored(SENSOR_MAP).size());
    EXPECT_EQ(1u, stored(BACNET_MAP).size());

    // Purging through bacnetOut touches only the BACnet map, so the sensor map keeps its entry.
    EXPECT_EQ(200, envelope("POST", "scada/bacnetOut/purgesensor",
                            parseOrNull(R"({"src": "lora", "id": "00-80-00-00-00-00-00-02"})"))["code"].asInt());
    EXPECT_EQ(0u, stored(BACNET_MAP).size());
    EXPECT_EQ(1u, stored(SENSOR_MAP).size());

    // The definition is named src/sensor, here "own/Me/X1".
    EXPECT_EQ(200, envelope("POST", "scada/sensors/definitionsCustom/purgedefinition",
                            parseOrNull(R"({"src": "own", "sensor": "Me/X1"})"))["code"].asInt());
    EXPECT_EQ("definitions --purge own/Me/X1", toolCalls().back());
    EXPECT_EQ(0u, stored(CUSTOM_DEFINITIONS).size());

    // clearall runs last, so its call is the one seen at the end of toolCalls().
    for (const char* path : {"scada/sensors/clearmap", "scada/bacnetOut/clearmap",
                             "scada/sensors/definitionsCustom/clearall"})
        EXPECT_EQ(200, envelope("POST", path, Json::Value(Json::objectValue))["code"].asInt()) << path;
    EXPECT_EQ(0u, stored(SENSOR_MAP).size());
    EXPECT_EQ("definitions --clear-custom", toolCalls().back());
}

TEST_F(ApiScada, ToolFailuresAnswer500) {
    // While the marker exists, every tool call fails and its text becomes the error of a 500
    // answer.
    writeBoardFile("/calls/scada-cli.fail", "Storage is locked.");
    const Json::Value read = envelope("GET", "scada/sensors/definitions");
    EXPECT_EQ(500, read["code"].asInt());
    EXPECT_EQ("Storage is locked.", read["error"].asString());

    // The managed-sensor map is left alone when the BACnet step fails.
    const Json::Value purge = envelope("POST", "scada/sensors/purgesensor", parseOrNull(R"({"src": "lora", "id": "1"})"));
    EXPECT_EQ("Storage is locked.", purge["error"].asString());
    // The purge stops after the failed BACnet step; no "sensors --purge" call follows.
    EXPECT_EQ("bacnet --purge-sensor lora@1", toolCalls().back());
    // A failed purge does not mark the configuration modified.
    EXPECT_FALSE(isConfigurationModified());

    // A tool that answers without a JSON error text, or not at all in JSON.
    struct Case {
        std::string output;
        int exitCode;
        std::string error;
    } cases[] = {
        {"disk full", 2, "Failed to execute command."},
        {R"({"error": 5})", 1, "Failed to execute command."},
        {"", 0, "Failed to parse command execution result."},
    };
    for (const Case& c : cases) {
        // Replaces the tool with one that prints `output` and exits with `exitCode`: a non-zero
        // exit with no textual "error" member gives the generic message, while exit 0 with empty
        // output fails to parse.
        installRecordingTool("/usr/bin/scada-cli", c.output, c.exitCode);
        const Json::Value answer = envelope("GET", "scada/bacnetOut/map");
        EXPECT_EQ(500, answer["code"].asInt()) << c.output;
        EXPECT_EQ(c.error, answer["error"].asString()) << c.output;
    }
    // "{}" with exit 0 succeeds, and the answer then carries no "result" member.
    installRecordingTool("/usr/bin/scada-cli", "{}", 0);
    const Json::Value empty = envelope("POST", "scada/sensors/clearmap", Json::Value(Json::objectValue));
    EXPECT_EQ(200, empty["code"].asInt());
    EXPECT_FALSE(empty.isMember("result")) << empty;
}

TEST_F(ApiScada, DefinitionImportStagesTheFilesPrivately) {
    const std::string decoder = "function decode(b) {\n  return {t: b[0] / 2};\n}\n";
    // Each part is recognised by its file name; the definition's own "decoder" member is not what
    // ends up stored.
    const std::vector<Part> parts = {
        {"sensor_definition", R"({"fields": ["t"], "decoder": "something else"})"},
        {"sensor_decoder", decoder},
        {"sensor_details", R"({"src": " own ", "sensor": "Acme / TH-200"})"},
    };
    const ApiReply imported = upload("scada/sensors/definitionsCustom/importdefinition", parts);
    EXPECT_EQ(200, imported.envelope["code"].asInt()) << imported.reply.body;
    // The import is the last tool call, and its staged file is gone once the request has answered.
    const std::string call = toolCalls().back();
    const std::string importCall = "definitions --import ";
    ASSERT_EQ(0u, call.rfind(importCall, 0)) << call;
    EXPECT_FALSE(NRV::System::fileExists(call.substr(importCall.size())));
    EXPECT_TRUE(entriesStartingWith("/tmp", "scada-import-").empty());

    // The custom definition follows the seeded one; " own " is trimmed to "own" and "Acme /
    // TH-200" splits into manufacturer "Acme" and type "TH-200".
    const Json::Value definition = stored(CUSTOM_DEFINITIONS)[1];
    EXPECT_EQ("own", definition["src"].asString());
    EXPECT_EQ("Acme", definition["manufacturer"].asString());
    EXPECT_EQ("TH-200", definition["type"].asString());
    // The stored definition names its decoder after the type, "TH-200" giving "TH-200-decoder",
    // and the decoder file's text is kept as it was uploaded.
    EXPECT_EQ("TH-200-decoder", definition["definition"]["decoder"].asString());
    EXPECT_EQ(decoder, definition["decoder"].asString());
    EXPECT_FALSE(isConfigurationModified());

    // Again: the tool refuses to replace it unless the upload allows that.
    const ApiReply again = upload("scada/sensors/definitionsCustom/importdefinition", parts);
    // The duplicate is refused with a 500 and the error text shown, not with a 400 like the
    // refusals below.
    EXPECT_EQ(500, again.envelope["code"].asInt());
    EXPECT_EQ("Sensor definition already exists.", again.envelope["error"].asString());
    std::vector<Part> overwrite = parts;
    overwrite[2].content = R"({"src": "own", "sensor": "Acme/TH-200", "overwrite": true})";
    EXPECT_EQ(200, upload("scada/sensors/definitionsCustom/importdefinition", overwrite).envelope["code"].asInt());
    // With "overwrite": true the import call ends in " --force", whose 8 characters are taken off
    // the end of the call.
    EXPECT_EQ(" --force", toolCalls().back().substr(toolCalls().back().size() - 8));
}

TEST_F(ApiScada, DefinitionImportRefusals) {
    const std::string definition = R"({"fields": []})";
    const char* const BAD_TYPE =
        "Invalid Sensor Type. It must start with a letter, may only contain alpha-numeric, hyphen and underscore "
        "characters, and be maximum of 32 characters";
    // Each case breaks one rule and answers 400 before any tool call or staging file.
    struct Case {
        std::string label;
        std::vector<Part> parts;
        std::string error;
    } cases[] = {
        {"two files", {{"sensor_definition", definition}, {"sensor_decoder", "x"}},
         "The set of configuration parameters and exactly two files must be provided."},
        {"array definition",
         {{"sensor_definition", "[1]"}, {"sensor_decoder", "x"}, {"sensor_details", R"({"src": "a", "sensor": "b/c"})"}},
         "The specified sensor definition file is not a valid JSON file."},
        {"three parts in sensor",
         {{"sensor_definition", definition}, {"sensor_decoder", "x"}, {"sensor_details", R"({"src": "a", "sensor": "b/c/d"})"}},
         "Invalid sensor manufacturer/sensor type value."},
        {"overwrite as text",
         {{"sensor_definition", definition},
          {"sensor_decoder", "x"},
          {"sensor_details", R"({"src": "a", "sensor": "b/c", "overwrite": "true"})"}},
         "Invalid type of Allow Overwrite parameter."},
        {"unknown role",
         {{"sensor_definition", definition}, {"readme", "x"}, {"sensor_details", R"({"src": "a", "sensor": "b/c"})"}},
         "Sensor decoder file is not provided."},
        {"type with a digit first",
         {{"sensor_definition", definition}, {"sensor_decoder", "x"}, {"sensor_details", R"({"src": "a", "sensor": "b/9c"})"}},
         BAD_TYPE},
        {"type of 33 characters",
         {{"sensor_definition", definition},
          {"sensor_decoder", "x"},
          {"sensor_details", R"({"src": "a", "sensor": "b/c12345678901234567890123456789012"})"}},
         BAD_TYPE},
        {"source with a full stop",
         {{"sensor_definition", definition}, {"sensor_decoder", "x"}, {"sensor_details", R"({"src": "a.b", "sensor": "b/c"})"}},
         "Invalid format of the Sensor Source value."},
    };
    for (const Case& c : cases) {
        const ApiReply answer = upload("scada/sensors/definitionsCustom/importdefinition", c.parts);
        EXPECT_EQ(400, answer.envelope["code"].asInt()) << c.label;
        EXPECT_EQ(c.error, answer.envelope["error"].asString()) << c.label;
    }
    // No case reached the tool or left a staged import in /tmp.
    EXPECT_TRUE(toolCalls().empty());
    EXPECT_TRUE(entriesStartingWith("/tmp", "scada-import-").empty());
}

TEST_F(ApiScada, SettingsChecks) {
    struct Case {
        std::string label;
        std::string path;
        std::string body;
        int code;
        std::string error;
    } cases[] = {
        {"no retries", "scada/bacnetOut", R"({"apduRetries": 0, "apduTimeout": 0})", 400,
         "[apduRetries] must be a positive integer."},
        {"no timeout", "scada/bacnetOut", R"({"apduTimeout": 0})", 400, "[apduTimeout] must be at least 1 second."},
        {"negative ttl", "scada/sensors", R"({"defaultTtl": -1})", 400, "[defaultTtl] must be an unsigned integer"},
        {"link off, identity empty", "scada/bacnetOut", R"({"objectIdentifier": 0, "objectName": ""})", 200, ""},
        {"link on, object 0", "scada/bacnetOut", R"({"datalink": {"ip": {"enabled": true}}})", 400,
         "[objectIdentifier] is not valid. This field can be set to a value between 1 and 4194302"},
        {"link on, object too high", "scada/bacnetOut",
         R"({"objectIdentifier": 4194303, "datalink": {"ip": {"enabled": true}}})", 400,
         "[objectIdentifier] is not valid. This field can be set to a value between 1 and 4194302"},
        {"link on, no vendor", "scada/bacnetOut",
         R"({"objectIdentifier": 4194302, "datalink": {"ip": {"enabled": true}}})", 400,
         "[vendorIdentifier] is not valid."},
        {"link on, no object name", "scada/bacnetOut",
         R"({"objectIdentifier": 4194302, "vendorIdentifier": 7, "datalink": {"ip": {"enabled": true}}})", 400,
         "[objectName] must not be empty."},
        {"link on, no vendor name", "scada/bacnetOut",
         R"({"objectIdentifier": 4194302, "vendorIdentifier": 7, "objectName": "gw",
             "datalink": {"ip": {"enabled": true}}})",
         400, "[vendorName] must not be empty."},
        {"link on, complete", "scada/bacnetOut",
         R"({"objectIdentifier": 4194302, "vendorIdentifier": 7, "objectName": "gw", "vendorName": "NRV",
             "datalink": {"ip": {"enabled": true}}})",
         200, ""},
    };
    // Errors are matched as substrings, so a longer server message still passes.
    for (const Case& c : cases) {
        const Json::Value answer = envelope("PUT", c.path, parseOrNull(c.body));
        EXPECT_EQ(c.code, answer["code"].asInt()) << c.label << ": " << answer;
        if (c.code != 200) {
            EXPECT_NE(std::string::npos, answer["error"].asString().find(c.error)) << c.label << ": " << answer;
        }
    }
    // The last, complete case left the IP datalink enabled.
    EXPECT_TRUE(envelope("GET", "scada/bacnetOut/datalink/ip/enabled")["result"].asBool());
    EXPECT_TRUE(toolCalls().empty());
}

// The finish marker makes the apply script report back by itself, so each save-and-apply completes
// without a local request.
TEST_F(ApiScada, NextSaveApplyRestartsTheServicesOfAMapChangeOnce) {
    writeBoardFile("/calls/apply_changes.finish", "");
    // Clearing a map leaves the settings unchanged yet marks the configuration modified.
    EXPECT_EQ(200, envelope("POST", "scada/sensors/clearmap", Json::Value(Json::objectValue))["code"].asInt());
    EXPECT_TRUE(isConfigurationModified());

    EXPECT_EQ(200, envelope("POST", "command/save_apply")["code"].asInt());
    // The first save-and-apply passes the map's three services in sorted order, then "finished".
    ASSERT_TRUE(waitForApplyCalls("[scada-bacnet-out,scada-purge-unused-keys,sensorweave]\nfinished\n"))
        << recordedCalls("apply_changes");
    // A second save-and-apply with nothing changed passes an empty list, so the map's services are
    // restarted only once.
    EXPECT_EQ(200, envelope("POST", "command/save_apply")["code"].asInt());
    EXPECT_TRUE(waitForApplyCalls("[scada-bacnet-out,scada-purge-unused-keys,sensorweave]\nfinished\n[]\nfinished\n"))
        << recordedCalls("apply_changes");
}

}  // namespace ApiScadaCases
}  // namespace
