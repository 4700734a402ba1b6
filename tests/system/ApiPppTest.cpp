// The cellular link settings through the web server as a logged-in
// administrator: checks and refusals of PUT, the devices without a cellular
// radio, dial-on-demand in the PPP-IP pass-through mode, the defaults by
// radio and device, and the legacy files that the "save" command writes.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiPppCases {

using namespace NRV::Testing;

// The error text that every verb on "ppp" gets, together with code 401, when the seeded
// capabilities say the device has no cellular radio.
const char* const UNSUPPORTED = "device does not support this feature";

// The device the configuration describes.
struct Device {
    // When false, every request on "ppp" is refused, whatever its verb or body (see
    // ApiPppWithoutCell).
    bool cell = true;
    // cellPpp and cellWwan decide which protocol values PUT accepts and which protocol the
    // defaults give. The default pair allows PPP only, so a PUT of WWAN is refused. wwanOnly()
    // flips both, so PPP is refused, WWAN is accepted and the default protocol becomes WWAN.
    bool cellPpp = true;
    bool cellWwan = false;
    // Stored as system.mode. "PPP-IP PASSTHROUGH" makes dialOnDemand read as off and be saved as
    // off, whatever was PUT.
    std::string mode = "ROUTER";
};

class ApiPpp : public LoggedInApi {
protected:
    // The default argument gives the plain fixture a router with a PPP-capable radio. The
    // subclasses below pass one of the helper devices, because a TEST_F fixture must be
    // default-constructible.
    explicit ApiPpp(const Device& device = Device()) : m_device(device) {}

    // The seeded configuration with the device's capabilities and mode.
    void prepareRoot() override {
        // The base seeds the root first, so db.json exists before it is read back below.
        LoggedInApi::prepareRoot();
        // After a fatal failure in the base, the seeded files may be missing. Returning here
        // avoids parsing an absent configuration.
        if (HasFatalFailure()) return;
        // This is a read-modify-write: only the capability and mode members are replaced, and the
        // rest of the seeded configuration stays as the base wrote it.
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        Json::Value& system = configuration["system"];
        system["capabilities"]["cell"] = m_device.cell;
        system["capabilities"]["cellPpp"] = m_device.cellPpp;
        system["capabilities"]["cellWwan"] = m_device.cellWwan;
        system["mode"] = m_device.mode;
        // Written back with mode 0600.
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        // Removing both legacy files means that a later read can only see what this test's own
        // save wrote.
        removeBoardPath("/var/run/config/inet_ppp0_config");
        removeBoardPath("/var/run/config/inet_s0_config");
    }

    // Keeps only the parsed envelope. Tests that need the raw reply body call send directly.
    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }

    // The radio query tool's answers for `type` and `model` (each a line);
    // an empty text makes the query fail.
    static void installRadio(const std::string& type, const std::string& model) {
        // Both answers are removed first, so an empty argument leaves no answer behind from a
        // previous case and the query for it fails.
        removeBoardPath("/fixtures/cellctl/type");
        removeBoardPath("/fixtures/cellctl/model");
        if (!type.empty()) writeBoardFile("/fixtures/cellctl/type", type + "\n");
        if (!model.empty()) writeBoardFile("/fixtures/cellctl/model", model + "\n");
    }

    // POST command/save is what writes the legacy files under /var/run/config. The ASSERT ends
    // only this helper; the calling test goes on, and its later file reads then fail on their own.
    void saveConfiguration() {
        const Json::Value saved = envelope("POST", "command/save");
        ASSERT_EQ(200, saved["code"].asInt()) << saved.toStyledString();
    }

    // Const and set in the constructor, so it is already fixed when prepareRoot runs.
    const Device m_device;
};

// Each helper starts from the default Device and changes only what distinguishes it.
Device withoutCell() {
    Device device;
    device.cell = false;
    return device;
}

Device wwanOnly() {
    Device device;
    device.cellPpp = false;
    device.cellWwan = true;
    return device;
}

Device passThrough() {
    Device device;
    device.mode = "PPP-IP PASSTHROUGH";
    return device;
}

// One fixture class per device, because TEST_F picks its setup by fixture type.
class ApiPppWithoutCell : public ApiPpp {
protected:
    ApiPppWithoutCell() : ApiPpp(withoutCell()) {}
};

class ApiPppWwanOnly : public ApiPpp {
protected:
    ApiPppWwanOnly() : ApiPpp(wwanOnly()) {}
};

class ApiPppPassThrough : public ApiPpp {
protected:
    ApiPppPassThrough() : ApiPpp(passThrough()) {}
};

// All cases run in order against the same stored configuration, so accepted values accumulate and
// refused ones leave the previous value in place. The pairs probe both ends of each range: for
// example, idleTimeout 29 and 86401 are refused while 30 passes, and netreg timeout 9 and 1441 are
// refused while 1440 passes.
TEST_F(ApiPpp, PutRefusesInCheckOrderAndStoresOnlyWhatPasses) {
    const struct {
        const char* path;
        const char* body;
        int code;
        const char* error;  // "" for success
    } cases[] = {
        {"ppp", R"({"idleTimeout": 29})", 400, "bad [idleTimeout] property, out of range (30-86400)."},
        {"ppp", R"({"idleTimeout": 30})", 200, ""},
        {"ppp", R"({"idleTimeout": 86401})", 400, "bad [idleTimeout] property, out of range (30-86400)."},
        {"ppp", R"({"mtu": 16385})", 400, "bad [mtu] property, out of range (128-16384)."},
        {"ppp", R"({"mtu": 16384, "mru": 128})", 200, ""},
        {"ppp", R"({"mru": 127})", 400, "bad [mru] property, out of range (128-16384)."},
        {"ppp/netreg", R"({"timeout": 9})", 400, "bad [timeout] property, out of range (10-1440)."},
        {"ppp/netreg", R"({"timeout": 1441})", 400, "bad [timeout] property, out of range (10-1440)."},
        {"ppp/netreg", R"({"timeout": 1440})", 200, ""},
        {"ppp/keepAlive", R"({"packetSize": 65508})", 400,
         "Keep Alive Data ICMP packet size must be in range [0-65507]."},
        {"ppp/keepAlive", R"({"packetSize": 65507, "dataRecv": {"window": 1440}})", 200, ""},
        {"ppp/keepAlive", R"({"dataRecv": {"window": 1441}})", 400,
         "Keep Alive Data Receive Window must be in range [0-1440]."},
        {"ppp/keepAlive", R"({"hostname": "not a host!"})", 400,
         "[hostname] is not a valid ip address[hostname] is not a valid domain name"},
        {"ppp/keepAlive", R"({"hostname": "ping.example.com"})", 200, ""},
        {"ppp", R"({"wakeUpOnCall": {"enabled": true}})", 400,
         "wake up on call requires [onRing], [onSms], or [onCallerId] to be enabled"},
        {"ppp", R"({"advancedCarrierConfig": {"enabled": true, "mccMncFilter": "3102"}})", 400,
         "[mccMncFilter] must contain a 5-6 digit number"},
        {"ppp", R"({"modem": {"commands": ["AT", 5]}})", 400, "[modem][commands][1] must be a string"},
        {"ppp", R"({"authentication": {"type": "pap"}})", 400,
         "[type] must be set to NONE, PAP, CHAP, PAP-CHAP, or CHAP-PAP"},
        // The radio cannot run WWAN; the model's own check comes after.
        {"ppp", R"({"protocol": "WWAN"})", 400, "Protocol WWAN not supported by this modem model"},
        {"ppp", R"({"protocol": "ppp"})", 400, "[protocol] must be set to PPP or WWAN"},
        {"ppp", R"({"protocol": "PPP", "mtu": 1400})", 200, ""},
    };
    for (const auto& c : cases) {
        // Each failure message names the path and body of the case that produced it.
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        const Json::Value answer = envelope("PUT", c.path, c.body);
        EXPECT_EQ(c.code, answer["code"].asInt()) << answer.toStyledString();
        // get with a default of "" lets successful answers, which carry no error member, compare
        // equal to "".
        EXPECT_EQ(c.error, answer.get("error", "").asString());
    }
    // One GET at the end shows what survived. idleTimeout is 30, because both out-of-range values
    // were refused. mtu is 1400 from the last case, overwriting the 16384 of the combined mtu/mru
    // case. mru stays 128, because the later 127 was refused.
    const Json::Value stored = envelope("GET", "ppp")["result"];
    EXPECT_EQ(30, stored["idleTimeout"].asInt());
    EXPECT_EQ(1400, stored["mtu"].asInt());
    EXPECT_EQ(128, stored["mru"].asInt());
    EXPECT_EQ(1440, stored["netreg"]["timeout"].asInt());
    EXPECT_EQ(65507, stored["keepAlive"]["packetSize"].asInt());
    EXPECT_EQ(1440, stored["keepAlive"]["dataRecv"]["window"].asInt());
    EXPECT_EQ("ping.example.com", stored["keepAlive"]["hostname"].asString());
    // The wake-up-on-call PUT was refused, because none of its triggers was enabled, so enabled
    // keeps its stored false.
    EXPECT_FALSE(stored["wakeUpOnCall"]["enabled"].asBool());
    // The lower-case "ppp" was refused, and only the upper-case "PPP" of the last case was stored.
    EXPECT_EQ("PPP", stored["protocol"].asString());
}

TEST_F(ApiPppWwanOnly, RefusesTheProtocolTheRadioCannotRun) {
    // On this device PPP is the protocol the radio cannot run, the reverse of the plain fixture.
    EXPECT_EQ("Protocol PPP not supported by this modem model",
              envelope("PUT", "ppp", R"({"protocol": "PPP"})")["error"].asString());
    // WWAN is accepted here and stored.
    EXPECT_EQ(200, envelope("PUT", "ppp", R"({"protocol": "WWAN"})")["code"].asInt());
    // Without a protocol member there is nothing to refuse.
    EXPECT_EQ(200, envelope("PUT", "ppp", R"({"mtu": 1400})")["code"].asInt());
    // The mtu-only PUT left the protocol as stored by the earlier WWAN PUT.
    EXPECT_EQ("WWAN", envelope("GET", "ppp/protocol")["result"].asString());
}

TEST_F(ApiPppWithoutCell, EveryVerbIsRefusedWithoutACellularRadio) {
    // All four verbs are checked, so the refusal is shown to apply before any verb-specific
    // handling.
    for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
        SCOPED_TRACE(method);
        // GET sends no body. The other verbs send an mtu value that the router fixture accepts, so
        // the 401 cannot come from body validation.
        const ApiReply answer = send(method, "ppp", std::string(method) == "GET" ? "" : R"({"mtu": 1400})");
        // On failure, the raw reply body is printed, because the envelope may not have parsed.
        EXPECT_EQ(401, answer.envelope["code"].asInt()) << answer.reply.body;
        EXPECT_EQ(UNSUPPORTED, answer.envelope["error"].asString());
    }
}

TEST_F(ApiPppPassThrough, DialOnDemandReadsAndIsWrittenAsOff) {
    // The PUT itself is accepted with 200, even though pass-through mode then reads the value as
    // off.
    ASSERT_EQ(200, envelope("PUT", "ppp", R"({"dialOnDemand": true})")["code"].asInt());
    EXPECT_FALSE(envelope("GET", "ppp")["result"]["dialOnDemand"].asBool());
    // Read on its own, the member is a JSON boolean false, not null or missing.
    const Json::Value member = envelope("GET", "ppp/dialOnDemand")["result"];
    ASSERT_TRUE(member.isBool());
    EXPECT_FALSE(member.asBool());
    // The forced value appears only at the top level: keepAlive neither carries a dialOnDemand
    // member nor loses its own type.
    const Json::Value keepAlive = envelope("GET", "ppp/keepAlive")["result"];
    EXPECT_EQ("ICMP", keepAlive["type"].asString());
    EXPECT_FALSE(keepAlive.isMember("dialOnDemand"));
    saveConfiguration();
    // The search is bounded by newlines on both sides, so it matches the whole line rather than a
    // prefix of another value. This relies on the line not being the first in the file; in the
    // full file below it comes second.
    EXPECT_NE(std::string::npos, readBoardFile("/var/run/config/inet_ppp0_config").find("\ndial-on-demand=disable\n"));
}

TEST_F(ApiPpp, DialOnDemandFollowsTheStoredValueInRouterMode) {
    ASSERT_EQ(200, envelope("PUT", "ppp", R"({"dialOnDemand": true})")["code"].asInt());
    // In router mode the stored true is reported both in the whole object and in the single
    // member.
    EXPECT_TRUE(envelope("GET", "ppp")["result"]["dialOnDemand"].asBool());
    EXPECT_TRUE(envelope("GET", "ppp/dialOnDemand")["result"].asBool());
    saveConfiguration();
    EXPECT_NE(std::string::npos, readBoardFile("/var/run/config/inet_ppp0_config").find("\ndial-on-demand=enable\n"));
}

// Both the type and the model decide the defaults. For example, LE910C4-NF gives no diversity and
// no fwSwitch with HSPA, but diversity and "att" with LTE. Empty strings write no radio answers,
// so the query fails, and the defaults fall back to no diversity and "*99***1#".
TEST_F(ApiPpp, DefaultsFollowTheRadioTypeAndModel) {
    const struct {
        const char* type;
        const char* model;
        bool diversity;
        const char* dialNumber;
        const char* fwSwitch;
    } cases[] = {
        {"", "", false, "*99***1#", ""},
        {"HSPA", "LE910C4-NF", false, "*99***1#", ""},
        {"LTE", "LE910C4-NF", true, "*99***1#", "att"},
        {"LTE", "LE910-SVG", true, "*99***3#", ""},
        {"LTE", "EG95-NRV1", true, "*99***1#", ""},
        {"LTE", "ME910-NRV9", false, "*99***1#", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.model);
        // Each case replaces both radio answers before asking, so no case sees the previous one's
        // radio.
        installRadio(c.type, c.model);
        // With ?default=true, GET returns the defaults for the current radio instead of the stored
        // values.
        const Json::Value defaults = envelope("GET", "ppp?default=true")["result"];
        EXPECT_EQ(c.diversity, defaults["diversity"].asBool()) << defaults.toStyledString();
        EXPECT_EQ(c.dialNumber, defaults["modem"]["dialNumber"].asString());
        EXPECT_EQ(c.fwSwitch, defaults["modem"]["fwSwitch"].asString());
        // PPP in every case, because the plain device can only run PPP.
        EXPECT_EQ("PPP", defaults["protocol"].asString());
    }
    // Restoring them stores what GET showed.
    installRadio("LTE", "LE910C4-NF");
    // A PUT with ?default=true and an empty object stores the defaults. The fwSwitch "att" read
    // back below is the one that the LTE/LE910C4-NF case showed through GET.
    ASSERT_EQ(200, envelope("PUT", "ppp?default=true", "{}")["code"].asInt());
    EXPECT_EQ("att", envelope("GET", "ppp/modem/fwSwitch")["result"].asString());
}

TEST_F(ApiPppWwanOnly, DefaultProtocolIsWwanInRouterModeOnADeviceThatCan) {
    // With cellWwan true and cellPpp false, the router-mode default protocol is WWAN rather than
    // PPP.
    EXPECT_EQ("WWAN", envelope("GET", "ppp?default=true")["result"]["protocol"].asString());
}

TEST_F(ApiPpp, SaveWritesTheFiveLegacyFiles) {
    const char* const settings = R"({
        "enabled": true, "dialOnDemand": true, "connectTimeout": 45,
        "keepAlive": {"enabled": true, "hostname": "8.8.8.8", "icmpCount": 3, "pingInterval": 300,
                      "type": "ICMP", "tcpPort": 0, "packetSize": 64,
                      "dataRecv": {"enabled": true, "window": 120}, "radioReboot": {"enabled": true}},
        "modem": {"baudRate": 460800, "initStrings": ["ATZ", "AT+CGDCONT=1,\"IP\",\"apn\"", "ATE0"]},
        "wakeUpOnCall": {"enabled": true, "fromLan": true, "onRing": true, "onSms": true, "onCallerId": true,
                         "delay": 30, "ackString": "OK",
                         "callerIds": [{"text": "+1 (555) 010-9999", "type": "CALLER", "action": "WAKE"},
                                       {"text": "+1 (555) 010-9999", "type": "SMS", "action": "WAKE"},
                                       {"text": "0049 30 1234", "type": "RING", "action": "WAKE"},
                                       {"text": "+44 20 7946 0000", "type": "CALLER", "action": "WAKE"}]}})";
    // A single PUT carries keepAlive, modem and wake-up settings, which save then spreads over
    // five files.
    ASSERT_EQ(200, envelope("PUT", "ppp", settings)["code"].asInt());
    saveConfiguration();
    // The ppp0 file holds key=value lines in alphabetical key order. dataRecv's window 120 becomes
    // recv-monitor=120, a tcpPort of 0 is written as an empty tcp-port value, and the protocol is
    // written in lower case.
    EXPECT_EQ("connect-timeout=45\n"
              "dial-on-demand=enable\n"
              "host=8.8.8.8\n"
              "interval=300\n"
              "modem-protocol=ppp\n"
              "no-of-packet=3\n"
              "packet-size=64\n"
              "ping-type=icmp\n"
              "ppp-apps=enable\n"
              "radio-reboot=enable\n"
              "recv-monitor=120\n"
              "tcp-port=\n"
              "wakeup-call=enable\n"
              "wakeup-control=enable\n"
              "wakeup-delay=10\n",
              readBoardFile("/var/run/config/inet_ppp0_config"));
    // Init strings are numbered from 1 in list order, and their inner quotes are kept as given.
    EXPECT_EQ("baud-rate=460800\n"
              "caller-acknowledge-string=OK\n"
              "init-string1=ATZ\n"
              "init-string2=AT+CGDCONT=1,\"IP\",\"apn\"\n"
              "init-string3=ATE0\n",
              readBoardFile("/var/run/config/inet_s0_config"));
    // The ringid file holds "RING" rather than the RING entry's own text.
    EXPECT_EQ("RING\n", readBoardFile("/var/run/config/ringid"));
    // callerid holds the CALLER entries in list order with only their digits kept; the plus sign,
    // spaces, brackets and dashes are dropped. The SMS entry is not included.
    EXPECT_EQ("15550109999\n442079460000\n", readBoardFile("/var/run/config/callerid"));
    // The SMS entry is written with its text exactly as given.
    EXPECT_EQ("+1 (555) 010-9999\n", readBoardFile("/var/run/config/smsid"));

    // A shorter list leaves no numbers of the longer one; a trigger turned
    // off takes its file away.
    ASSERT_EQ(200, envelope("PUT", "ppp",
                            R"({"modem": {"initStrings": ["AT&F"]}, "wakeUpOnCall": {"onRing": false},
                                "keepAlive": {"tcpPort": 8080, "dataRecv": {"enabled": false}}})")["code"]
                       .asInt());
    // The second PUT names only some members. Baud rate, acknowledge string and caller ids keep
    // their stored values, as the checks below show.
    saveConfiguration();
    EXPECT_EQ("baud-rate=460800\ncaller-acknowledge-string=OK\ninit-string1=AT&F\n",
              readBoardFile("/var/run/config/inet_s0_config"));
    // Turning onRing off removes the ringid file instead of emptying it.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/run/config/ringid")));
    const std::string ppp0 = readBoardFile("/var/run/config/inet_ppp0_config");
    // With dataRecv disabled, recv-monitor is written as 0 even though the window stays stored,
    // and the new port 8080 now fills tcp-port.
    EXPECT_NE(std::string::npos, ppp0.find("\nrecv-monitor=0\ntcp-port=8080\n")) << ppp0;
    // callerid is unchanged, because the caller id list was not part of the second PUT.
    EXPECT_EQ("15550109999\n442079460000\n", readBoardFile("/var/run/config/callerid"));
}

}  // namespace ApiPppCases
}  // namespace
