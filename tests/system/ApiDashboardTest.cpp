// The dashboard document through lighttpd and apiserver: one rebuild serves
// every caller for 5 s (the memory figures' `free` run counts the rebuilds),
// each caller sees only the members its role may read, and their secrets
// only where it may change them, and the partner edition has its own layout.
#include <json/json.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace ApiDashboardCases {

using namespace NRV::Testing;

const char* const USER_PASSWORD = "Other-pw2";
const char* const PPP_PASSWORD = "Ppp-secret-7";

const std::set<std::string> BOTH_LAYOUTS = {"ni", "lan", "ppp", "dhcp", "system", "stats_dns", "waninfo_currentWan",
                                            "stats_radio", "stats_memory"};
const std::set<std::string> STANDARD_ONLY = {"wifi_client", "wifi_ap", "stats_iface_ppp0", "stats_iface_wlan0",
                                             "bluetooth", "stats_gps", "battery"};
const std::set<std::string> PARTNER_ONLY = {"greTunnels", "stats_ppp", "stats_gre", "stats_ipsecLinkStatus",
                                            "stats_eth0", "stats_serial", "stats_cpu", "stats_storage",
                                            "stats_radioSimStatus"};
const char* const SECRET_NAMES[] = {"password", "simPin", "psk", "passphrase", "keys"};

std::set<std::string> unite(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

std::set<std::string> memberNames(const Json::Value& value) {
    std::set<std::string> names;
    if (value.isObject())
        for (const std::string& name : value.getMemberNames()) names.insert(name);
    return names;
}

// The first member named as a secret at any depth, "" when none.
std::string secretMember(const Json::Value& node, const std::string& path = "") {
    if (node.isObject()) {
        for (const std::string& name : node.getMemberNames()) {
            for (const char* secret : SECRET_NAMES)
                if (name == secret) return path + "/" + name;
            const std::string found = secretMember(node[name], path + "/" + name);
            if (!found.empty()) return found;
        }
    } else if (node.isArray()) {
        for (Json::ArrayIndex i = 0; i < node.size(); ++i) {
            const std::string found = secretMember(node[i], path + "/" + std::to_string(i));
            if (!found.empty()) return found;
        }
    }
    return std::string();
}

std::size_t rebuildCount() { return NRV::Text::count(recordedCalls("free"), "\n"); }

class ApiDashboard : public LoggedInApi {
protected:
    ApiDashboard() : LoggedInApi(loggedOut()) {}

    static Settings loggedOut() {
        Settings settings;
        settings.logIn = false;
        return settings;
    }

    // Two users of the role "user", a guest, and a cellular link with a
    // password.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value document = parseJsonBody(readBoardFile("/var/config/db.json"));
        std::string hash;
        NRV::System::runShell(std::string("printf '%s\\n' ") + USER_PASSWORD + " | openssl passwd -1 -stdin", hash);
        hash = hash.substr(0, hash.find('\n'));
        for (const auto& other : {std::make_pair("ulla", "user"), std::make_pair("uwe", "user"),
                                  std::make_pair("gus", "guest")}) {
            Json::Value user(Json::objectValue);
            user["name"] = other.first;
            user["permission"] = other.second;
            for (const char* key : {"firstName", "lastName", "title", "division", "employeeId", "address", "city",
                                    "state", "postalCode", "country", "workPhone", "mobilePhone", "email"})
                user[key] = "";
            user["password"] = hash;
            user["__v"] = 2;
            user["creationDate"] = 1600000000;
            document["users"].append(user);
        }
        document["system"]["capabilities"]["cell"] = true;
        document["ppp"]["authentication"]["type"] = "PAP";
        document["ppp"]["authentication"]["username"] = "apn-user";
        document["ppp"]["authentication"]["password"] = PPP_PASSWORD;
        writeBoardFile("/var/config/db.json", document.toStyledString(), 0600);
        writeBoardFile("/fixtures/free/out",
                       "               total        used        free      shared  buff/cache   available\n"
                       "Mem:       519073792    98406400   312442880     1183744   108224512   403058688\n");
    }

    Json::Value dashboard(const std::string& session, std::string* body = nullptr) {
        const ApiReply reply = sendWith(session, "GET", "stats/dashboard");
        EXPECT_EQ(200, reply.envelope["code"].asInt()) << reply.reply.body;
        if (body != nullptr) *body = reply.reply.body;
        return reply.envelope["result"];
    }
};

TEST_F(ApiDashboard, OneRebuildServesEveryCallerForFiveSeconds) {
    using std::chrono::steady_clock;
    const std::string ulla = login("ulla", USER_PASSWORD);
    const std::string uwe = login("uwe", USER_PASSWORD);
    ASSERT_FALSE(ulla.empty() || uwe.empty());

    const auto firstSent = steady_clock::now();
    const Json::Value first = dashboard(ulla);
    const auto builtAt = steady_clock::now();
    EXPECT_EQ(1u, rebuildCount());
    EXPECT_EQ(unite(BOTH_LAYOUTS, STANDARD_ONLY), memberNames(first));

    // Within the period the second user gets the same document, with only
    // the user and role in "system" written for him.
    Json::Value second = dashboard(uwe);
    EXPECT_EQ(1u, rebuildCount());
    EXPECT_EQ("uwe", second["system"]["user"].asString());
    EXPECT_EQ("user", second["system"]["permission"].asString());
    Json::Value firstWithoutCaller = first;
    for (Json::Value* document : {&firstWithoutCaller, &second}) {
        (*document)["system"].removeMember("user");
        (*document)["system"].removeMember("permission");
    }
    EXPECT_EQ(firstWithoutCaller, second);

    // Asked again and again: the cached document answers every request sent
    // up to a period after the rebuild ended, and the first one answered
    // more than a period after the rebuild began is a new rebuild. The
    // rebuild lies between `firstSent` and `builtAt`, so both bounds hold
    // however slowly the requests travel.
    const auto period = std::chrono::seconds(5);
    std::size_t rebuilds = 1;
    EXPECT_TRUE(waitFor(
        [&] {
            const auto sent = steady_clock::now();
            dashboard(ulla);
            rebuilds = rebuildCount();
            if (rebuilds == 1) {
                EXPECT_LE(sent - builtAt, period);
            }
            return rebuilds != 1;
        },
        60000));
    EXPECT_EQ(2u, rebuilds);
    EXPECT_GT(steady_clock::now() - firstSent, period);
}

TEST_F(ApiDashboard, EachRoleSeesWhatItMayReadAndSecretsOnlyWhereItMayChangeThem) {
    const std::string admin = login("admin", adminPassword());
    const std::string ulla = login("ulla", USER_PASSWORD);
    const std::string guest = login("gus", USER_PASSWORD);
    ASSERT_FALSE(admin.empty() || ulla.empty() || guest.empty());

    // The administrator, who may change the cellular link, reads it whole.
    const Json::Value full = dashboard(admin);
    EXPECT_EQ(unite(BOTH_LAYOUTS, STANDARD_ONLY), memberNames(full));
    EXPECT_EQ("apn-user", full["ppp"]["authentication"]["username"].asString()) << full["ppp"].toStyledString();
    EXPECT_EQ(PPP_PASSWORD, full["ppp"]["authentication"]["password"].asString());

    // A "user" reads the same members without a secret.
    std::string body;
    const Json::Value read = dashboard(ulla, &body);
    EXPECT_EQ(unite(BOTH_LAYOUTS, STANDARD_ONLY), memberNames(read));
    EXPECT_EQ("apn-user", read["ppp"]["authentication"]["username"].asString()) << read["ppp"].toStyledString();
    EXPECT_EQ("", secretMember(read));
    EXPECT_EQ(std::string::npos, body.find(PPP_PASSWORD));

    // The guest role reads statistics only; the same cached document is
    // narrowed for it.
    const Json::Value narrowed = dashboard(guest);
    EXPECT_EQ(1u, rebuildCount());
    EXPECT_EQ((std::set<std::string>{"stats_iface_ppp0", "stats_iface_wlan0", "stats_dns", "stats_gps", "battery",
                                     "stats_radio", "stats_memory"}),
              memberNames(narrowed));
    EXPECT_EQ(full["stats_memory"], narrowed["stats_memory"]);
}

class ApiPartnerDashboard : public ApiDashboard {
protected:
    void prepareRoot() override {
        ApiDashboard::prepareRoot();
        writeBoardFile("/etc/platform", "TVK\n");
    }
};

TEST_F(ApiPartnerDashboard, HasThePartnerLayout) {
    const std::string ulla = login("ulla", USER_PASSWORD);
    ASSERT_FALSE(ulla.empty());
    const Json::Value document = dashboard(ulla);
    EXPECT_EQ(unite(BOTH_LAYOUTS, PARTNER_ONLY), memberNames(document));
    EXPECT_EQ("", secretMember(document));
}

}  // namespace ApiDashboardCases
}  // namespace
