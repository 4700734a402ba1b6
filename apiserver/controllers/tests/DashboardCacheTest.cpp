// The dashboard cache on a clock of the test's own: when it rebuilds, what
// the requests between rebuilds change, the secrets it never keeps and the
// members a role does not see.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/monitoring/DashboardCache.h"

using NRV::GWX::DashboardCache;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

const uint64_t PERIOD = DashboardCache::PERIOD_MICROS;

Json::Value dashboardRequestOf(const std::string& user, const std::string& role) {
    Json::Value request;
    request["session"]["user"] = user;
    request["session"]["permission"] = role;
    return request;
}

class DashboardCacheClock : public ::testing::Test {
protected:
    DashboardCache cache{PERIOD, [this] { return now; }, [this](Json::Value& data, const Json::Value& request) {
                             ++rebuilds;
                             data["system"] = Json::Value(Json::objectValue);
                             data["system"]["builtFor"] = request["session"]["user"];
                             data["count"] = rebuilds;
                         }};
    uint64_t now = 0;
    int rebuilds = 0;
};

TEST_F(DashboardCacheClock, RebuildsOncePerPeriodFromTheEndOfTheLastRebuild) {
    // Never built: it rebuilds even while the clock is within its first period.
    cache.get(dashboardRequestOf("admin", "admin"));
    EXPECT_EQ(1, rebuilds);

    // 2 s later another user gets the same document, with their user and role.
    now += 2000000;
    const Json::Value second = cache.get(dashboardRequestOf("ann", "user"));
    EXPECT_EQ(1, rebuilds);
    EXPECT_EQ(compactJson(parseJson(R"({"count": 1, "system": {"builtFor": "admin", "permission": "user",
                                                               "user": "ann"}})")),
              compactJson(second));

    // Exactly one period after the rebuild still counts as within it.
    now = PERIOD;
    cache.get(dashboardRequestOf("ann", "user"));
    EXPECT_EQ(1, rebuilds);

    now = PERIOD + 1;
    const Json::Value rebuilt = cache.get(dashboardRequestOf("bob", "guest"));
    EXPECT_EQ(2, rebuilds);
    // A rebuild replaces what the builder writes and keeps the rest.
    EXPECT_EQ("bob", rebuilt["system"]["builtFor"].asString());
    EXPECT_EQ(2, rebuilt["count"].asInt());

    // A clock that went back reads as a long time: rebuild.
    now = 10;
    cache.get(dashboardRequestOf("bob", "guest"));
    EXPECT_EQ(3, rebuilds);
}

TEST_F(DashboardCacheClock, ARequestWithoutSessionWritesTheUnknownUser) {
    cache.get(Json::Value(Json::objectValue));
    now += 1000;
    const Json::Value answer = cache.get(Json::Value(Json::objectValue));
    EXPECT_EQ("unknown", answer["system"]["user"].asString());
    EXPECT_EQ("", answer["system"]["permission"].asString());
}

TEST(DashboardCacheSecrets, AreLeftOutOfTheMembersWhosePathTheRoleMayNotChange) {
    const Json::Value document = parseJson(R"({
        "ppp": {"authentication": {"type": "PAP", "username": "u", "password": "p"},
                "modem": {"simPin": "1234"}, "enabled": true},
        "wifi_client": {"savedNetworks": [{"ssid": "a", "security": {"psk": "secret"}},
                                          {"ssid": "b", "security": {"password": "pw", "username": "eap"}}]},
        "wifi_ap": {"security": {"mode": "WEP", "keys": ["k1", "k2"], "passphrase": "x", "defaultKey": 1}},
        "ni": {"nis": [{"name": "eth0", "dot1x": {"params": {"identity": "gw", "password": "d",
                        "privateKey": "-----BEGIN", "privateKeyPassword": "kp"}}}]},
        "system": {"user": "admin", "password": "not one of the system's"}})");
    // A role that may change only the cellular link.
    Json::Value answer = document;
    DashboardCache::leaveOutSecrets(answer, [](const std::string& path) { return path == "ppp"; });
    EXPECT_EQ(compactJson(parseJson(R"({
        "ppp": {"authentication": {"type": "PAP", "username": "u", "password": "p"},
                "modem": {"simPin": "1234"}, "enabled": true},
        "wifi_client": {"savedNetworks": [{"ssid": "a", "security": {}},
                                          {"ssid": "b", "security": {"username": "eap"}}]},
        "wifi_ap": {"security": {"mode": "WEP", "defaultKey": 1}},
        "ni": {"nis": [{"name": "eth0", "dot1x": {"params": {"identity": "gw"}}}]},
        "system": {"user": "admin", "password": "not one of the system's"}})")),
              compactJson(answer));
}

TEST(DashboardCacheVisibility, LeavesOutTheMembersWhosePathTheRoleMayNotRead) {
    const Json::Value document = parseJson(R"({"ni": 1, "lan": 2, "wifi_client": 3, "wifi_ap": 4,
        "stats_iface_ppp0": 5, "stats_memory": 6, "system": {"user": "x"}, "other": 7})");
    const Json::Value visible = DashboardCache::visibleTo(document, [](const std::string& path) {
        return path != "ni" && path != "wifi" && path.compare(0, 11, "stats/iface") != 0;
    });
    EXPECT_EQ(compactJson(parseJson(R"({"lan": 2, "stats_memory": 6, "system": {"user": "x"}, "other": 7})")),
              compactJson(visible));
}

}  // namespace
