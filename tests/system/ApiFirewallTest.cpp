// The "firewall" path through lighttpd and apiserver: its settings, the live
// packet filter as text and as a zip fetched through the web server (also
// with names planted where the listings were once made), and the summary
// with its computed keys and without secrets.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiFirewallCases {

using namespace NRV::Testing;

// What the recorded iptables prints for the filter table; both the status and the archive must
// return it unchanged.
const char* const FILTER_LISTING = "Chain INPUT (policy DROP 0 packets, 0 bytes)\n";
// Printed by the recorded iptables-save, and expected back as the status's save text.
const char* const SAVED_RULES = "*filter\n:INPUT DROP [0:0]\nCOMMIT\n";

// Maps a board path into the test root. access follows links, so a dangling link counts as absent.
bool exists(const std::string& boardPath) { return ::access(NRV::Paths::map(boardPath).c_str(), F_OK) == 0; }

// Fixture whose stored configuration feeds the summary test, with the tool outputs laid out for
// the status and download tests.
class ApiFirewall : public LoggedInApi {
protected:
    // A download answers with a redirect, not an API envelope.
    HttpReply download() {
        HttpRequest request;
        request.url = rig.url("/api/firewall/downloadStatus");
        request.sourceAddress = m_settings.remote;
        request.headers = {"Cookie: token=" + token};
        return httpRequest(request);
    }

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // The stored configuration is edited after the base preparation. PPP-IP PASSTHROUGH is
        // expected to show as pppPassthroughEnabled, both secrets must come back blank in the
        // summary, and nodeRed lan true must show as false there.
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        configuration["system"]["mode"] = "PPP-IP PASSTHROUGH";
        configuration["lan"]["ip"] = "192.168.2.1";
        configuration["smtp"]["password"] = "mail-secret";
        configuration["radius"]["secret"] = "radius-secret";
        configuration["remoteAccess"]["nodeRed"]["lan"] = true;
        // Written back as styled JSON with mode 0600.
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);

        writeBoardFile("/fixtures/iptables/filter.out", FILTER_LISTING);
        // The nat listing prints partial output and exits with 1, so the status must show nat as
        // empty text, not "partial".
        writeBoardFile("/fixtures/iptables/nat.out", "partial");
        writeBoardFile("/fixtures/iptables/nat.exit", "1");
        writeBoardFile("/fixtures/iptables-save.out", SAVED_RULES);
    }
};

TEST_F(ApiFirewall, SettingsAndLiveStatus) {
    // A boolean member refuses a string, and the message names both types.
    EXPECT_EQ("[pptp] value type mismatch [BOOL] to [STRING]", send("PUT", "firewall", R"({"pptp": "on"})").envelope["error"].asString());
    EXPECT_EQ(200, send("PUT", "firewall", R"({"pptp": true})").reply.status);
    EXPECT_TRUE(send("GET", "firewall/pptp").envelope["result"].asBool());
    const ApiReply missing = send("GET", "firewall/nothing");
    EXPECT_EQ(404, missing.reply.status);
    EXPECT_EQ("Firewall [firewall/nothing] data not found", missing.envelope["error"].asString());
    // A path below status is not found.
    EXPECT_EQ(404, send("GET", "firewall/status/x").reply.status);

    // A listing that fails shows as empty text.
    const Json::Value status = send("GET", "firewall/status").envelope["result"];
    EXPECT_EQ(FILTER_LISTING, status["filter"].asString());
    EXPECT_EQ("", status["nat"].asString());
    EXPECT_EQ(SAVED_RULES, status["save"].asString());
    // Two listings, filter then nat, each run with -w 2; iptables-save is recorded separately.
    EXPECT_EQ("-L -v -n --line-numbers -w 2\n-L -v -n -t nat --line-numbers -w 2\n", recordedCalls("iptables"));
}

TEST_F(ApiFirewall, DownloadRedirectsToAnArchiveOfTheListings) {
    const HttpReply offered = download();
    ASSERT_EQ(307, offered.status) << offered.body;
    const std::string published = downloadOf(offered);
    ASSERT_NE("", published) << offered.headers.at("location");
    const std::string name = published.substr(published.rfind('/') + 1);
    // rfind from position 0 tests for a prefix, so the name must start with firewall_ and end with
    // .zip.
    ASSERT_EQ(0u, name.rfind("firewall_", 0)) << name;
    ASSERT_EQ(".zip", name.substr(name.size() - 4));
    // Neither the working folder nor the archive may exist under these names in /tmp.
    EXPECT_FALSE(exists("/tmp/fwlog"));
    EXPECT_FALSE(exists("/tmp/fwlog.zip"));

    const HttpReply fetched = httpGet(rig.url(offered.headers.at("location")));
    ASSERT_EQ(200, fetched.status);
    // The fetched body is unpacked with unzip, whose -Z1 option lists one entry name per line.
    writeBoardFile("/scratch/fetched.zip", fetched.body);
    std::string listing;
    ASSERT_EQ(0, NRV::System::runShell("unzip -Z1 " + NRV::System::shellQuote(NRV::Paths::map("/scratch/fetched.zip")),
                                       listing));
    EXPECT_EQ("iptables-filter.log\niptables-nat.log\niptables-save.log\n", listing);
    // The archive is only there for the redirect; its folder goes with it.
    EXPECT_TRUE(waitFor([&] { return !exists(published.substr(0, published.rfind('/'))); }, 60000));

    // Without a working zip tool nothing is offered and nothing is left.
    writeBoardFile("/usr/bin/zip", "#!/bin/sh\nexit 12\n", 0755);
    const HttpReply failed = download();
    EXPECT_EQ(500, failed.status);
    EXPECT_EQ("Failed to setup firewall status download", parseJsonBody(failed.body)["error"].asString());
    EXPECT_FALSE(exists("/tmp/fwlog"));
}

// Runs the download test once for each kind of planted name.
class ApiFirewallPlants : public ApiFirewall, public ::testing::WithParamInterface<PlantedName::Kind> {};

TEST_P(ApiFirewallPlants, DownloadAvoidsThePlantedNamesAndLeavesNothingInTmp) {
    // The fixed names the listings and their archive once had in /tmp, which
    // anyone could make first.
    const PlantedName plantedFolder("/tmp/fwlog", GetParam());
    const PlantedName plantedArchive("/tmp/fwlog.zip", GetParam());
    // Entries in /tmp before the download; afterwards the folder must hold exactly the same names.
    const std::vector<std::string> before = boardFolderEntries("/tmp");

    const HttpReply offered = download();
    ASSERT_EQ(307, offered.status) << offered.body;
    const std::string published = downloadOf(offered);
    const std::string archive = NRV::System::shellQuote(NRV::Paths::map(published));
    std::string listing;
    EXPECT_EQ(0, NRV::System::runShell("unzip -Z1 " + archive, listing));
    EXPECT_EQ("iptables-filter.log\niptables-nat.log\niptables-save.log\n", listing);
    std::string filter;
    // unzip -p prints one entry's content, which must equal the filter listing byte for byte.
    EXPECT_EQ(0, NRV::System::runShell("unzip -p " + archive + " iptables-filter.log", filter));
    EXPECT_EQ(FILTER_LISTING, filter);
    EXPECT_TRUE(plantedFolder.isUntouched());
    EXPECT_TRUE(plantedArchive.isUntouched());
    EXPECT_EQ(before, boardFolderEntries("/tmp"));

    // A failed archive leaves nothing behind either.
    writeBoardFile("/usr/bin/zip", "#!/bin/sh\nexit 12\n", 0755);
    const HttpReply failed = download();
    EXPECT_EQ(500, failed.status);
    EXPECT_EQ("Failed to setup firewall status download", parseJsonBody(failed.body)["error"].asString());
    EXPECT_TRUE(plantedFolder.isUntouched());
    EXPECT_TRUE(plantedArchive.isUntouched());
    EXPECT_EQ(before, boardFolderEntries("/tmp"));
}

// testNameOf gives each kind its own test name.
INSTANTIATE_TEST_SUITE_P(PlantedKinds, ApiFirewallPlants, ::testing::ValuesIn(PlantedName::everyKind()),
                         PlantedName::testNameOf);

TEST_F(ApiFirewall, SummaryComputesItsKeysAndHidesSecrets) {
    const Json::Value summary = send("GET", "firewall/summary").envelope["result"];
    EXPECT_EQ("192.168.2.1", summary["lanIp"].asString());
    // commissionMode and platform are asserted, but this fixture does not set them.
    EXPECT_FALSE(summary["commissionMode"].asBool());
    EXPECT_EQ("GWX", summary["platform"].asString());
    // Follows from the system mode written in prepareRoot.
    EXPECT_TRUE(summary["pppPassthroughEnabled"].asBool());
    EXPECT_FALSE(summary["serialModemPassthroughEnabled"].asBool());
    EXPECT_FALSE(summary["dockerEnabled"].asBool());
    EXPECT_TRUE(summary["syslog"].isObject());
    EXPECT_TRUE(summary.isMember("ni"));
    for (const char* key : {"dhcpClients", "dhcpServers", "dhcpClients6", "dhcpServers6"}) {
        EXPECT_TRUE(summary[key].isArray()) << key;
    }
    // prepareRoot stored true here, yet the summary must show false.
    EXPECT_FALSE(summary["remoteAccess"]["nodeRed"]["lan"].asBool());
    // Both secrets come back as empty strings.
    EXPECT_EQ("", summary["smtp"]["password"].asString());
    EXPECT_EQ("", summary["radius"]["secret"].asString());
    // The stored settings keep them.
    EXPECT_EQ("mail-secret", send("GET", "smtp/password").envelope["result"].asString());
}

}  // namespace ApiFirewallCases
}  // namespace
