// The cellular link settings: their checks in order with the range
// boundaries, the element helpers, the defaults by radio and device, the
// legacy files the link scripts read, and the migration log that must not
// show the credentials.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "RadioStandIns.h"
#include "TestRoot.h"
#include "controllers/radio/Ppp.h"
#include "controllers/radio/PppController.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::Ppp;
using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// Reads a file of the source tree relative to NRV_SOURCE_DIR, so the tests follow the shipped
// defaults file as it stands.
std::string sourceText(const std::string& relativePath) {
    std::ifstream file(std::string(NRV_SOURCE_DIR) + "/" + relativePath);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The settings the board ships with.
Json::Value shippedPpp() { return parseJson(sourceText("apiserver/defaults/db_default.json"))["ppp"]; }

// Starts from the shipped system record and switches on the cell and cellPpp capabilities. Only
// the mode and the cellWwan ability vary between cases.
Json::Value systemRecord(const std::string& mode, bool cellWwan) {
    Json::Value system = parseJson(sourceText("apiserver/defaults/db_default.json"))["system"];
    system["mode"] = mode;
    system["capabilities"]["cell"] = true;
    system["capabilities"]["cellPpp"] = true;
    system["capabilities"]["cellWwan"] = cellWwan;
    return system;
}

class PppSettings : public ::testing::Test {
protected:
    void SetUp() override {
        writeBoardFile("/etc/db_default.json", sourceText("apiserver/defaults/db_default.json"));
        store(systemRecord("ROUTER", false), shippedPpp());
        // Removing /var/run/config keeps legacy files written by one test from being read by the
        // next.
        NRV::Testing::removeBoardPath("/var/run/config");
        // The board's radio query tool, answering from its fixtures.
        RadioTesting::installStandIn("cellctl", "/usr/bin/cellctl");
        RadioTesting::removeFixture("cellctl");
    }
    void TearDown() override {
        NRV::Testing::removeBoardPath("/usr/bin/cellctl");
        RadioTesting::removeFixture("cellctl");
    }

    // Writes both records as the database file with mode 0600 and reloads it. The ASSERT only
    // returns from this helper, so a failed reload marks the test failed but the caller carries
    // on.
    static void store(const Json::Value& system, const Json::Value& ppp) {
        Json::Value root(Json::objectValue);
        root["system"] = system;
        root["ppp"] = ppp;
        writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        // Without the reload the model would keep reading the previously loaded database.
        ASSERT_TRUE(NRV::GWX::Database::instance().reload());
    }

    // A radio whose queries answer `type` and `model` (each a line); an
    // empty text makes the query fail.
    static void installRadio(const std::string& type, const std::string& model) {
        // Old answers are cleared first so a previous case's type or model cannot linger.
        RadioTesting::removeFixture("cellctl");
        if (!type.empty()) RadioTesting::setFixture("cellctl/type", type + "\n");
        if (!model.empty()) RadioTesting::setFixture("cellctl/model", model + "\n");
    }
};

// Each row changes a copy of the shipped settings. It expects either validity with an empty error
// and code 0, or one exact refusal text with code 400.
TEST_F(PppSettings, ChecksInOrderWithTheRangeBoundaries) {
    using Change = std::function<void(Json::Value&)>;
    // The two hostname messages come run together: both the address check and the domain name
    // check add their text before the value is refused.
    const std::string hostnameRefusal = "[hostname] is not a valid ip address[hostname] is not a valid domain name";
    const std::string wakeUpRefusal = "wake up on call requires [onRing], [onSms], or [onCallerId] to be enabled";
    const std::string filterRefusal = "[mccMncFilter] must contain a 5-6 digit number";
    const struct {
        const char* name;
        Change change;
        std::string refusal;  // "" when valid
    } cases[] = {
        {"shipped", [](Json::Value&) {}, ""},
        {"idle 29", [](Json::Value& s) { s["idleTimeout"] = 29; }, "bad [idleTimeout] property, out of range (30-86400)."},
        {"idle 30", [](Json::Value& s) { s["idleTimeout"] = 30; }, ""},
        {"idle 86400", [](Json::Value& s) { s["idleTimeout"] = 86400; }, ""},
        {"idle 86401", [](Json::Value& s) { s["idleTimeout"] = 86401; },
         "bad [idleTimeout] property, out of range (30-86400)."},
        {"mtu 127", [](Json::Value& s) { s["mtu"] = 127; }, "bad [mtu] property, out of range (128-16384)."},
        {"mtu and mru at the ends", [](Json::Value& s) { s["mtu"] = 128; s["mru"] = 16384; }, ""},
        {"mtu 16385", [](Json::Value& s) { s["mtu"] = 16385; }, "bad [mtu] property, out of range (128-16384)."},
        {"mru 127", [](Json::Value& s) { s["mru"] = 127; }, "bad [mru] property, out of range (128-16384)."},
        {"netreg 9", [](Json::Value& s) { s["netreg"]["timeout"] = 9; },
         "bad [timeout] property, out of range (10-1440)."},
        {"netreg 10 and 1440", [](Json::Value& s) { s["netreg"]["timeout"] = 10; }, ""},
        {"netreg 1440", [](Json::Value& s) { s["netreg"]["timeout"] = 1440; }, ""},
        {"netreg 1441", [](Json::Value& s) { s["netreg"]["timeout"] = 1441; },
         "bad [timeout] property, out of range (10-1440)."},
        {"packet 65507", [](Json::Value& s) { s["keepAlive"]["packetSize"] = 65507; }, ""},
        {"packet 65508", [](Json::Value& s) { s["keepAlive"]["packetSize"] = 65508; },
         "Keep Alive Data ICMP packet size must be in range [0-65507]."},
        {"window 1440", [](Json::Value& s) { s["keepAlive"]["dataRecv"]["window"] = 1440; }, ""},
        {"window 1441 while off",
         [](Json::Value& s) {
             // The window bound applies even with data receive switched off, unlike the carrier
             // filter, which is free while advancedCarrierConfig is off.
             s["keepAlive"]["dataRecv"]["enabled"] = false;
             s["keepAlive"]["dataRecv"]["window"] = 1441;
         },
         "Keep Alive Data Receive Window must be in range [0-1440]."},
        {"host address", [](Json::Value& s) { s["keepAlive"]["hostname"] = "10.1.2.3"; }, ""},
        {"host name", [](Json::Value& s) { s["keepAlive"]["hostname"] = "ping.example.com"; }, ""},
        {"host missing", [](Json::Value& s) { s["keepAlive"].removeMember("hostname"); }, ""},
        {"host invalid", [](Json::Value& s) { s["keepAlive"]["hostname"] = "not a host!"; }, hostnameRefusal},
        {"host number", [](Json::Value& s) { s["keepAlive"]["hostname"] = 5; }, hostnameRefusal},
        {"wake-up without trigger", [](Json::Value& s) { s["wakeUpOnCall"]["enabled"] = true; }, wakeUpRefusal},
        {"wake-up on SMS",
         [](Json::Value& s) {
             s["wakeUpOnCall"]["enabled"] = true;
             s["wakeUpOnCall"]["onSms"] = true;
         },
         ""},
        {"carrier filter free while off", [](Json::Value& s) { s["advancedCarrierConfig"]["mccMncFilter"] = "x"; }, ""},
        {"carrier filter 5 digits",
         [](Json::Value& s) {
             // Once advancedCarrierConfig is enabled the filter must be 5 or 6 digits. The rows
             // below refuse 4 digits, 7 digits and a letter with the same message.
             s["advancedCarrierConfig"]["enabled"] = true;
             s["advancedCarrierConfig"]["mccMncFilter"] = "31026";
         },
         ""},
        {"carrier filter 6 digits",
         [](Json::Value& s) {
             s["advancedCarrierConfig"]["enabled"] = true;
             s["advancedCarrierConfig"]["mccMncFilter"] = "310260";
         },
         ""},
        {"carrier filter 4 digits",
         [](Json::Value& s) {
             s["advancedCarrierConfig"]["enabled"] = true;
             s["advancedCarrierConfig"]["mccMncFilter"] = "3102";
         },
         filterRefusal},
        {"carrier filter 7 digits",
         [](Json::Value& s) {
             s["advancedCarrierConfig"]["enabled"] = true;
             s["advancedCarrierConfig"]["mccMncFilter"] = "3102601";
         },
         filterRefusal},
        {"carrier filter letter",
         [](Json::Value& s) {
             s["advancedCarrierConfig"]["enabled"] = true;
             s["advancedCarrierConfig"]["mccMncFilter"] = "31a26";
         },
         filterRefusal},
        {"ue mode lower case",
         [](Json::Value& s) {
             s["advancedCarrierConfig"]["enabled"] = true;
             s["advancedCarrierConfig"]["mccMncFilter"] = "31026";
             // The UE mode is matched case-sensitively, so "ps_1" is refused though PS_1 is
             // allowed.
             s["advancedCarrierConfig"]["ueModeOfOperation"] = "ps_1";
         },
         "[ueModeOfOperation] must be set to AUTO, CSPS_1, CSPS_2, PS_1, or PS_2"},
        {"second command a number", [](Json::Value& s) { s["modem"]["commands"] = parseJson(R"(["AT", 5])"); },
         "[modem][commands][1] must be a string"},
        {"no SIM PIN, then a bad protocol",
         [](Json::Value& s) {
             // A missing SIM PIN raises no refusal of its own: the only message is the protocol's.
             s["modem"].removeMember("simPin");
             s["protocol"] = "ppp";
         },
         "[protocol] must be set to PPP or WWAN"},
        {"authentication lower case", [](Json::Value& s) { s["authentication"]["type"] = "pap"; },
         "[type] must be set to NONE, PAP, CHAP, PAP-CHAP, or CHAP-PAP"},
        {"context mode missing", [](Json::Value& s) { s["modem"].removeMember("contextIpMode"); },
         "[contextIpMode] must be set to AUTO, IP, IPV4V6, or IPV6"},
        {"long power-on string", [](Json::Value& s) { s["powerOnInitString"] = std::string(251, 'A'); },
         "[powerOnInitString] can be a maximum of 250 characters"},
        // The first failure in check order is the one reported.
        {"wake-up before idle",
         [](Json::Value& s) {
             // An idle timeout of 29 alone would be refused, but the wake-up check comes earlier
             // and its message wins.
             s["idleTimeout"] = 29;
             s["wakeUpOnCall"]["enabled"] = true;
         },
         wakeUpRefusal},
        {"idle before mtu",
         [](Json::Value& s) {
             // Both values are out of range, and the idle timeout is checked before the MTU.
             s["mtu"] = 1;
             s["idleTimeout"] = 1;
         },
         "bad [idleTimeout] property, out of range (30-86400)."},
        {"protocol before keep-alive",
         [](Json::Value& s) {
             // A packet size of 70000 exceeds 65507, but the protocol is checked before the
             // keep-alive block.
             s["keepAlive"]["packetSize"] = 70000;
             s["protocol"] = "LTE";
         },
         "[protocol] must be set to PPP or WWAN"},
    };
    // SCOPED_TRACE attaches the row name to any failure inside the loop body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value settings = shippedPpp();
        c.change(settings);
        // The three getters report the first failure in check order, or a clean state when every
        // check passes.
        Ppp model(settings);
        EXPECT_EQ(c.refusal.empty(), model.isValid());
        EXPECT_EQ(c.refusal, model.getError());
        EXPECT_EQ(c.refusal.empty() ? 0 : 400, model.getErrorCode());
    }
}

// The helpers refuse a bad element without changing the arrays, and a removal by an index past the
// end returns false.
TEST_F(PppSettings, ElementHelpersCheckBeforeTheyAppendAndRemoveByIndex) {
    Ppp model(shippedPpp());
    // The add helpers report a bare message, while validateCallerId prefixes the element's place
    // in the settings.
    EXPECT_FALSE(model.addModemCommand(5));
    EXPECT_EQ("must be a string", model.getError());
    EXPECT_FALSE(model.addCallerId(parseJson(R"({"text": "123", "type": "CALLER"})")));
    EXPECT_EQ("Caller Id text not set", model.getError());
    EXPECT_EQ(400, model.getErrorCode());
    // The index argument only shapes the message, here giving [wakeUpOnCall][callerIds][0].
    EXPECT_FALSE(model.validateCallerId(parseJson(R"({"type": "SMS", "action": ""})"), 0));
    EXPECT_EQ("[wakeUpOnCall][callerIds][0] Caller Id text not set", model.getError());

    EXPECT_TRUE(model.addModemCommand("AT+A"));
    EXPECT_TRUE(model.addModemCommand("AT+B"));
    EXPECT_TRUE(model.addCallerId(parseJson(R"({"text": "1", "type": "RING", "action": "WAKE"})")));
    // The array holds exactly the two added commands in the order added, so the refused number was
    // not appended.
    EXPECT_EQ(parseJson(R"(["AT+A", "AT+B"])"), model["modem"]["commands"]);
    // With two commands, index 2 is past the end. Index 0 removes the first and moves "AT+B" down
    // to index 0.
    EXPECT_FALSE(model.removeModemCommand(2));
    EXPECT_TRUE(model.removeModemCommand(0));
    EXPECT_EQ(parseJson(R"(["AT+B"])"), model["modem"]["commands"]);
    // Removing index 1 of the shipped init strings leaves only "AT&F", the shipped first entry.
    EXPECT_TRUE(model.removeModemInitString(1));
    EXPECT_EQ(parseJson(R"(["AT&F"])"), model["modem"]["initStrings"]);
    // Clearing leaves an empty array instead of removing the member, and a removal from that empty
    // list then fails.
    model.clearCallerIds();
    EXPECT_EQ(Json::Value(Json::arrayValue), model["wakeUpOnCall"]["callerIds"]);
    EXPECT_FALSE(model.removeCallerId(0));
    // After all these edits the settings still pass every check.
    EXPECT_TRUE(model.isValid()) << model.getError();
}

TEST_F(PppSettings, DefaultsFollowTheRadioAndTheDevice) {
    const Json::Value shipped = shippedPpp();
    const struct {
        const char* type;
        const char* model;
        const char* mode;
        bool cellWwan;
        bool diversity;
        std::string dialNumber;
        std::string fwSwitch;
        const char* protocol;
    } cases[] = {
        // Only an LTE radio changes the radio settings.
        {"", "LE910C4-NF", "ROUTER", false, false, "*99***1#", "", "PPP"},
        {"LTE ", "LE910C4-NF", "ROUTER", false, false, "*99***1#", "", "PPP"},
        {"HSPA", "LE910-SV1", "ROUTER", false, false, "*99***1#", "", "PPP"},
        {"LTE", "LE910C4-NF", "ROUTER", false, true, "*99***1#", "att", "PPP"},
        {"LTE", "LE910-SV1", "ROUTER", false, true, "*99***3#", "", "PPP"},
        {"LTE", "LE910-NA1", "ROUTER", false, true, "*99***3#", "", "PPP"},
        {"LTE", "LE866-NRV1", "ROUTER", false, true, "*99***1#", "", "PPP"},
        {"LTE", "EG25-NRV1", "ROUTER", false, true, "*99***1#", "", "PPP"},
        {"LTE", "CB610L", "ROUTER", false, true, "*99***1#", "", "PPP"},
        {"LTE", "ME910-NRV1", "ROUTER", false, false, "*99***1#", "", "PPP"},
        // A model query that fails changes nothing.
        {"LTE", "", "ROUTER", false, false, "*99***1#", "", "PPP"},
        // WWAN by default only in router mode on a device that can.
        {"", "", "ROUTER", true, false, "*99***1#", "", "WWAN"},
        {"", "", "PPP-IP PASSTHROUGH", true, false, "*99***1#", "", "PPP"},
        {"", "", "SERIAL-MODEM PASSTHROUGH", true, false, "*99***1#", "", "PPP"},
    };
    for (const auto& c : cases) {
        // Type, model and mode together tell the rows apart in a failure.
        SCOPED_TRACE(std::string(c.type) + "/" + c.model + "/" + c.mode);
        // Storing the system record before installing the radio makes each row's defaults depend
        // on its own mode and WWAN ability.
        store(systemRecord(c.mode, c.cellWwan), shipped);
        installRadio(c.type, c.model);
        // A Ppp built without settings is used here only for its defaults.
        Ppp model;
        const Json::Value defaults = model.getDefaults();
        EXPECT_EQ(c.diversity, defaults["diversity"].asBool());
        EXPECT_EQ(c.dialNumber, defaults["modem"]["dialNumber"].asString());
        EXPECT_EQ(c.fwSwitch, defaults["modem"]["fwSwitch"].asString());
        EXPECT_EQ(c.protocol, defaults["protocol"].asString());
        // Every default set must also pass validation, so the defaults can be stored as they are.
        EXPECT_TRUE(Ppp(defaults).isValid());
    }
}

// generateLegacyConfigs writes the link scripts' files from the stored settings. Keys it does not
// write survive, while keys it owns are rewritten. Line breaks in values become spaces so each
// value stays on one line. A non-string list entry gives an empty value.
TEST_F(PppSettings, LegacyFilesKeepForeignKeysAndHoldOneLinePerValue) {
    // The old files mix keys the generator does not own (custom, flow) with keys it owns (host,
    // init-string3).
    writeBoardFile("/var/run/config/inet_ppp0_config", "custom=kept\nhost=old\n");
    writeBoardFile("/var/run/config/inet_s0_config", "init-string3=ATZ\nflow=rtscts\n");
    writeBoardFile("/var/run/config/ringid", "RING\n");
    writeBoardFile("/var/run/config/smsid", "old\n");
    Json::Value settings = shippedPpp();
    settings["dialOnDemand"] = true;
    // CR and LF in the hostname would otherwise start a second "host=" key in the file.
    settings["keepAlive"]["hostname"] = "ping\r\nhost=evil";
    settings["wakeUpOnCall"]["ackString"] = "OK\n";
    // The string entry has a CR LF, and the second entry is a number.
    settings["modem"]["initStrings"] = parseJson(R"(["AT\r\nZ", 7])");
    settings["wakeUpOnCall"]["onCallerId"] = true;
    // Only the first caller id has a string text. Of it, only the digits reach the callerid file,
    // while the numeric text and the bare number add nothing.
    settings["wakeUpOnCall"]["callerIds"] =
        parseJson(R"([{"text": "+1 (555)\n", "type": "CALLER", "action": "x"}, {"text": 5, "type": "CALLER"}, 3])");
    // The mode is PPP-IP PASSTHROUGH, and the file written below says dial-on-demand=disable
    // although dialOnDemand is true.
    store(systemRecord("PPP-IP PASSTHROUGH", false), settings);

    ASSERT_TRUE(Ppp().generateLegacyConfigs());
    const std::string ppp0 = readBoardFile("/var/run/config/inet_ppp0_config");
    EXPECT_NE(std::string::npos, ppp0.find("custom=kept\n")) << ppp0;
    // host=old is replaced, and the CR and the LF each became a space.
    EXPECT_NE(std::string::npos, ppp0.find("\nhost=ping  host=evil\n")) << ppp0;
    EXPECT_NE(std::string::npos, ppp0.find("\ndial-on-demand=disable\n")) << ppp0;
    // The serial file is compared whole. Keys are in sorted order, the stale init-string3 is gone,
    // the number entry gave an empty init-string2, and the ack string's newline became a trailing
    // space.
    EXPECT_EQ("baud-rate=115200\ncaller-acknowledge-string=OK \nflow=rtscts\ninit-string1=AT  Z\ninit-string2=\n",
              readBoardFile("/var/run/config/inet_s0_config"));
    // Triggers that are off take their files away.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/run/config/ringid")));
    // The shipped onRing and onSms triggers are off here, so their old files are deleted rather
    // than rewritten.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/run/config/smsid")));
    // onCallerId was switched on, so the callerid file holds one line per usable caller id.
    EXPECT_EQ("1555\n", readBoardFile("/var/run/config/callerid"));
}

// The delta's ppp section is refused because of mtu 1, yet migrate still returns true. The log
// carries the refusal and a dump of the settings, but neither the password nor the SIM PIN.
TEST_F(PppSettings, MigrationLogsTheSettingsWithoutTheirSecrets) {
    Json::Value base(Json::objectValue);
    base["ppp"] = shippedPpp();
    Json::Value delta(Json::objectValue);
    delta["ppp"]["mtu"] = 1;
    delta["ppp"]["authentication"]["password"] = "Carrier-Pass9";
    delta["ppp"]["modem"]["simPin"] = "4711";
    // Collects what is logged while the migration runs.
    LogCapture log;
    NRV::GWX::PppController controller;
    // An invalid layer does not make the migration itself fail.
    EXPECT_TRUE(controller.migrate(base, delta));
    EXPECT_TRUE(log.contains("bad [mtu] property, out of range (128-16384).")) << log.text();
    EXPECT_TRUE(log.contains("DUMP")) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("Carrier-Pass9")) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("4711")) << log.text();
    // The invalid layer leaves the base as it was.
    EXPECT_EQ(shippedPpp(), base["ppp"]);
}

}  // namespace
