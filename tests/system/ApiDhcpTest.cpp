// The DHCP servers through lighttpd and the real apiserver, logged in as the
// administrator: the leases read from dnsmasq's lease files, the release of
// one lease through the release tool's stand-in, and the refusals a web
// page meets.
#include <json/json.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiDhcpCases {

using namespace NRV::Testing;

using TestJson::compact;

const char* const DHCP = R"({"dhcps": [{"interface": "br0", "enabled": true, "subnetAddress": "192.168.2.0",
    "subnetMask": "255.255.255.0", "defaultGateway": "192.168.2.1", "domain": "", "leaseTime": 1,
    "maxLeases": 256, "rangeStart": "192.168.2.100", "rangeEnd": "192.168.2.250", "fixedAddresses": [],
    "options": []}], "dhcp6s": [], "__v": 2})";

class ApiDhcp : public LoggedInApi {
protected:
    // Clearing /calls drops recorded calls and exit files from earlier tests, so the dhcp_release
    // record holds only this test's release and the tool starts from its default exit.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        removeBoardPath("/calls");
        // The stored configuration as the default layer makes it, with this
        // test's DHCP servers.
        std::string defaults;
        // ASSERT_TRUE returns from prepareRoot when the defaults file can't be read, and db.json
        // is then left as the base root wrote it.
        ASSERT_TRUE(NRV::System::readFile(sourceFile("apiserver/defaults/db_default.json"), defaults));
        Json::Value stored = TestJson::parseJson(readBoardFile("/var/config/db.json"));
        // When the stored db.json does not parse to an object, the defaults file becomes the base,
        // so the dhcp member always goes into a whole configuration.
        if (!stored.isObject()) stored = TestJson::parseJson(defaults);
        // The whole dhcp member is replaced, so servers from the root's own configuration are
        // gone.
        stored["dhcp"] = TestJson::parseJson(DHCP);
        writeBoardFile("/var/config/db.json", compact(stored), 0600);
    }

    // One request with the code and error text its envelope must carry; a missing error member
    // reads as "", so "" matches a success.
    struct Step {
        const char* method;
        const char* path;
        std::string body;
        int code;
        std::string error;  // "" on success
    };
    // Steps run in order and each sees what the earlier ones stored. EXPECT lets later steps run
    // after a mismatch, and SCOPED_TRACE labels each failure with its method, path and body.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.method) + " " + step.path + " " + step.body);
            const ApiReply answer = send(step.method, step.path, step.body);
            EXPECT_EQ(step.code, answer.envelope["code"].asInt()) << answer.reply.body;
            EXPECT_EQ(step.error, answer.envelope["error"].asString());
        }
    }
};

TEST_F(ApiDhcp, AnswersLeasesAndReleasesOne) {
    // Without the root's sample lease file first.
    removeBoardPath("/var/config/dnsmasq_dhcp_br0.leases");
    // With no lease file, dhcp/leases answers 404, while dhcp still answers with an empty lease
    // list.
    EXPECT_EQ(404, send("GET", "dhcp/leases").envelope["code"].asInt());
    EXPECT_EQ("Dhcp [dhcp/leases] data not found", send("GET", "dhcp/leases").envelope["error"].asString());
    EXPECT_EQ("[]", compact(send("GET", "dhcp").envelope["result"]["dhcps"][0]["leases"]));

    // The laptop lease ends an hour from now. The printer's end time 0 reads as "infinite", and
    // its client id "*" is not part of the reported lease.
    const long long end = static_cast<long long>(std::time(nullptr)) + 3600;
    writeBoardFile("/var/config/dnsmasq_dhcp_br0.leases",
                   std::to_string(end) + " 00:11:22:33:44:55 192.168.2.100 laptop 01:00:11:22:33:44:55\n"
                                         "0 00:aa:bb:cc:dd:ee 192.168.2.101 printer *\n");
    const Json::Value result = send("GET", "dhcp").envelope["result"];
    const Json::Value& leases = result["dhcps"][0]["leases"];
    ASSERT_EQ(2u, leases.size()) << compact(result);
    EXPECT_EQ("laptop", leases[0]["hostName"].asString());
    // Expiration is counted in remaining seconds, e.g. about 3599 one second after writing, so the
    // bounds allow for time passing.
    EXPECT_GT(leases[0]["expiration"].asInt(), 0);
    EXPECT_LE(leases[0]["expiration"].asInt(), 3600);
    EXPECT_EQ(R"({"expiration":"infinite","hostName":"printer","ip":"192.168.2.101","mac":"00:aa:bb:cc:dd:ee"})",
              compact(leases[1]));
    EXPECT_EQ(2, result["__v"].asInt());
    EXPECT_EQ("[]", compact(result["dhcp6s"]));
    EXPECT_EQ(2u, send("GET", "dhcp/leases").envelope["result"].size());

    const std::string lease = "dhcp/dhcps/0/leases/192.168.2.100/";
    // The dash-separated MAC is refused with 400 before the tool runs, so only the colon form
    // shows up in the record below.
    run({
        {"DELETE", (lease + "00-11-22-33-44-55").c_str(), "", 400,
         "Dhcp [" + lease + "00-11-22-33-44-55] MAC address is not valid"},
        {"DELETE", (lease + "00:11:22:33:44:55").c_str(), "", 200, ""},
    });
    // The tool receives the interface, the address and the MAC, in that order.
    EXPECT_EQ("br0 192.168.2.100 00:11:22:33:44:55\n", recordedCalls("dhcp_release"));
    // When the tool exits 1, the same release is answered with 404 "data not found".
    writeBoardFile("/calls/dhcp_release.exit", "1\n");
    run({{"DELETE", (lease + "00:11:22:33:44:55").c_str(), "", 404,
          "Dhcp [" + lease + "00:11:22:33:44:55] data not found"}});
    // Releasing changes no setting.
    Json::Value servers = send("GET", "dhcp").envelope["result"]["dhcps"];
    // Leases are taken out so that only the settings are compared.
    for (Json::Value& server : servers) server.removeMember("leases");
    EXPECT_EQ(compact(TestJson::parseJson(DHCP)["dhcps"]), compact(servers));
}

TEST_F(ApiDhcp, RefusesBadPathsAndSettingsAndKeepsTheStoredOnes) {
    const std::string server = R"({"interface": "br0", "enabled": true, "subnetAddress": "192.168.2.0",
        "subnetMask": "255.255.255.0", "defaultGateway": "192.168.2.1", "leaseTime": 1,
        "rangeStart": "192.168.2.100", "rangeEnd": "192.168.3.50", "fixedAddresses": [], "options": []})";
    const std::string fixed = R"({"mac": "00:11:22:33:44:55", "ip": "192.168.2.20"})";
    // Order matters: the second POST of the same fixed address is refused as a duplicate. Index 1
    // does not exist because only one fixed address was stored.
    run({
        {"PUT", "dhcp", server, 404, "path not found"},
        {"PUT", "dhcp/dhcps/abc", server, 404, "incorrect index"},
        {"PUT", "dhcp/dhcps/1", server, 404, "incorrect index"},
        {"PUT", "dhcp/dhcps/0", "[1]", 400, "Dhcp [dhcp/dhcps/0] data must be a JSON object"},
        {"PUT", "dhcp/dhcps/0", server, 400, "bad address lease range"},
        {"POST", "dhcp/dhcps/0/fixedAddresses", fixed, 200, ""},
        {"POST", "dhcp/dhcps/0/fixedAddresses", fixed, 404, "incorrect data"},
        {"POST", "dhcp/dhcps/0/fixedAddresses", R"({"mac": "00-11-22-33-44-56", "ip": "192.168.2.21"})", 404,
         "incorrect data"},
        {"DELETE", "dhcp/routers/0", "", 404, "path not found"},
        {"DELETE", "dhcp/dhcps/0/fixedAddresses/1", "", 404, "incorrect data"},
    });
    // Every refused request left the stored rangeEnd at .250, and the only fixed address is the
    // one that was accepted.
    const Json::Value servers = send("GET", "dhcp").envelope["result"]["dhcps"];
    ASSERT_EQ(1u, servers.size());
    EXPECT_EQ("192.168.2.250", servers[0]["rangeEnd"].asString());
    EXPECT_EQ(compact(TestJson::parseJson("[" + fixed + "]")), compact(servers[0]["fixedAddresses"]));
}

}  // namespace ApiDhcpCases
}  // namespace
