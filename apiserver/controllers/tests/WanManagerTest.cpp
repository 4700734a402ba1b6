// The WAN link list: its checks and their texts, the priority numbering,
// the sync with the switch's virtual interfaces, the carrying over of the
// user's links onto a new base layer, and the entry point's refusals.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/network/WanManager.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::GWX::WanManager;
using NRV::GWX::WanManagerController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::writeBoardFile;

namespace {

// One link as the list stores it.
Json::Value link(const std::string& interfaceName, int priority, bool flagged = false) {
    Json::Value entry = WanManager::defaultWan();
    entry["interface"] = interfaceName;
    entry["priority"] = priority;
    entry["switchVirtualIface"] = flagged;
    return entry;
}

Json::Value settings(const Json::Value& wans, const std::string& mode = "FAILOVER") {
    Json::Value data(Json::objectValue);
    data["mode"] = mode;
    data["wans"] = wans;
    return data;
}

Json::Value list(std::initializer_list<Json::Value> entries) {
    Json::Value wans(Json::arrayValue);
    for (const Json::Value& entry : entries) wans.append(entry);
    return wans;
}

// "interface=priority" of each entry, in list order.
std::string order(const Json::Value& data) {
    std::string text;
    for (const Json::Value& entry : data["wans"]) {
        if (!text.empty()) text += " ";
        text += entry["interface"].asString() + "=" + std::to_string(entry["priority"].asUInt());
    }
    return text;
}

void store(const Json::Value& root) {
    writeBoardFile("/var/config/db.json", compactJson(root), 0600);
    ASSERT_TRUE(Database::instance().reload());
}

TEST(WanManagerModel, ChecksTheListInOrderAndNamesThePlaceOfTheFirstFault) {
    const Json::Value three = list({link("eth0", 0), link("ppp0", 1), link("wlan0", 2)});
    const struct {
        const char* what;
        const char* path;  // member to change inside the first entry ("" for none)
        Json::Value value;
        const char* error;  // "" when valid
    } cases[] = {
        {"priorities 0, 1 and 2 of three", "", Json::Value(), ""},
        {"priority above the entry count", "priority", 4, "[wans][0] no valid value [priority] property"},
        {"weight negative", "weight", -1, "[wans][0] [weight] must be an unsigned integer"},
        {"monitor missing", "monitor", Json::Value(), "[wans][0] [monitor] property is not set"},
        {"interval 4", "monitor/checkInterval", 4, "[wans][0][monitor] no valid value [checkInterval] property"},
        {"interval 10000", "monitor/checkInterval", 10000,
         "[wans][0][monitor] no valid value [checkInterval] property"},
        {"interval 5", "monitor/checkInterval", 5, ""},
        {"interval 9999", "monitor/checkInterval", 9999, ""},
        {"monitor mode", "monitor/mode", "SOMETIMES", "[wans][0][monitor] no valid value [mode] property"},
        // A passive link still carries a full active check.
        {"passive without active", "monitor/active", Json::Value(), "[wans][0][monitor] [active] property is not set"},
        {"probe type", "monitor/active/type", "UDP", "[wans][0][monitor][active] no valid value [type] property"},
        {"probe port", "monitor/active/tcpPort", 0,
         "[wans][0][monitor][active] [tcpPort] is not a valid port. This field can be set to a value between 1 and "
         "65535"},
        // Same interface and same priority: the interface is named.
        {"duplicate interface", "interface", "ppp0", "a WAN with interface ppp0 already exists at index 0"},
        {"duplicate priority", "priority", 2, "a WAN with priority 2 already exists at index 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value data = settings(three);
        if (std::string(c.path) == "monitor/active" && c.value.isNull()) {
            data["wans"][0]["monitor"]["mode"] = "PASSIVE";
            data["wans"][0]["monitor"].removeMember("active");
        } else if (std::string(c.path) == "monitor" && c.value.isNull()) {
            data["wans"][0].removeMember("monitor");
        } else if (*c.path != '\0') {
            Json::Value* node = &data["wans"][0];
            std::string path = c.path;
            for (size_t slash; (slash = path.find('/')) != std::string::npos; path.erase(0, slash + 1)) {
                node = &(*node)[path.substr(0, slash)];
            }
            (*node)[path] = c.value;
        }
        WanManager model(data);
        EXPECT_EQ(*c.error == '\0', model.isValid());
        EXPECT_EQ(c.error, model.getError());
        if (*c.error != '\0') {
            EXPECT_EQ(400, model.getErrorCode());
        }
    }
}

TEST(WanManagerModel, TheModeIsOneOfTwo) {
    for (const char* mode : {"FAILOVER", "CONSTANT", "failover", ""}) {
        WanManager model(settings(list({link("eth0", 1)}), mode));
        const bool known = std::string(mode) == "FAILOVER" || std::string(mode) == "CONSTANT";
        EXPECT_EQ(known, model.isValid()) << mode;
        EXPECT_EQ(known ? "" : "no valid value [mode] property", model.getError());
    }
}

TEST(WanManagerModel, RemovingAndAppendingNumberThePrioritiesFromOneInTheirOrder) {
    WanManager model(settings(list({link("a", 3), link("b", 2), link("c", 4), link("d", 1)})));
    ASSERT_TRUE(model.removeWan(1));
    EXPECT_EQ("a=2 c=3 d=1", order(model));
    EXPECT_EQ("x", model.appendWan(link("x", 1))["interface"].asString());
    EXPECT_EQ("a=2 c=3 d=1 x=4", order(model));

    EXPECT_FALSE(model.removeWan(4));
    EXPECT_EQ("wrong WAN index: 4", model.getError());
    EXPECT_EQ(400, model.getErrorCode());

    // An entry repeating a priority stays out of the numbering.
    WanManager repeated(settings(list({link("a", 5), link("b", 5), link("c", 7)})));
    repeated.renumberPriorities();
    EXPECT_EQ("a=1 b=5 c=2", order(repeated));
}

TEST(WanManagerModel, TheSyncMirrorsTheSwitchInterfacesAndLeavesOtherLinksAlone) {
    WanManager model(settings(list({link("eth0", 1), link("A", 2, true), link("C", 3, true)})));
    ASSERT_TRUE(model.syncVirtualInterfaces({"A", "B"})) << model.getError();
    EXPECT_EQ("eth0=1 A=2 B=3", order(model));
    Json::Value added = WanManager::defaultWan();
    added["interface"] = "B";
    added["priority"] = 3u;
    EXPECT_EQ(compactJson(added), compactJson(model["wans"][2]));

    // A link the user added for that name by hand stays, so the list then
    // names the interface twice and the sync reports it.
    WanManager manual(settings(list({link("A", 1)})));
    EXPECT_FALSE(manual.syncVirtualInterfaces({"A"}));
    EXPECT_EQ("a WAN with interface A already exists at index 0", manual.getError());
}

class WanManagerEntryPoint : public ::testing::Test {
protected:
    void SetUp() override {
        Json::Value root = parseJson(R"({"system": {"mode": "ROUTER", "capabilities": {"ethSwitch": true}},
            "ni": {"nis": [{"name": "eth0", "switchVirtualIface": false}, {"name": "swi1", "switchVirtualIface": true},
                           {"name": "swi2", "switchVirtualIface": true}]}})");
        root["wanmngr"] = settings(list({link("eth0", 1), link("ppp0", 2)}), "CONSTANT");
        store(root);
        Json::Value defaults(Json::objectValue);
        defaults["wanmngr"] = settings(list({link("eth0", 1), link("gone", 2, true)}));
        writeBoardFile("/etc/db_default.json", compactJson(defaults));
    }
    static Json::Value stored() { return Database::instance().getRoot()["wanmngr"]; }
    WanManagerController controller;
};

TEST_F(WanManagerEntryPoint, ReadsStoredPathsAndRefusesAddingAndRemoving) {
    const Response& found = controller.get(UserRole::admin(), "wanmngr/wans/1/interface", Json::Value());
    EXPECT_EQ("ppp0", found.getResult().asString());
    const Response& missing = controller.get(UserRole::admin(), "wanmngr/nothing", Json::Value());
    EXPECT_EQ(404, missing.getCode());
    EXPECT_EQ("WAN [wanmngr/nothing] data not found", missing.getErrorText());

    for (const Response* answer : {&controller.add(UserRole::admin(), "wanmngr/wans", link("x", 3), Json::Value()),
                                   &controller.remove(UserRole::admin(), "wanmngr/wans/0", Json::Value())}) {
        EXPECT_EQ(406, answer->getCode());
        EXPECT_EQ("Unsupported operation!", answer->getErrorText());
    }
    EXPECT_EQ(2u, stored()["wans"].size());
}

TEST_F(WanManagerEntryPoint, AnEditIsCheckedWholeAndNeverRenumbers) {
    const Json::Value before = stored();
    Json::Value wans = list({link("eth0", 2), link("ppp0", 2)});
    Json::Value data(Json::objectValue);
    data["wans"] = wans;
    const Response& refused = controller.edit(UserRole::admin(), "wanmngr", data, Json::Value());
    EXPECT_EQ(400, refused.getCode());
    EXPECT_EQ("a WAN with priority 2 already exists at index 0", refused.getErrorText());
    EXPECT_EQ(before, stored());

    data["wans"][0]["priority"] = 0;
    ASSERT_TRUE(controller.edit(UserRole::admin(), "wanmngr", data, Json::Value()).isSuccess());
    EXPECT_EQ("eth0=0 ppp0=2", order(stored()));
}

TEST_F(WanManagerEntryPoint, TheDefaultsFollowTheSwitchAndAResetStoresThem) {
    const Json::Value before = stored();
    const Response& defaults = controller.get(UserRole::admin(), "wanmngr", parseJson(R"({"default": true})"));
    ASSERT_TRUE(defaults.isSuccess()) << defaults.getErrorText();
    EXPECT_EQ("eth0=1 swi1=2 swi2=3", order(defaults.getResult()));
    EXPECT_EQ(before, stored());

    ASSERT_TRUE(controller.edit(UserRole::admin(), "wanmngr", Json::Value(), parseJson(R"({"default": true})"))
                    .isSuccess());
    EXPECT_EQ("eth0=1 swi1=2 swi2=3", order(stored()));
    EXPECT_EQ("FAILOVER", stored()["mode"].asString());
}

TEST(WanManagerMigration, CarriesTheUsersLinksOverByTheSizeOfBothLists) {
    const Json::Value base = settings(list({link("eth0", 1), link("ppp0", 2), link("wlan0", 3)}), "FAILOVER");
    const struct {
        const char* what;
        Json::Value user;
        bool result;
        const char* order;
        const char* mode;
    } cases[] = {
        // Fewer user links: each matching base link takes the user's entry,
        // the rest follow the highest priority taken over.
        {"two over three", settings(list({link("wlan0", 1), link("eth0", 2)}), "CONSTANT"), true,
         "eth0=2 ppp0=3 wlan0=1", "CONSTANT"},
        {"an unknown mode is not taken", settings(list({link("eth0", 1)}), "SOMETIMES"), true,
         "eth0=1 ppp0=2 wlan0=3", "FAILOVER"},
        // As many or more: the user's settings replace the list whole.
        {"four over three", settings(list({link("a", 1), link("b", 2), link("c", 3), link("d", 4)}), "CONSTANT"),
         true, "a=1 b=2 c=3 d=4", "CONSTANT"},
        {"no list", parseJson(R"({"mode": "CONSTANT"})"), false, "eth0=1 ppp0=2 wlan0=3", "FAILOVER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value destination(Json::objectValue);
        destination["wanmngr"] = base;
        Json::Value delta(Json::objectValue);
        delta["wanmngr"] = c.user;
        WanManagerController controller;
        EXPECT_EQ(c.result, controller.migrate(destination, delta));
        EXPECT_EQ(c.order, order(destination["wanmngr"]));
        EXPECT_EQ(c.mode, destination["wanmngr"]["mode"].asString());
    }
}

}  // namespace
