// The WAN link list and the live WAN view as the web pages use them: the
// real apiserver behind lighttpd, a logged-in administrator, the ifconfig
// stand-in and the board's routing table and current-WAN file as fixtures.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiWanCases {

using namespace NRV::Testing;

using TestJson::compact;

// File the live view reads as the name of the current WAN.
const char* const CURRENT_WAN = "/var/run/wan-manager/current_wan";

// Shorthand for parsing expected JSON in the tables below.
Json::Value json(const std::string& text) { return parseJsonBody(text); }

// Builds the expected error envelope and compacts it, so whole answers can be compared as strings
// with the output of answer().
std::string failure(int code, const std::string& text) {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "fail";
    envelope["code"] = code;
    envelope["error"] = text;
    return compact(envelope);
}

// A complete WAN entry where only the interface and the priority vary; every monitor field is
// fixed.
Json::Value link(const std::string& interfaceName, int priority) {
    return json(R"({"interface": ")" + interfaceName + R"(", "priority": )" + std::to_string(priority) +
                R"(, "weight": 1, "switchVirtualIface": false, "monitor": {"mode": "ACTIVE", "checkInterval": 60,
                "active": {"type": "ICMP", "hostname": "1.1.1.1", "icmpCount": 5, "tcpPort": 80}}})");
}

class ApiWan : public LoggedInApi {
protected:
    // Leaves eth0 as the only real interface, set up as a DHCP WAN with IPv6 on, with cellular and
    // Wi-Fi turned off.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        configuration["system"]["capabilities"]["cell"] = false;
        configuration["system"]["capabilities"]["wifi"] = false;
        // eth0 serves as the WAN port, with IPv6 on.
        for (Json::Value& entry : configuration["ni"]["nis"]) {
            if (entry["name"].asString() != "eth0") continue;
            entry["type"] = "WAN";
            entry["bridge"] = "--";
            entry["ipv4"]["mode"] = "DHCP";
            entry["ipv6"]["mode"] = "AUTO";
            entry["ipv6"]["enabled"] = true;
        }
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        // Clears the base root's interfaces so eth0 is the only one the server finds.
        removeBoardPath("/sys/class/net");
        writeBoardFile("/sys/class/net/eth0/flags", "0x1043\n");
        writeBoardFile("/sys/class/net/eth0/ipv4", "addr=192.168.1.20\nmask=255.255.255.0\nbcast=192.168.1.255\n");
        // A header and two eth0 rows. The row whose destination is all zeros is the default route,
        // and its gateway field is what waninfo reports as the gateway.
        writeBoardFile("/proc/net/route",
                       "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                       "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                       "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        writeBoardFile(CURRENT_WAN, "eth0\n");
    }

    // Compacted so it compares directly with failure().
    std::string answer(const std::string& method, const std::string& path, const std::string& body = "") {
        return compact(send(method, path, body).envelope);
    }
    Json::Value result(const std::string& path) { return send("GET", path).envelope["result"]; }
};

TEST_F(ApiWan, TheLinkListIsCheckedWholeAndCannotGrowOrShrink) {
    // Snapshot taken so the refusals below can be shown to leave the list untouched.
    const Json::Value before = result("wanmngr");
    ASSERT_TRUE(before["wans"].isArray()) << compact(before);

    const struct {
        std::vector<Json::Value> wans;
        const char* error;
    } refusals[] = {
        {{link("eth0", 1), link("eth0", 2)}, "a WAN with interface eth0 already exists at index 0"},
        {{link("eth0", 2), link("ppp0", 2)}, "a WAN with priority 2 already exists at index 0"},
        {{link("eth0", 1), link("ppp0", 3)}, "[wans][1] no valid value [priority] property"},
    };
    // Each PUT sends a whole two-entry list, and the checks run across all of its entries.
    for (const auto& c : refusals) {
        Json::Value body(Json::objectValue);
        body["wans"] = Json::Value(Json::arrayValue);
        for (const Json::Value& wan : c.wans) body["wans"].append(wan);
        EXPECT_EQ(failure(400, c.error), answer("PUT", "wanmngr", compact(body)));
    }
    // Both ends are refused, while 9999 is accepted further down.
    for (int interval : {4, 10000}) {
        EXPECT_EQ(failure(400, "[wans][0][monitor] no valid value [checkInterval] property"),
                  answer("PUT", "wanmngr/wans/0/monitor", R"({"checkInterval": )" + std::to_string(interval) + "}"));
    }
    // None of the refused writes changed the stored list.
    EXPECT_EQ(compact(before), compact(result("wanmngr")));

    EXPECT_EQ(200, send("PUT", "wanmngr/wans/0/monitor", R"({"checkInterval": 9999})").envelope["code"].asInt());
    EXPECT_EQ(9999, result("wanmngr/wans/0/monitor/checkInterval").asInt());

    // Adding or removing a list entry is refused, so the list keeps its length.
    EXPECT_EQ(failure(406, "Unsupported operation!"), answer("POST", "wanmngr/wans", compact(link("wlan0", 3))));
    EXPECT_EQ(failure(406, "Unsupported operation!"), answer("DELETE", "wanmngr/wans/0"));
    EXPECT_EQ(failure(404, "WAN [wanmngr/nothing] data not found"), answer("GET", "wanmngr/nothing"));
}

TEST_F(ApiWan, TheLiveViewReadsTheSystemAndIsReadOnly) {
    const Json::Value wans = result("waninfo")["wans"];
    // Three links are listed even though cellular and Wi-Fi are off; only eth0 is available.
    ASSERT_EQ(3u, wans.size()) << compact(wans);
    EXPECT_EQ("eth0", wans[0]["interface"].asString());
    EXPECT_TRUE(wans[0]["available"].asBool());
    EXPECT_TRUE(wans[0]["enabled"].asBool());
    EXPECT_TRUE(wans[0]["current"].asBool());
    EXPECT_EQ("192.168.1.20", wans[0]["ip"].asString());
    EXPECT_EQ("255.255.255.0", wans[0]["subnet"].asString());
    EXPECT_EQ("192.168.1.1", wans[0]["gateway"].asString());
    // No cellular radio on this device: the PPP link is listed, unavailable.
    EXPECT_EQ("ppp0", wans[1]["interface"].asString());
    EXPECT_FALSE(wans[1]["available"].asBool());
    EXPECT_EQ("", wans[1]["ip"].asString());
    // Nor a Wi-Fi client.
    EXPECT_EQ("wlan0", wans[2]["interface"].asString());
    EXPECT_FALSE(wans[2]["available"].asBool());

    // The file holds "eth0" followed by a newline, and the answer drops the newline.
    EXPECT_EQ("eth0", result("waninfo/currentWan6").asString());
    // 40 characters plus a newline come back cut to their first 31.
    writeBoardFile(CURRENT_WAN, std::string(40, 'x') + "\n");
    EXPECT_EQ(std::string(31, 'x'), result("waninfo/currentWan").asString());

    // Any write to the live view is refused with this one text.
    const std::string readOnly = failure(406, "Unsupported operation! Data is read only.");
    EXPECT_EQ(readOnly, answer("PUT", "waninfo/wans/0", R"({"name": "uplink"})"));
    EXPECT_EQ(readOnly, answer("POST", "waninfo/wans", R"({"name": "uplink"})"));
    EXPECT_EQ(readOnly, answer("DELETE", "waninfo/wans/0"));
    // Index 7 is past the three listed links.
    EXPECT_EQ(failure(404, "WAN [waninfo/wans/7] data not found"), answer("GET", "waninfo/wans/7"));
}

}  // namespace ApiWanCases
}  // namespace
