// Network profiles, device profiles, ADR policies and application networks
// written to and read back from a real database.
#include <gtest/gtest.h>

#include <functional>

#include "StorageTestSupport.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::Rows;

// Builds a JSON object from name/value pairs; a repeated name keeps its last value.
Json::Value profileObject(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value result(Json::objectValue);
    for (const auto& member : members) result[member.first] = member.second;
    return result;
}

// How the tests reach one kind of record by its key.
struct KindCase {
    // Shown in SCOPED_TRACE so a failure names the kind.
    const char* name;
    // Used to count every row of the kind, to check that a delete removed only its own record.
    const char* table;
    std::function<bool(LoraDatabase&, const std::string&)> add;
    // Succeeds when a row id is found for the key.
    std::function<bool(LoraDatabase&, const std::string&)> exists;
    std::function<std::string(LoraDatabase&, const std::string&)> readKey;
    // Changes the record of that key so that it shows in changedRowsSql.
    std::function<bool(LoraDatabase&, const std::string&)> update;
    // Must count exactly one row after update, so each key is removed before the next one is
    // changed.
    const char* changedRowsSql;
    std::function<void(LoraDatabase&, const std::string&)> remove;
};

const std::vector<KindCase>& kindCases() {
    // Built once and shared. ADR policies are looked up and deleted by uuid but updated by
    // adr_policy_id, so both are derived from the same key as "id " plus the key. An application
    // network needs an eui to be added.
    static const std::vector<KindCase> cases = {
        {"network profile", "network_profiles",
         [](LoraDatabase& db, const std::string& key) {
             // Only the key is set, so every other column starts empty and only update can make
             // changedRowsSql count the row.
             return db.addNetworkProfile(profileObject({{"network_profile_id", key}}));
         },
         [](LoraDatabase& db, const std::string& key) { return db.getNetworkProfileRowId(key); },
         [](LoraDatabase& db, const std::string& key) { return db.getNetworkProfile(key).network_profile_id; },
         [](LoraDatabase& db, const std::string& key) {
             return db.updateNetworkProfile(profileObject({{"network_profile_id", key}, {"rx1_delay", 5}}));
         },
         "SELECT count(*) FROM network_profiles WHERE rx1_delay = 5",
         [](LoraDatabase& db, const std::string& key) { db.deleteNetworkProfile(key); }},
        {"device profile", "device_profiles",
         [](LoraDatabase& db, const std::string& key) {
             return db.addDeviceProfile(profileObject({{"device_profile_id", key}}));
         },
         [](LoraDatabase& db, const std::string& key) { return db.getDeviceProfileRowId(key); },
         [](LoraDatabase& db, const std::string& key) { return db.getDeviceProfile(key).device_profile_id; },
         [](LoraDatabase& db, const std::string& key) {
             return db.updateDeviceProfile(profileObject({{"device_profile_id", key}, {"rx1_delay", 5}}));
         },
         "SELECT count(*) FROM device_profiles WHERE rx1_delay = 5",
         [](LoraDatabase& db, const std::string& key) { db.deleteDeviceProfile(key); }},
        {"adr policy", "adr_policies",
         [](LoraDatabase& db, const std::string& key) {
             return db.addAdrPolicy(profileObject({{"adr_policy_uuid", key}, {"adr_policy_id", "id " + key}}));
         },
         [](LoraDatabase& db, const std::string& key) { return db.getAdrPolicyRowIdByUuid(key); },
         [](LoraDatabase& db, const std::string& key) { return db.getAdrPolicy(key).adr_policy_uuid; },
         [](LoraDatabase& db, const std::string& key) {
             return db.updateAdrPolicy(profileObject({{"adr_policy_id", "id " + key}, {"type", "changed"}}));
         },
         "SELECT count(*) FROM adr_policies WHERE type = 'changed'",
         [](LoraDatabase& db, const std::string& key) { db.deleteAdrPolicy(key); }},
        {"application network", "application_networks",
         [](LoraDatabase& db, const std::string& key) {
             Json::Value network = profileObject({{"app_net_uuid", key}, {"eui", "00-11-22-33-44-55-66-77"}});
             return db.addApplicationNetwork(network);
         },
         [](LoraDatabase& db, const std::string& key) { return db.getApplicationNetworkRowId(key); },
         [](LoraDatabase& db, const std::string& key) { return db.getApplicationNetwork(key).app_net_uuid; },
         [](LoraDatabase& db, const std::string& key) {
             Json::Value network = profileObject({{"app_net_uuid", key}, {"url", "changed"}});
             return db.updateApplicationNetwork(network);
         },
         "SELECT count(*) FROM application_networks WHERE url = 'changed'",
         [](LoraDatabase& db, const std::string& key) { db.deleteApplicationNetwork(key); }},
    };
    return cases;
}

class StorageProfilesTest : public StorageTest::Database {};

// Keys that look like SQL, quotes or column names are stored as they are and
// select, change and delete only their own record.
TEST_F(StorageProfilesTest, KeysAreStoredLiterallyAndMatchOnlyThemselves) {
    for (const KindCase& kind : kindCases()) {
        SCOPED_TRACE(kind.name);
        // "other" is added first and never removed, so each delete can be checked to spare an
        // unrelated record. rowsBefore includes it, and each key's add and remove must return the
        // table to that count.
        ASSERT_TRUE(kind.add(*database, "other"));
        const std::string countAll = std::string("SELECT count(*) FROM ") + kind.table;
        const std::string rowsBefore = value(countAll);
        for (const std::string& key : StorageTest::nastyTexts()) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(kind.add(*database, key));
            EXPECT_TRUE(kind.exists(*database, key));
            // A key with one extra character must not match, so lookups compare whole keys.
            EXPECT_FALSE(kind.exists(*database, key + "x"));
            EXPECT_EQ(key, kind.readKey(*database, key));

            EXPECT_TRUE(kind.update(*database, key));
            EXPECT_EQ("1", value(kind.changedRowsSql));

            kind.remove(*database, key);
            EXPECT_FALSE(kind.exists(*database, key));
            EXPECT_TRUE(kind.exists(*database, "other"));
            EXPECT_EQ(rowsBefore, value(countAll));
        }
    }
}

// A repeated add returns false and leaves the stored record as it was, so rx1_delay stays NULL and
// reads back empty. An ADR policy is refused when either its id or its uuid is already taken.
TEST_F(StorageProfilesTest, GuardedAddsRefuseARecordThatIsAlreadyStored) {
    EXPECT_TRUE(database->addNetworkProfile(profileObject({{"network_profile_id", "P1"}})));
    EXPECT_FALSE(database->addNetworkProfile(profileObject({{"network_profile_id", "P1"}, {"rx1_delay", 2}})));

    Json::Value network = profileObject({{"app_net_uuid", "U1"}, {"eui", "0011223344556677"}});
    EXPECT_TRUE(database->addApplicationNetwork(network));
    EXPECT_FALSE(database->addApplicationNetwork(network));

    EXPECT_TRUE(database->addAdrPolicy(profileObject({{"adr_policy_id", "A"}, {"adr_policy_uuid", "a-uuid"}})));
    EXPECT_FALSE(database->addAdrPolicy(profileObject({{"adr_policy_id", "B"}, {"adr_policy_uuid", "a-uuid"}})));
    EXPECT_FALSE(database->addAdrPolicy(profileObject({{"adr_policy_id", "A"}, {"adr_policy_uuid", "b-uuid"}})));

    EXPECT_EQ("1", value("SELECT count(*) FROM network_profiles WHERE network_profile_id = 'P1'"));
    EXPECT_EQ("", value("SELECT rx1_delay FROM network_profiles WHERE network_profile_id = 'P1'"));
    EXPECT_EQ("1", value("SELECT count(*) FROM application_networks"));
    EXPECT_EQ("1", value("SELECT count(*) FROM adr_policies"));
}

// Members without a column, such as not_a_column, are ignored rather than failing the add. The new
// row's id is above 3. ping_slot_frequency given as the integer 869 reads back as a float, and an
// unset rx2_datarate_index reads back as null.
TEST_F(StorageProfilesTest, NetworkProfileIsReadBackWithItsValuesAndTimes) {
    ASSERT_TRUE(database->addNetworkProfile(profileObject({{"network_profile_id", "P1"},
                                                    {"network_profile_uuid", "uuid-1"},
                                                    {"rx1_delay", 1},
                                                    {"rx2_frequency", 869.525},
                                                    {"ping_slot_frequency", 869},
                                                    {"channel_mask", "00ff"},
                                                    {"device_class", "C"},
                                                    {"class_c_timeout", 30},
                                                    {"not_a_column", 1}})));
    const NetworkProfileRow row = database->getNetworkProfile("P1");
    EXPECT_LT(3, row.id);
    EXPECT_EQ("uuid-1", row.network_profile_uuid);
    EXPECT_EQ(1, row.rx1_delay.value());
    EXPECT_FLOAT_EQ(869.525f, row.rx2_frequency.value());
    EXPECT_FLOAT_EQ(869.0f, row.ping_slot_frequency.value());
    EXPECT_TRUE(row.rx2_datarate_index.isNull());
    EXPECT_EQ("00ff", row.channel_mask);
    EXPECT_EQ("C", row.device_class);
    EXPECT_EQ(30, row.class_c_timeout.value());
    EXPECT_EQ(20u, row.created_at.size());
    EXPECT_EQ(row.created_at, row.updated_at);
    // A key with no record gives a row whose id is -1.
    EXPECT_EQ(-1, database->getNetworkProfile("unknown").id);
}

// 923.2875 survives unrounded. The integer 1234567 reads back as "1234567.0", so frequencies are
// stored as reals even when given as whole numbers.
TEST_F(StorageProfilesTest, FrequenciesKeepTheirFullPrecision) {
    ASSERT_TRUE(database->addNetworkProfile(profileObject({{"network_profile_id", "P1"}, {"rx2_frequency", 923.2875}})));
    EXPECT_EQ("923.2875", value("SELECT rx2_frequency FROM network_profiles WHERE network_profile_id = 'P1'"));
    ASSERT_TRUE(database->updateNetworkProfile(profileObject({{"network_profile_id", "P1"}, {"rx2_frequency", 1234567}})));
    EXPECT_EQ("1234567.0", value("SELECT rx2_frequency FROM network_profiles WHERE network_profile_id = 'P1'"));
}

// The id selects the row, and a network_profile_id in the object is not applied, so the key stays
// DEFAULT-CLASS-C. updated_at is set to a 20-character time, and no other row gets rx1_delay 2.
TEST_F(StorageProfilesTest, UpdateByIdChangesTheRowButNotItsKey) {
    const std::string id = value("SELECT id FROM network_profiles WHERE network_profile_id = 'DEFAULT-CLASS-C'");
    ASSERT_TRUE(database->updateNetworkProfileById(
        profileObject({{"id", std::stoi(id)}, {"rx1_delay", 2}, {"network_profile_id", "renamed"}})));
    Rows changed = rows("SELECT network_profile_id, rx1_delay, updated_at FROM network_profiles WHERE id = " + id);
    ASSERT_EQ(1u, changed.size());
    EXPECT_EQ("DEFAULT-CLASS-C", changed[0][0]);
    EXPECT_EQ("2", changed[0][1]);
    EXPECT_EQ(20u, changed[0][2].size());
    EXPECT_EQ("0", value("SELECT count(*) FROM network_profiles WHERE rx1_delay = 2 AND id != " + id));

    // An explicit updated_at in the object is stored as given rather than replaced by the current
    // time.
    ASSERT_TRUE(database->updateNetworkProfileById(
        profileObject({{"id", std::stoi(id)}, {"rx1_delay", 3}, {"updated_at", "2020-01-02T03:04:05Z"}})));
    EXPECT_EQ("2020-01-02T03:04:05Z", value("SELECT updated_at FROM network_profiles WHERE id = " + id));
}

// Without app_net_uuid, the update only matches a record whose key is empty. It still returns true
// but leaves U1's url unchanged.
TEST_F(StorageProfilesTest, UpdateByKeyWithoutTheKeySelectsOnlyTheEmptyKey) {
    Json::Value network = profileObject({{"app_net_uuid", "U1"}, {"eui", "0011223344556677"}, {"url", "http://a"}});
    ASSERT_TRUE(database->addApplicationNetwork(network));
    Json::Value change = profileObject({{"url", "http://b"}});
    EXPECT_TRUE(database->updateApplicationNetwork(change));
    EXPECT_EQ("http://a", database->getApplicationNetwork("U1").url);
}

// A member whose value its column cannot take fails the whole operation:
// nothing is written and the failure is logged.
TEST_F(StorageProfilesTest, MembersOfTheWrongTypeFailTheOperation) {
    struct Case {
        const char* what;
        std::function<bool(LoraDatabase&)> operation;
        const char* message;
    };
    // Text in a number column and an object in a text column are refused. Booleans pass only in
    // the unsigned supports_* columns of a device profile, so rx1_delay true fails. limit_values
    // must be a JSON array, not text. A fractional rx1_delay fails an update, and an id given as
    // text fails an update by id.
    const std::vector<Case> cases = {
        {"text in a number column",
         [](LoraDatabase& db) { return db.addNetworkProfile(profileObject({{"network_profile_id", "P"}, {"rx1_delay", "one"}})); },
         "SQL Query failed to add network profile record"},
        {"object in a text column",
         [](LoraDatabase& db) {
             return db.addNetworkProfile(profileObject({{"network_profile_id", "P"}, {"channel_mask", Json::Value(Json::objectValue)}}));
         },
         "SQL Query failed to add network profile record"},
        {"text in an unsigned column of a device profile",
         [](LoraDatabase& db) { return db.addDeviceProfile(profileObject({{"device_profile_id", "P"}, {"supports_join", "yes"}})); },
         "SQL Query failed to add device profile record"},
        {"boolean outside the unsigned columns of a device profile",
         [](LoraDatabase& db) { return db.addDeviceProfile(profileObject({{"device_profile_id", "P"}, {"rx1_delay", true}})); },
         "SQL Query failed to add device profile record"},
        {"limit values that are not an array",
         [](LoraDatabase& db) {
             return db.addAdrPolicy(profileObject({{"adr_policy_id", "P"}, {"adr_policy_uuid", "P"}, {"limit_values", "[1]"}}));
         },
         "SQL Query failed to add adr policy record"},
        {"update with a fractional number",
         [](LoraDatabase& db) {
             return db.updateDeviceProfile(profileObject({{"device_profile_id", "LW102-OTA-EU868"}, {"rx1_delay", 1.5}}));
         },
         "SQL Query failed to update device profile record"},
        {"update by an id that is not a number",
         [](LoraDatabase& db) { return db.updateAdrPolicyById(profileObject({{"id", "1"}, {"type", "x"}})); },
         "SQL Query failed to update adr policy record"},
    };
    // Joins the three row counts with the newest device-profile updated_at, so a failed update
    // that still touched a row would change this text too.
    const std::string countAll =
        "SELECT (SELECT count(*) FROM network_profiles) || (SELECT count(*) FROM device_profiles) ||"
        " (SELECT count(*) FROM adr_policies) || (SELECT max(updated_at) FROM device_profiles)";
    const std::string before = value(countAll);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        LogCapture log;
        EXPECT_FALSE(test.operation(*database));
        EXPECT_TRUE(log.contains(test.message));
        EXPECT_EQ(before, value(countAll));
    }
}

// false and true, and also the number 1.0, are taken as flags. class_b_timeout comes back as an
// unsigned value.
TEST_F(StorageProfilesTest, DeviceProfileTakesBooleansAsUnsignedFlags) {
    ASSERT_TRUE(database->addDeviceProfile(profileObject({{"device_profile_id", "DP"},
                                                   {"supports_join", false},
                                                   {"supports_class_b", true},
                                                   {"supports_class_c", 1.0},
                                                   {"mac_version", "1.0.3"},
                                                   {"class_b_timeout", 120}})));
    const DeviceProfileRow row = database->getDeviceProfile("DP");
    EXPECT_FALSE(row.supports_join);
    EXPECT_TRUE(row.supports_class_b);
    EXPECT_TRUE(row.supports_class_c);
    EXPECT_EQ("1.0.3", row.mac_version);
    EXPECT_EQ(120u, row.class_b_timeout.value());
    EXPECT_EQ(-1, database->getDeviceProfile("unknown").id);
}

// The options object is written as JSON text with tab indentation, and quotes and "--" are kept
// escaped inside it. It is parsed back into an equal object. The caller's network object still
// holds options as an object after the add.
TEST_F(StorageProfilesTest, ApplicationNetworkKeepsItsOptionsAsJsonAndLeavesTheCallersObjectAlone) {
    Json::Value options(Json::objectValue);
    options["password"] = "pa\"ss -- word";
    options["username"] = "user";
    Json::Value network = profileObject({{"app_net_uuid", "U1"},
                                  {"app_net_id", "N1"},
                                  {"eui", "00-11-22-33-44-55-66-77"},
                                  {"url", "https://example"},
                                  {"options", options}});
    ASSERT_TRUE(database->addApplicationNetwork(network));
    EXPECT_EQ(options, network["options"]);
    EXPECT_EQ("{\n\t\"password\" : \"pa\\\"ss -- word\",\n\t\"username\" : \"user\"\n}",
              value("SELECT options FROM application_networks"));

    const ApplicationNetworkRow row = database->getApplicationNetwork("U1");
    EXPECT_EQ("N1", row.app_net_id);
    // The dashed EUI is stored as plain hex, and lookup by EUI matches that exact value only.
    EXPECT_EQ("0011223344556677", value("SELECT eui FROM application_networks"));
    EXPECT_EQ(options, row.options);
    EXPECT_TRUE(database->getApplicationNetworkRowIdByEui(Lora::EUI("0011223344556677")));
    EXPECT_FALSE(database->getApplicationNetworkRowIdByEui(Lora::EUI("0011223344556678")));
}

// The limit_values array reads back equal, and a null adr_min_dr stays null. getAdrPolicyRowId
// matches on adr_policy_id, so the uuid does not find the row.
TEST_F(StorageProfilesTest, AdrPolicyIsReadBackWithItsLimitValues) {
    Json::Value limits(Json::arrayValue);
    limits.append(0);
    limits.append(5);
    ASSERT_TRUE(database->addAdrPolicy(profileObject({{"adr_policy_id", "A"},
                                               {"adr_policy_uuid", "a-uuid"},
                                               {"type", "custom"},
                                               {"limit_values", limits},
                                               {"adr_ack_limit_value", 64},
                                               {"adr_min_dr", Json::Value()}})));
    const AdrPolicyRow row = database->getAdrPolicy("a-uuid");
    EXPECT_EQ("A", row.adr_policy_id);
    EXPECT_EQ("custom", row.type);
    EXPECT_EQ(limits, row.limit_values);
    EXPECT_EQ(64, row.adr_ack_limit_value);
    EXPECT_TRUE(row.adr_min_dr.isNull());
    EXPECT_TRUE(database->getAdrPolicyRowId("A"));
    EXPECT_FALSE(database->getAdrPolicyRowId("a-uuid"));
}

}  // namespace
