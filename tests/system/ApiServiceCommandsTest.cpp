// The service commands through lighttpd and apiserver: Node-RED probed on
// its loopback port, the PPP script's eval line, the toggle by the root's own
// process list, the modem reset's records, the two reactions to a security
// event (for the device's own programs only) and the custom-apps lock. The
// init scripts and the firewall tool are recording stand-ins.
#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "HttpClient.h"
#include "HttpStandIn.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiServiceCommandsCases {

using namespace NRV::Testing;

const int WAIT_MS = 20000;
// Appended to a filter rule's description on each disabling run; two runs leave it there twice.
const char* const SUFFIX = " disabled by security violation";

// Node-RED's stand-in listener, made before the server that probes it.
struct NodeRedListener {
    // As the first base, this listener is constructed before LoggedInApi, so its port is known
    // when the rig's arguments are built.
    HttpStandIn::Server server;
};

class ApiServiceCommands : protected NodeRedListener, public LoggedInApi {
protected:
    // Calling `server.port()` here is valid only because NodeRedListener precedes LoggedInApi in
    // the base list.
    ApiServiceCommands() : LoggedInApi(withListener(server.port())) {}

    static Settings withListener(int port) {
        Settings settings;
        settings.rig.extraApiArguments = {"-p", "50", "--node-red-port", std::to_string(port), "--modem-reset-wait",
                                          "0"};
        return settings;
    }

    // The stored PPP switch; ApiServiceCommandsPppOn overrides it to run the same preparation with
    // PPP switched on.
    virtual bool pppEnabled() const { return false; }

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // Stops if the base preparation already failed, rather than editing a configuration that
        // may not exist.
        if (HasFatalFailure()) return;
        // The shipped defaults supply complete collections; the lines after this switch on the
        // parts each test acts on.
        const Json::Value shipped = parseJsonBody(readBoardFile("/etc/db_default.json"));
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        for (const char* collection : {"ppp", "wifi", "selfDiagnostic", "customAppsConfig"})
            configuration[collection] = shipped[collection];
        Json::Value& capabilities = configuration["system"]["capabilities"];
        for (const char* capability : {"nodeRed", "cell", "cellPpp", "wifi"}) capabilities[capability] = true;
        configuration["ppp"]["enabled"] = pppEnabled();
        configuration["ppp"]["keepAlive"]["enabled"] = true;
        configuration["wifi"]["client"]["enabled"] = true;
        for (const char* watchdog : {"resourceOveruse", "securityViolation", "flashMemoryViolation"})
            configuration["selfDiagnostic"][watchdog]["enabled"] = true;
        configuration["filters"] = parseJsonBody(R"([{"__v": 2, "name": "ssh", "enabled": true, "chain": "INPUT",
            "target": "ACCEPT", "srcInterface": "WAN", "dstPort": "22", "protocol": "TCP", "description": "SSH in"}])");
        configuration["nat"] = parseJsonBody(R"([{"__v": 2, "name": "web", "target": "DNAT", "enabled": true,
            "protocol": "TCP", "srcInterface": "WAN", "toPort": "80"}])");
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        // The radio reset line starts at "1" so that the reset test can see it driven to "0".
        writeBoardFile("/sys/devices/platform/nrv-io/radio-reset", "1\n");
        // Each tool's call log is cleared so that exact comparisons see only this test's calls.
        for (const char* tool :
             {"ppp", "node-red", "wireless-conf", "firewall", "delayed_reboot", "nrv-io-sysfs", "ps"}) {
            removeBoardPath(std::string("/calls/") + tool + ".log");
        }
        removeBoardPath("/var/log/ppp_trace");
    }

    // A command sent by the device itself over the local socket, unlike `send`, which goes as the
    // logged-in caller over TCP.
    ApiReply local(const std::string& word) {
        return localApiRequest(rig.localSocket(), "POST", "/api/command/" + word);
    }

    Json::Value result(const std::string& path) { return send("GET", path).envelope["result"]; }

    static Json::Value saved() { return parseJsonBody(readBoardFile("/var/config/db.json")); }

    // How many times the configuration was written (the status LED is lit
    // for every write).
    static int saves() {
        // Counts occurrences of the LED line, restarting the search one character past each hit;
        // for example, two configuration writes give 2.
        const std::string calls = recordedCalls("nrv-io-sysfs");
        int count = 0;
        for (std::size_t at = calls.find("store led-status 1"); at != std::string::npos;
             at = calls.find("store led-status 1", at + 1))
            ++count;
        return count;
    }
};

class ApiServiceCommandsPppOn : public ApiServiceCommands {
protected:
    bool pppEnabled() const override { return true; }
};

TEST_F(ApiServiceCommands, NodeRedStatusFollowsItsListener) {
    const ApiReply up = send("POST", "command/node_red_status");
    EXPECT_EQ(200, up.reply.status) << up.reply.body;

    // With the listener's port closed the probe fails and the command answers 500; reopening
    // restores 200.
    server.closePort();
    const ApiReply down = send("POST", "command/node_red_status");
    EXPECT_EQ(500, down.reply.status) << down.reply.body;
    EXPECT_EQ("Node-RED is down.", down.envelope["error"].asString());

    ASSERT_TRUE(server.openPort());
    EXPECT_EQ(200, send("POST", "command/node_red_status").reply.status);

    EXPECT_EQ(200, send("POST", "command/restart_node_red").reply.status);
    EXPECT_TRUE(waitFor([] { return recordedCalls("node-red") == "restart\n"; }, WAIT_MS)) << recordedCalls("node-red");
}

TEST_F(ApiServiceCommands, PppLinesCarryTheStoredSwitchesAndToggleFollowsTheDaemon) {
    // The JSON line the PPP script receives carries the stored switches as prepared: enabled false
    // and keepAlive on.
    const std::string settings = R"({"enabled":false,"keepAlive":{"enabled":true}})";
    EXPECT_EQ(200, send("POST", "command/ppp_start").reply.status);
    ASSERT_TRUE(waitFor([&] { return recordedCalls("ppp") == "start " + settings + "\n"; }, WAIT_MS))
        << recordedCalls("ppp");

    EXPECT_EQ(200, send("POST", "command/ppp_stop").reply.status);
    ASSERT_TRUE(waitFor([&] { return recordedCalls("ppp").find("stop " + settings + "\n") != std::string::npos; },
                        WAIT_MS));

    // No PPP daemon in this root: the toggle starts the link.
    removeBoardPath("/calls/ppp.log");
    // With no pppd running, toggle behaves like start.
    EXPECT_EQ(200, send("POST", "command/ppp_toggle").reply.status);
    ASSERT_TRUE(waitFor([&] { return recordedCalls("ppp") == "start " + settings + "\n"; }, WAIT_MS))
        << recordedCalls("ppp");

    // A daemon named pppd runs: the toggle stops the link.
    const std::string daemon = NRV::Paths::map("/usr/sbin/pppd");
    ASSERT_EQ(0, NRV::System::runShell("mkdir -p " + NRV::System::shellQuote(NRV::Paths::map("/usr/sbin")) +
                                       " && cp /bin/sleep " + NRV::System::shellQuote(daemon)));
    Process pppd("pppd", {daemon, "600"});
    ASSERT_TRUE(waitFor([&] { return NRV::System::runShell("ps -A | grep -q pppd") == 0; }, WAIT_MS));
    removeBoardPath("/calls/ppp.log");
    EXPECT_EQ(200, send("POST", "command/ppp_toggle").reply.status);
    EXPECT_TRUE(waitFor([&] { return recordedCalls("ppp") == "stop " + settings + "\n"; }, WAIT_MS))
        << recordedCalls("ppp");
}

TEST_F(ApiServiceCommands, ModemResetTracesAndPowerCyclesTheRadio) {
    const ApiReply reset = send("POST", "command/reset_modem");
    EXPECT_EQ(200, reset.reply.status) << reset.reply.body;
    // `regex_match` must match the whole trace, so exactly two timestamped lines and nothing else
    // are allowed.
    EXPECT_EQ("0\n", readBoardFile("/sys/devices/platform/nrv-io/radio-reset"));
    const std::regex trace(
        "\\d{1,2}:\\d{1,2}:\\d{1,2}:   CommmandController:Reset modem called\n"
        "\\d{1,2}:\\d{1,2}:\\d{1,2}:   CommmandController:Modem Hang-up\n");
    const std::string traced = readBoardFile("/var/log/ppp_trace");
    EXPECT_TRUE(std::regex_match(traced, trace)) << traced;
}

TEST_F(ApiServiceCommands, DisableWansActsOnlyForTheDevicesOwnProgramsAndSavesOnlyTheWifi) {
    // A remote caller changes nothing.
    EXPECT_EQ(200, send("POST", "command/disable_wans").reply.status);
    // The remote call answers 200, yet the switch stays on and no write happens.
    EXPECT_TRUE(result("wifi/client/enabled").asBool());
    EXPECT_EQ(0, saves());

    const ApiReply disabled = local("disable_wans");
    EXPECT_EQ(200, disabled.reply.status) << disabled.reply.body;
    EXPECT_FALSE(result("wifi/client/enabled").asBool());
    EXPECT_FALSE(saved()["wifi"]["client"]["enabled"].asBool());
    EXPECT_EQ(1, saves());
    EXPECT_TRUE(waitFor([] { return recordedCalls("wireless-conf") == "restart\n"; }, WAIT_MS))
        << recordedCalls("wireless-conf");
    // PPP is stored off in this fixture, so disabling the WANs leaves the PPP script alone.
    EXPECT_EQ("", recordedCalls("ppp"));
}

TEST_F(ApiServiceCommandsPppOn, DisableWansStopsAndSavesBothLinks) {
    ASSERT_EQ(200, local("disable_wans").reply.status);
    EXPECT_FALSE(saved()["ppp"]["enabled"].asBool());
    EXPECT_FALSE(saved()["wifi"]["client"]["enabled"].asBool());
    // Two writes, one per link, and the PPP script gets a bare "stop" without the settings line.
    EXPECT_EQ(2, saves());
    EXPECT_TRUE(waitFor([] { return recordedCalls("ppp") == "stop\n"; }, WAIT_MS)) << recordedCalls("ppp");
}

TEST_F(ApiServiceCommands, DisableUserFirewallRulesMarksEveryRuleEachTime) {
    EXPECT_EQ(200, send("POST", "command/disable_user_firewall_rules").reply.status);
    // As with the WAN command, a remote caller leaves the rules enabled.
    EXPECT_TRUE(result("filters")[0]["enabled"].asBool());

    for (int run = 1; run <= 2; ++run) {
        const ApiReply answer = local("disable_user_firewall_rules");
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    }
    const Json::Value stored = saved();
    EXPECT_FALSE(stored["filters"][0]["enabled"].asBool());
    EXPECT_FALSE(stored["nat"][0]["enabled"].asBool());
    // The NAT rules keep no description of their own.
    EXPECT_EQ(std::string("SSH in") + SUFFIX + SUFFIX, stored["filters"][0]["description"].asString());
    // One firewall re-initialisation per local run.
    EXPECT_TRUE(waitFor([] { return recordedCalls("firewall") == "--init\n--init\n"; }, WAIT_MS))
        << recordedCalls("firewall");
}

TEST_F(ApiServiceCommands, CustomAppsAllowTurnsTheWatchdogsOffOnceAndReboots) {
    const ApiReply allowed = send("POST", "command/custom_apps_allow?enable=true");
    ASSERT_EQ(200, allowed.reply.status) << allowed.reply.body;
    const Json::Value stored = saved();
    // Allowing custom apps sets both flags, switches off every watchdog in the same save, and asks
    // for a reboot with "3".
    EXPECT_TRUE(stored["customAppsConfig"]["allowed"].asBool());
    EXPECT_TRUE(stored["customAppsConfig"]["enabled"].asBool());
    for (const char* watchdog : {"resourceOveruse", "securityViolation", "flashMemoryViolation"})
        EXPECT_FALSE(stored["selfDiagnostic"][watchdog]["enabled"].asBool()) << watchdog;
    EXPECT_TRUE(waitFor([] { return recordedCalls("delayed_reboot") == "3\n"; }, WAIT_MS));

    const ApiReply again = send("POST", "command/custom_apps_allow");
    // A second request is refused with 400 and does not call the reboot tool again.
    EXPECT_EQ(400, again.reply.status);
    EXPECT_EQ("Custom applications are already allowed.", again.envelope["error"].asString());
    EXPECT_EQ("3\n", recordedCalls("delayed_reboot"));
}

}  // namespace ApiServiceCommandsCases
}  // namespace
