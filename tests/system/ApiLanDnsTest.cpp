// The LAN, DNS and dynamic-DNS settings as the web pages use them: the real
// apiserver behind lighttpd and a logged-in administrator.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiLanDnsCases {

using namespace NRV::Testing;

using TestJson::compact;

// The envelope is built as JSON and compacted, so it compares as text with answer().
std::string failure(int code, const std::string& text) {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "fail";
    envelope["code"] = code;
    envelope["error"] = text;
    return compact(envelope);
}

class ApiLanDns : public LoggedInApi {
protected:
    // Answers the whole envelope as compact text, so expected and actual compare as strings.
    std::string answer(const std::string& method, const std::string& path, const std::string& body = "") {
        return compact(send(method, path, body).envelope);
    }
    // Does not check the code; a missing result comes back as null.
    Json::Value result(const std::string& path) { return send("GET", path).envelope["result"]; }
    // True while there are changes not yet saved.
    bool unsaved() { return result("system/dbDirty").asBool(); }
    // ASSERT inside a helper returns only from the helper, so the calling test goes on even if the
    // save fails.
    void save() { ASSERT_EQ(200, send("POST", "command/save").envelope["code"].asInt()); }
};

const std::string OK = compact(parseJsonBody(R"({"status": "success", "code": 200})"));

// Refused: lower-case "ipv4", a three-part gateway, an unknown mtu member and a non-object body.
// The compare on the next lines then shows that none of them changed lan.
TEST_F(ApiLanDns, LanEditsAreCheckedAndTheIpv6PartLeavesNothingUnsaved) {
    const Json::Value before = result("lan");
    ASSERT_TRUE(before.isObject());
    EXPECT_EQ(failure(400, "[ipMode] must be set to IPv4, IPv6, IPv4 and IPv6"),
              answer("PUT", "lan", R"({"ipMode": "ipv4"})"));
    EXPECT_EQ(failure(400, "[gateway] is not a valid ip address"), answer("PUT", "lan", R"({"gateway": "192.168.1"})"));
    EXPECT_EQ(failure(400, "[mtu] property is not set"), answer("PUT", "lan", R"({"mtu": 1500})"));
    EXPECT_EQ(failure(400, "LAN settings must be a JSON object"), answer("PUT", "lan", R"(["ipMode"])"));
    EXPECT_EQ(compact(before), compact(result("lan")));

    save();
    ASSERT_FALSE(unsaved());
    // The edit is a copy of the whole lan object, so it carries every member, the IPv6 ones
    // included.
    Json::Value change = before;
    change["ip"] = "192.168.3.1";
    ASSERT_EQ(OK, answer("PUT", "lan", compact(change)));
    EXPECT_FALSE(unsaved()) << "an edit carrying the IPv6 part leaves no unsaved change";
    EXPECT_EQ("192.168.3.1", result("lan/ip").asString());
    // Changing ipMode alone does mark the configuration unsaved.
    ASSERT_EQ(OK, answer("PUT", "lan", R"({"ipMode": "IPv4 and IPv6"})"));
    EXPECT_TRUE(unsaved());
}

TEST_F(ApiLanDns, DnsServersMustBeAddresses) {
    EXPECT_EQ(failure(400, "[primary] is not a valid ip address"), answer("PUT", "dns", R"({"primary": "8.8.8"})"));
    // An empty secondary is taken alongside a valid primary.
    EXPECT_EQ(OK, answer("PUT", "dns", R"({"primary": "9.9.9.9", "secondary": ""})"));
    EXPECT_EQ("9.9.9.9", result("dns/primary").asString());
    // The servers' options come from the default layer as they are.
    EXPECT_TRUE(result("dns/options").isObject());
}

class ApiDdnsPassthrough : public ApiLanDns {
protected:
    // The stored system mode is set to passthrough before the server starts, so every ddns read
    // below sees it.
    void prepareRoot() override {
        ApiLanDns::prepareRoot();
        // Stops if the base layout failed, since the configuration may then be missing.
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        configuration["system"]["mode"] = "PPP-IP PASSTHROUGH";
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    }
};

TEST_F(ApiDdnsPassthrough, DynamicDnsNeedsADomainOnlyWhenOnAndReadsOffInPassthroughMode) {
    // Text that is not a domain is refused even when enabled, but an empty domain is taken with
    // enabled true.
    EXPECT_EQ(failure(400, "[domain] is not a valid ip address or domain name"),
              answer("PUT", "ddns", R"({"enabled": true, "domain": "not a domain"})"));
    EXPECT_EQ(OK, answer("PUT", "ddns", R"({"enabled": true, "domain": ""})"));
    ASSERT_EQ(OK, answer("PUT", "ddns", R"({"domain": "gw.example.org"})"));

    // Stored on, read as off: the gateway has no address of its own to publish.
    EXPECT_FALSE(result("ddns")["enabled"].asBool());
    EXPECT_FALSE(result("ddns/enabled").asBool());
    // Only the top-level enabled is read as off; checkIp keeps its own value.
    EXPECT_TRUE(result("ddns/checkIp/enabled").asBool());
    EXPECT_EQ("gw.example.org", result("ddns/domain").asString());
    save();
    // Saving writes the stored value, so the file keeps enabled true.
    EXPECT_TRUE(parseJsonBody(readBoardFile("/var/config/db.json"))["ddns"]["enabled"].asBool());
}

}  // namespace ApiLanDnsCases
}  // namespace
