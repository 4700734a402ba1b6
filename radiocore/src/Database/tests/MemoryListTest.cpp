/*
 * Tests the in-memory keyed lists of network profiles, device profiles, ADR policies and
 * application networks. Each list reads its rows through a FakeTable source, or starts with no
 * source at all. load keeps the first row of each key and later loads only add keys, while
 * reloadEntry swaps in a fresh record and leaves older pointers intact. updateFromJson converts
 * each JSON member into its typed field and changes nothing when a member has the wrong type. The
 * network profile tests write the process-wide networkServerConfig, so their fixture resets it
 * after each test.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "Database/AdrPolicy.h"
#include "Database/ApplicationNetwork.h"
#include "Database/DeviceProfile.h"
#include "Database/NetworkProfile.h"
#include "FakeTable.h"
#include "Util/NetworkServerConfig.h"

namespace {

// A parse failure is only a non-fatal expectation that carries the text, so the test goes on with
// whatever value the reader left.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Holds the list's own mutex while walking it. The keys come out in the list's iteration order,
// which these tests expect to be ascending: rows B, A, B give {"A", "B"}.
template <typename List>
std::vector<std::string> keysOf(List& list) {
    std::lock_guard<std::mutex> guard(list.mutex());
    std::vector<std::string> keys;
    for (const auto& record : list.list()) keys.push_back(record->key());
    return keys;
}

// Only the id and the two identifiers are set; every other field keeps its default, which is null
// or unset for the optional ones.
NetworkProfileRow networkProfileRow(int id, const std::string& profileId, const std::string& uuid) {
    NetworkProfileRow row;
    row.id = id;
    row.network_profile_id = profileId;
    row.network_profile_uuid = uuid;
    return row;
}

class NetworkProfileListTest : public ::testing::Test {
protected:
    // networkServerConfig is global state. Resetting it to an empty object keeps a channel plan or
    // country set in one test from changing the defaults another test sees.
    void TearDown() override { networkServerConfig() = Json::Value(Json::objectValue); }

    // The lambda tells the fake table which member identifies a row, here network_profile_id.
    FakeTable<NetworkProfileRow> table{[](const NetworkProfileRow& row) { return row.network_profile_id; }};
};

// The rows hold two B entries, uuid-1 and then uuid-3. Only one B survives the load, and it is the
// first one read.
TEST_F(NetworkProfileListTest, loadKeysByProfileIdAndKeepsTheFirstOfEqualKeys) {
    table.rows = {networkProfileRow(1, "B", "uuid-1"), networkProfileRow(2, "A", "uuid-2"),
                  networkProfileRow(3, "B", "uuid-3")};
    NetworkProfileMemoryList profiles(true, table.source());
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), keysOf(profiles));
    EXPECT_EQ("uuid-1", profiles.list().find("B")->network_profile_uuid);

    // A second load adds new keys only; present records are not refreshed.
    auto before = profiles.list().find("B");
    // The table now differs from memory in two ways: a new key C, and a changed value under the
    // existing key B.
    table.rows.push_back(networkProfileRow(4, "C", "uuid-4"));
    table.rows[0].network_profile_uuid = "changed";
    profiles.load();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), keysOf(profiles));
    EXPECT_EQ(before, profiles.list().find("B"));
    EXPECT_EQ("uuid-1", before->network_profile_uuid);
    // The table counts one query for each load: one from the constructor and one from the explicit
    // load().
    EXPECT_EQ(2, table.queries);
}

TEST_F(NetworkProfileListTest, reloadEntryReplacesTheRecordOrInsertsAnEmptyKeyedOne) {
    table.rows = {networkProfileRow(1, "A", "uuid-1")};
    NetworkProfileMemoryList profiles(true, table.source());
    auto old = profiles.list().find("A");

    table.rows[0].network_profile_uuid = "uuid-new";
    EXPECT_TRUE(profiles.reloadEntry(parse(R"({"network_profile_id": "A"})")));
    auto reloaded = profiles.list().find("A");
    // reloadEntry installs a new object instead of writing into the old one, so anyone still
    // holding the old pointer keeps consistent data.
    EXPECT_NE(old, reloaded);
    EXPECT_EQ("uuid-new", reloaded->network_profile_uuid);
    EXPECT_EQ("uuid-1", old->network_profile_uuid);  // a reader's copy stays valid

    // A key the table lacks still returns true, but it stores a placeholder record under the key
    // "" with id -1.
    EXPECT_TRUE(profiles.reloadEntry(parse(R"({"network_profile_id": "missing"})")));
    EXPECT_EQ((std::vector<std::string>{"", "A"}), keysOf(profiles));
    auto firstEmpty = profiles.list().find("");
    EXPECT_EQ(-1, firstEmpty->id);
    // A second miss replaces the "" placeholder rather than adding another, so the size stays 2
    // and the pointer changes.
    EXPECT_TRUE(profiles.reloadEntry(parse(R"({"network_profile_id": "also missing"})")));
    EXPECT_EQ(2u, profiles.list().size());
    EXPECT_NE(firstEmpty, profiles.list().find(""));
}

TEST_F(NetworkProfileListTest, updateFromJsonConvertsEachMemberToItsField) {
    table.rows = {networkProfileRow(1, "A", "uuid-1")};
    NetworkProfileMemoryList profiles(true, table.source());
    networkServerConfig()["lora"]["channelPlan"] = "AS923-4";
    networkServerConfig()["lora"]["country"] = "ISRAEL";

    ASSERT_TRUE(profiles.updateFromJson(parse(R"({
        "network_profile_id": "A", "rx1_delay": 300, "max_eirp": 16.9, "redundancy": true,
        "class_c_timeout": 70000, "rx2_frequency": 869, "ping_slot_frequency": null,
        "channel_mask": 255, "device_class": "C", "network_profile_uuid": "ignored", "unknown": [1]})")));
    auto profile = profiles.list().find("A");
    EXPECT_EQ(44, profile->rx1_delay.value());  // low 8 bits of 300
    // The number 16.9 is truncated to 16, and true becomes 1 on the next line.
    EXPECT_EQ(16, profile->max_eirp.value());
    EXPECT_EQ(1, profile->redundancy.value());
    // class_c_timeout keeps only 16 bits, so 70000 is stored as 4464.
    EXPECT_EQ(70000 & 0xffff, profile->class_c_timeout.value());
    EXPECT_FLOAT_EQ(869.0f, profile->rx2_frequency.value());
    EXPECT_FLOAT_EQ(919.1f, profile->ping_slot_frequency.value());
    // channel_mask is a text field, so the number 255 is stored as the text "255".
    EXPECT_EQ("255", profile->channel_mask);
    EXPECT_EQ("C", profile->device_class);
    // network_profile_uuid is not taken from the JSON, and the unknown member is ignored.
    EXPECT_EQ("uuid-1", profile->network_profile_uuid);
    // A successful update stamps updated_at with a 20-character value.
    EXPECT_EQ(20u, profile->updated_at.size());

    // With the country changed, a null rx2_frequency gets no plan default and stays null.
    networkServerConfig()["lora"]["country"] = "JORDAN";
    ASSERT_TRUE(profiles.updateFromJson(parse(R"({"network_profile_id": "A", "rx2_frequency": null,
                                                  "rx1_delay": null})")));
    EXPECT_TRUE(profile->rx2_frequency.isNull());
    EXPECT_TRUE(profile->rx1_delay.isNull());
    // A JSON null makes the field null but marks it as set, which tells it apart from a field that
    // was never given.
    EXPECT_TRUE(profile->rx1_delay.isSet());

    // An unknown key or a missing key member makes updateFromJson return false without throwing.
    EXPECT_FALSE(profiles.updateFromJson(parse(R"({"network_profile_id": "B", "rx1_delay": 1})")));
    EXPECT_FALSE(profiles.updateFromJson(parse(R"({"rx1_delay": 1})")));
}

TEST_F(NetworkProfileListTest, aMemberOfTheWrongTypeThrowsAndChangesNothing) {
    table.rows = {networkProfileRow(1, "A", "uuid-1")};
    NetworkProfileMemoryList profiles(true, table.source());
    auto profile = profiles.list().find("A");
    // Each update puts a valid rx1_delay before the bad member. rx1_delay staying null after the
    // throw shows the update takes effect all at once or not at all. A negative max_eirp counts as
    // a bad member too.
    const char* badUpdates[] = {
        R"({"network_profile_id": "A", "rx1_delay": 2, "max_eirp": -1})",
        R"({"network_profile_id": "A", "rx1_delay": 2, "max_eirp": "14"})",
        R"({"network_profile_id": "A", "rx1_delay": 2, "device_class": ["A"]})",
        R"({"network_profile_id": "A", "rx1_delay": 2, "rx2_frequency": {}})",
    };
    for (const char* update : badUpdates) {
        EXPECT_THROW(profiles.updateFromJson(parse(update)), Json::Exception) << update;
        EXPECT_TRUE(profile->rx1_delay.isNull()) << update;
        EXPECT_EQ("", profile->updated_at) << update;
        // Both locks were given back.
        ASSERT_TRUE(profiles.mutex().try_lock());
        profiles.mutex().unlock();
        ASSERT_TRUE(profile->mutex().try_lock());
        profile->mutex().unlock();
    }
}

TEST(DeviceProfileListTest, updateFromJsonConvertsEachMemberToItsField) {
    FakeTable<DeviceProfileRow> table([](const DeviceProfileRow& row) { return row.device_profile_id; });
    DeviceProfileRow row;
    row.id = 4;
    row.device_profile_id = "D";
    table.rows = {row};
    DeviceProfileMemoryList profiles(true, table.source());

    ASSERT_TRUE(profiles.updateFromJson(parse(R"({
        "device_profile_id": "D", "class_b_timeout": 70000, "rx1_datarate_offset": 257,
        "supports_join": false, "supports_class_c": 1, "mac_version": "1.0.4",
        "rf_region": "EU868", "ping_slot_frequency": 869.525, "rx2_frequency": null})")));
    auto profile = profiles.list().find("D");
    // Unlike the network profile, the device profile keeps class_b_timeout at its full width of
    // 70000.
    EXPECT_EQ(70000u, profile->class_b_timeout.value());
    // rx1_datarate_offset keeps its low 8 bits, so 257 becomes 1, and the number 1 for
    // supports_class_c reads as true.
    EXPECT_EQ(1, profile->rx1_datarate_offset.value());
    EXPECT_FALSE(profile->supports_join);
    EXPECT_TRUE(profile->supports_class_c);
    EXPECT_EQ("1.0.4", profile->mac_version);
    EXPECT_EQ("EU868", profile->rf_region);
    EXPECT_FLOAT_EQ(869.525f, profile->ping_slot_frequency.value());
    EXPECT_TRUE(profile->rx2_frequency.isNull());

    // A text value for a boolean member throws, and supports_join keeps the false set by the
    // earlier update.
    EXPECT_THROW(profiles.updateFromJson(parse(R"({"device_profile_id": "D", "supports_join": "yes"})")),
                 Json::Exception);
    EXPECT_FALSE(profile->supports_join);
}

// adr_step 30 and limit_type "precent" are the table values that reloadEntry has to bring back in
// the test below.
AdrPolicyRow adrPolicyRow(const std::string& uuid) {
    AdrPolicyRow row;
    row.id = 1;
    row.adr_policy_uuid = uuid;
    row.adr_policy_id = "policy-" + uuid;
    row.limit_type = "precent";
    row.adr_step.setValue(30);
    return row;
}

TEST(AdrPolicyListTest, updateFromJsonReplacesLimitsAndTakesOnlyIntegersOrNull) {
    FakeTable<AdrPolicyRow> table([](const AdrPolicyRow& row) { return row.adr_policy_uuid; });
    table.rows = {adrPolicyRow("P")};
    AdrPolicyMemoryList policies(true, table.source());
    auto policy = policies.list().find("P");

    // datarate_limits replaces limit as a whole with a 3-element array, and link_adr_req_limit
    // becomes adr_ack_limit.
    ASSERT_TRUE(policies.updateFromJson(parse(R"({
        "adr_policy_uuid": "P", "type": "custom", "datarate_limits": [1, 2, 3],
        "link_adr_req_limit": {"type": "count", "value": 4},
        "adr_step": null, "adr_min": "1", "adr_max": 5})")));
    EXPECT_EQ("custom", policy->type);
    EXPECT_TRUE(policy->limit.isArray());
    EXPECT_EQ(3u, policy->limit.size());
    EXPECT_EQ(4, policy->adr_ack_limit["value"].asInt());
    EXPECT_TRUE(policy->adr_step.isNull());
    EXPECT_TRUE(policy->adr_step.isSet());
    EXPECT_TRUE(policy->adr_min_dr.isNull());  // a text, even a digit, is ignored
    EXPECT_FALSE(policy->adr_min_dr.isSet());
    EXPECT_EQ(5, policy->adr_max_dr.value());

    // The non-integer 2.5 does not give adr_step a value, so it remains null. The integer 1 for
    // adr_min is accepted.
    ASSERT_TRUE(policies.updateFromJson(parse(R"({"adr_policy_uuid": "P", "adr_step": 2.5, "adr_min": 1})")));
    EXPECT_TRUE(policy->adr_step.isNull());
    EXPECT_EQ(1, policy->adr_min_dr.value());

    // Reloading rebuilds the policy from its row, which restores adr_step 30 and turns limit back
    // into an object whose type is "precent".
    EXPECT_TRUE(policies.reloadEntry(parse(R"({"adr_policy_uuid": "P"})")));
    EXPECT_EQ(30, policies.list().find("P")->adr_step.value());
    EXPECT_EQ("precent", policies.list().find("P")->limit["type"].asString());
}

ApplicationNetworkRow applicationNetworkRow(const std::string& uuid, const std::string& url) {
    ApplicationNetworkRow row;
    row.id = 1;
    row.app_net_uuid = uuid;
    row.url = url;
    row.updated_at = "2020-01-01T00:00:00Z";
    return row;
}

TEST(ApplicationNetworkListTest, updateFromJsonTakesEuiUrlAndCredentials) {
    FakeTable<ApplicationNetworkRow> table([](const ApplicationNetworkRow& row) { return row.app_net_uuid; });
    table.rows = {applicationNetworkRow("N", "http://one"), applicationNetworkRow("N", "http://two"),
                  applicationNetworkRow("M", "http://three")};
    ApplicationNetworkMemoryList networks(true, table.source());
    EXPECT_EQ((std::vector<std::string>{"M", "N"}), keysOf(networks));
    auto network = networks.list().find("N");
    EXPECT_EQ("http://one", network->url);

    // An update that carries only the key still restamps updated_at and leaves the url alone.
    ASSERT_TRUE(networks.updateFromJson(parse(R"({"application_network_uuid": "N"})")));
    EXPECT_EQ("http://one", network->url);
    EXPECT_NE("2020-01-01T00:00:00Z", network->updated_at);

    ASSERT_TRUE(networks.updateFromJson(parse(R"({
        "application_network_uuid": "N", "eui": "00:80:00:00:00:00:E1:9C", "url": "https://new",
        "options": {"api_key": "key", "password": "secret", "token": "ignored"}})")));
    // The colon-separated EUI is stored and printed as lower-case hyphenated pairs.
    EXPECT_EQ("00-80-00-00-00-00-e1-9c", network->eui.text());
    EXPECT_EQ("https://new", network->url);
    // Of the options, only known credentials are taken: token is ignored, and username stays empty
    // because it was not given.
    EXPECT_EQ("key", network->api_key);
    EXPECT_EQ("secret", network->password);
    EXPECT_EQ("", network->username);

    // An options member that is not an object is skipped, so the stored api_key stays. A url given
    // as an object throws and leaves the url unchanged.
    ASSERT_TRUE(networks.updateFromJson(parse(R"({"application_network_uuid": "N", "options": "x"})")));
    EXPECT_EQ("key", network->api_key);
    EXPECT_THROW(networks.updateFromJson(parse(R"({"application_network_uuid": "N", "url": {"a": 1}})")),
                 Json::Exception);
    EXPECT_EQ("https://new", network->url);

    // The reload looks the row up by its own key member.
    EXPECT_TRUE(networks.reloadEntry(parse(R"({"app_net_uuid": "N"})")));
    // The reload builds a new record from the table's first N row. The old pointer still shows the
    // url that was set in memory.
    EXPECT_EQ("http://one", networks.list().find("N")->url);
    EXPECT_EQ("https://new", network->url);
}

TEST(MemoryListTest, removeTakesTheRecordOutUnderTheCallersLock) {
    FakeTable<ApplicationNetworkRow> table([](const ApplicationNetworkRow& row) { return row.app_net_uuid; });
    table.rows = {applicationNetworkRow("N", "u"), applicationNetworkRow("M", "u")};
    ApplicationNetworkMemoryList networks(true, table.source());
    // The caller takes the list mutex before calling remove, and holds it for the rest of the
    // test.
    std::lock_guard<std::mutex> guard(networks.mutex());
    auto held = networks.list().find("N");
    // remove returns true for a present key and false once the key is gone. The pointer taken
    // beforehand still holds the record.
    EXPECT_TRUE(networks.remove("N"));
    EXPECT_FALSE(networks.remove("N"));
    EXPECT_EQ(1u, networks.list().size());
    EXPECT_EQ("N", held->app_net_uuid);
}

TEST(MemoryListTest, withoutADatabaseTheListsStayEmpty) {
    // Built without a table source, the list loads nothing. reloadEntry still returns true and
    // adds the "" placeholder.
    NetworkProfileMemoryList profiles(true);
    EXPECT_TRUE(profiles.list().empty());
    EXPECT_TRUE(profiles.reloadEntry(parse(R"({"network_profile_id": "A"})")));
    EXPECT_EQ((std::vector<std::string>{""}), keysOf(profiles));
}

}  // namespace
