// The checks of one GRE tunnel and its routes.
#include "controllers/network/GreTunnel.h"

#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"

using NRV::GWX::GreTunnel;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// A tunnel that passes the checks: empty tunnelIp and tunnelMask together are allowed, and there
// is one route.
const char* const VALID_GRE = R"({"name": "gre1", "enabled": true, "description": "", "remoteIp": "203.0.113.5",
    "ttl": 64, "tunnelIp": "", "tunnelMask": "", "routes": [{"ip": "10.5.0.0", "mask": 16}]})";

// Applies each member of changes to VALID_GRE, and a null value removes the member. For example,
// {"routes": null} removes routes and gives "[routes] property is not set". checkPeriod is absent
// from the base and is only added through changes.
Json::Value greWith(const std::string& changes) {
    Json::Value tunnel = parseJson(VALID_GRE);
    const Json::Value overrides = parseJson(changes);
    for (const std::string& key : overrides.getMemberNames()) {
        if (overrides[key].isNull()) tunnel.removeMember(key);
        else tunnel[key] = overrides[key];
    }
    return tunnel;
}

TEST(GreTunnelValidation, AcceptsAndRefusesWithTheFieldTexts) {
    // The route mask text has two spaces and "1-32". The tunnelMask text has one space and "0-32",
    // matching that mask 0 is accepted for the tunnel but refused for a route.
    const std::string badMask = " is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)";
    const struct {
        const char* changes;
        std::string error;
    } cases[] = {
        {"{}", ""},
        // The name is an interface name only while the tunnel is on.
        {R"({"name": "my tunnel", "enabled": false})", ""},
        {R"({"name": "my tunnel"})", "[name] is not a valid interface name"},
        {R"({"name": "gre-very-long-name"})", "[name] is not a valid interface name"},
        {R"({"enabled": "yes"})", "[enabled] must be a boolean"},
        {R"({"remoteIp": "bad host!"})", "[remoteIp] is not a valid ip address or domain name"},
        // Time to live and check period ranges.
        {R"({"ttl": 255})", ""},
        {R"({"ttl": 256})", "[ttl] is not in range 0 - 255"},
        {R"({"ttl": -1})", "[ttl] must be an unsigned integer"},
        {R"({"checkPeriod": 1})", ""},
        {R"({"checkPeriod": 120})", ""},
        {R"({"checkPeriod": 0})", "[checkPeriod] is not in range 1-120"},
        {R"({"checkPeriod": 121})", "[checkPeriod] is not in range 1-120"},
        // The tunnel address: both empty, or an address and a mask.
        {R"({"tunnelIp": "10.9.9.1", "tunnelMask": "255.255.255.252"})", ""},
        {R"({"tunnelIp": "10.9.9.1", "tunnelMask": "0"})", ""},
        {R"({"tunnelIp": "", "tunnelMask": "30"})", "[tunnelIp] is not a valid ip address"},
        {R"({"tunnelIp": "10.9.9.1", "tunnelMask": ""})",
         "[tunnelMask] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)"},
        {R"({"tunnelIp": "10.9.9.1", "tunnelMask": "255.0.255.0"})",
         "[tunnelMask] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)"},
        {R"({"tunnelIp": 5})", "[tunnelIp] must be a string"},
        // Routes: the complaint follows the route's position.
        {R"({"routes": []})", ""},
        {R"({"routes": {}})", "[routes] must be an array"},
        {R"({"routes": [{"ip": "10.5.0.0", "mask": 16}, {"ip": "10.6.0.0", "mask": "255.255.0.0"},
                        {"ip": "10.7.0.0"}]})",
         "[routes][2] gre routes must contain a [ip] and [mask] properties"},
        {R"({"routes": ["10.5.0.0/16"]})", "[routes][0] gre routes must contain a [ip] and [mask] properties"},
        {R"({"routes": [{"ip": "10.5.0", "mask": 16}]})", "[routes][0] [ip] is not a valid ip address"},
        {R"({"routes": [{"ip": "", "mask": 16}]})", "[routes][0] [ip] is not a valid ip address"},
        {R"({"routes": [{"ip": "10.5.0.0", "mask": 0}]})", "[routes][0] [mask]" + badMask},
        {R"({"routes": null})", "[routes] property is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes);
        GreTunnel model(greWith(c.changes));
        const bool valid = model.isValid();
        // Comparing against "" when valid checks, in one line, both that the expected-valid cases
        // pass and that the refused ones give their exact text.
        EXPECT_EQ(c.error, valid ? "" : model.getError());
        if (!valid) {
            // Every refusal carries the code 400.
            EXPECT_EQ(400, model.getErrorCode());
        }
    }
}

TEST(GreTunnelRoutes, AddRemoveAndClear) {
    GreTunnel model(greWith("{}"));
    EXPECT_TRUE(model.addRoute(parseJson(R"({"ip": "10.6.0.0", "mask": "24"})")));
    EXPECT_FALSE(model.addRoute(parseJson(R"({"ip": "10.6.0.0"})")));
    // The refused route sets the error without the "[routes][n]" prefix that full validation adds.
    EXPECT_EQ("gre routes must contain a [ip] and [mask] properties", model.getError());
    EXPECT_TRUE(model.removeRoute(0));
    EXPECT_FALSE(model.removeRoute(5));
    EXPECT_EQ(R"([{"ip":"10.6.0.0","mask":"24"}])", compactJson(model["routes"]));
    model.clearRoutes();
    EXPECT_EQ("[]", compactJson(model["routes"]));
    // An emptied route list is still valid, as the {"routes": []} case shows.
    EXPECT_TRUE(model.isValid()) << model.getError();
}

}  // namespace
