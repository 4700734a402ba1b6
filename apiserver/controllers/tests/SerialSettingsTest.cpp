// The serial port settings: the electrical standards each board allows, the
// pass-through line checks, and the serial-to-IP service's files for the
// pipe choices that are easy to get wrong (a disabled Bluetooth pipe, a
// half-given secondary server, a non-TLS secure protocol, no pipe at all).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nrv/Paths.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/radio/Serial.h"
#include "controllers/radio/SerialModemPassthrough.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::Serial;
using NRV::GWX::SerialModemPassthrough;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// Returns the whole file under the source tree as text.
std::string sourceText(const std::string& relativePath) {
    std::ifstream file(std::string(NRV_SOURCE_DIR) + "/" + relativePath);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Parsed anew on each call, so each caller edits its own copy of the shipped defaults.
Json::Value shipped() { return parseJson(sourceText("apiserver/defaults/db_default.json")); }

class SerialSettings : public ::testing::Test {
protected:
    // The shipped defaults go onto the board, and each service file is seeded with a "stale=kept"
    // line that would show up in the comparisons if a file were appended to instead of rewritten.
    void SetUp() override {
        writeBoardFile("/etc/db_default.json", sourceText("apiserver/defaults/db_default.json"));
        // Files left from before: each is written anew, never added to.
        NRV::Testing::removeBoardPath("/var/run/config");
        for (const char* name : {"inet_s2_config", "client_config", "server_config"})
            writeBoardFile(std::string("/var/run/config/") + name, "stale=kept\nstatus=enable\n");
    }

    // The stored configuration: the shipped one with the given changes.
    static void store(bool rs232, bool rs485, const Json::Value& changes = Json::Value(Json::objectValue)) {
        // Starts from the shipped defaults and sets only the two capability flags the tests vary.
        Json::Value root = shipped();
        root["system"]["capabilities"]["rs232"] = rs232;
        root["system"]["capabilities"]["rs485"] = rs485;
        // Named collections are replaced whole, not merged.
        for (const std::string& name : changes.getMemberNames()) root[name] = changes[name];
        writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        // The reload is what makes the models below see the new file; an ASSERT failure here
        // leaves only this helper, not the test.
        ASSERT_TRUE(NRV::GWX::Database::instance().reload());
    }
};

// With both standards the type must match a listed name exactly ("rs-485" fails) and RS-422 also
// passes; with only RS-232, RS-485-HALF is refused; with no RS-232 capability any string, even an
// empty one, passes. A non-string type fails on its type alone, and a valid case has code 0.
TEST_F(SerialSettings, TheBoardDecidesWhichElectricalStandardsPass) {
    const std::string both = "Only RS-232, RS-485 and RS-485 half-duplex are supported by this model.";
    const std::string rs232Only = "Only RS-232 is supported by this model.";
    const struct {
        bool rs232;
        bool rs485;
        Json::Value type;
        std::string refusal;  // "" when valid
    } cases[] = {
        {true, true, "RS-232", ""},
        {true, true, "RS-422", ""},  // allowed although the refusal does not name it
        {true, true, "RS-485", ""},
        {true, true, "RS-485-HALF", ""},
        {true, true, "rs-485", both},
        {true, false, "RS-232", ""},
        {true, false, "RS-485-HALF", rs232Only},
        {false, true, "anything at all", ""},
        {false, false, "", ""},
        {true, true, 485, "[type] must be a string"},
    };
    for (const auto& c : cases) {
        // Tags each failure with the two capability flags, such as "10", and the type.
        SCOPED_TRACE(std::to_string(c.rs232) + std::to_string(c.rs485) + " " + compactJson(c.type));
        // Stored per case because the accepted standards follow the board capabilities in the
        // stored configuration.
        store(c.rs232, c.rs485);
        Json::Value settings = shipped()["serial"];
        settings["type"] = c.type;
        Serial model(settings);
        EXPECT_EQ(c.refusal.empty(), model.isValid());
        EXPECT_EQ(c.refusal, model.getError());
        EXPECT_EQ(c.refusal.empty() ? 0 : 400, model.getErrorCode());
    }
}

// Only the first failing member is reported: a baudRate of -1 hides the bad stopBits, a bad type
// is reported before stopBits, and parity before baudRate in the pass-through. The last case shows
// the pass-through accepts any parity and flowControl text.
TEST_F(SerialSettings, LineSettingsAreCheckedInOrder) {
    store(true, true);
    const struct {
        const char* collection;
        const char* changes;
        const char* refusal;
    } cases[] = {
        {"serial", R"({"baudRate": -1, "stopBits": "1"})", "[baudRate] must be an unsigned integer"},
        {"serial", R"({"type": "RS-999", "stopBits": "1"})",
         "Only RS-232, RS-485 and RS-485 half-duplex are supported by this model."},
        {"serial", R"({"stopBits": "1"})", "[stopBits] must be an unsigned integer"},
        {"serial", R"({"rs4xxTermination": 1})", "[rs4xxTermination] must be a boolean"},
        {"serialModemPassthrough", R"({"parity": 0, "baudRate": -1})", "[parity] must be a string"},
        {"serialModemPassthrough", R"({"flowControl": "NONE", "stopBits": 1.5})",
         "[stopBits] must be an unsigned integer"},
        {"serialModemPassthrough", R"({"parity": "whatever", "flowControl": "whatever"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.collection) + " " + c.changes);
        Json::Value settings = shipped()[c.collection];
        const Json::Value changes = parseJson(c.changes);
        for (const std::string& name : changes.getMemberNames()) settings[name] = changes[name];
        if (std::string(c.collection) == "serial") {
            Serial model(settings);
            EXPECT_EQ(std::string(c.refusal).empty(), model.isValid());
            EXPECT_EQ(c.refusal, model.getError());
        } else {
            SerialModemPassthrough model(settings);
            EXPECT_EQ(std::string(c.refusal).empty(), model.isValid());
            EXPECT_EQ(c.refusal, model.getError());
        }
    }
}

TEST_F(SerialSettings, TheServiceFilesFollowThePipeChoice) {
    const std::string line = "baud-rate=9600\ndatabits=7\nflow-control=RTS-CTS\nnet-wr-timeout=%T\nparity=Even\n"
                             "ser-rd-buf-size=%B\nstop-bits=2\ntimeout=1\ntype=rs232\n";
    // Fills the %T and %B placeholders of the serial line file with the pipe's buffer timeout and
    // read buffer size; each placeholder occurs once.
    const auto lineFile = [&line](const std::string& timeout, const std::string& buffer) {
        std::string text = line;
        text.replace(text.find("%T"), 2, timeout);
        text.replace(text.find("%B"), 2, buffer);
        return text;
    };
    const std::string disabled = "status=disable\n";
    const char* const serialClient = R"({"name": "SERIAL2IP", "enabled": true, "mode": "CLIENT", "protocol": "UDP",
        "ip": "192.0.2.7", "port": 4000, "secondaryIp": "192.0.2.8", "activation": "ALWAYS-ON",
        "termination": "SEQUENCE", "sequence": "+++", "timeoutSeconds": 60, "serialReadBufSize": 512,
        "bufferTimeoutMs": 20})";
    const struct {
        const char* name;
        std::string pipes;
        const char* tlsType;
        std::string line, client, server;
    } cases[] = {
        {"no pipe at all", "[]", "openssl", lineFile("", ""), disabled, disabled},
        {"a disabled Bluetooth pipe leaves the serial pipe; half a secondary server is none; no TLS but openssl's",
         std::string("[") + serialClient + R"(, {"name": "BLUETOOTH2IP", "enabled": false, "mode": "SERVER",
            "serialReadBufSize": 64, "bufferTimeoutMs": 5}])",
         "gnutls", lineFile("20", "512"),
         "client_type=UDP\nconn_start_sequences=ALWAYS-ON\nconn_terminate_by=escape_seq\nescape_sequences=+++\n"
         "pri-server-addr=192.0.2.7\npri-server-port=4000\nsec-server-addr=\nsec-server-port=0\nstatus=enable\n",
         disabled},
    };
    // With no pipe, both placeholders stay empty and the client and server files hold only
    // "status=disable". In the second case the disabled Bluetooth pipe does not displace the
    // serial pipe's 20 and 512, and a secondary IP with no secondary port gives an empty address
    // and port 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value changes(Json::objectValue);
        changes["ipPipes"] = parseJson(c.pipes);
        changes["serial"] = parseJson(R"({"type": "RS-232", "baudRate": 9600, "dataBits": 7, "parity": "even",
            "stopBits": 2, "flowControl": "none", "modbus": false, "rs4xxTermination": false})");
        Json::Value protocols = shipped()["secureProtocols"];
        // Every secure protocol gets the case's type, so "gnutls" leaves no openssl entry.
        for (Json::Value& protocol : protocols) protocol["type"] = c.tlsType;
        changes["secureProtocols"] = protocols;
        store(true, true, changes);
        // A default-built Serial writes the files from the stored configuration just reloaded.
        ASSERT_TRUE(Serial().generateLegacyConfigs());
        // Whole-file comparisons, so any "stale=kept" line left from SetUp fails the case.
        EXPECT_EQ(c.line, readBoardFile("/var/run/config/inet_s2_config"));
        EXPECT_EQ(c.client, readBoardFile("/var/run/config/client_config"));
        EXPECT_EQ(c.server, readBoardFile("/var/run/config/server_config"));
    }
}

}  // namespace
