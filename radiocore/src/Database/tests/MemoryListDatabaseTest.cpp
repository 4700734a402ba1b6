// The memory lists loaded from a real database: their table queries must
// match the schema column for column.
#include <gtest/gtest.h>

#include <memory>

#include "Database/AdrPolicy.h"
#include "Database/ApplicationNetwork.h"
#include "Database/DeviceProfile.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkProfile.h"
#include "DatabaseTestSupport.h"

namespace {

// Opens a real LoraDatabase in the test's folders and makes it the process database, which the
// memory lists built in these tests read through.
class MemoryListDatabaseTest : public DatabaseTest::DatabaseFolders {
protected:
    void SetUp() override {
        DatabaseFolders::SetUp();
        // The board has its run directory; the database makes only "lora" in it.
        NRV::Paths::makeDirectories(mapped(settings().runDirectory));
        m_database = std::make_unique<LoraDatabase>(settings().sourcePath);
        m_database->OpenDatabase();
        setCurrentDatabase(m_database.get());
    }
    void TearDown() override {
        // The database is unregistered before it is freed, so the process pointer never refers to
        // a destroyed object.
        setCurrentDatabase(nullptr);
        m_database.reset();
        DatabaseFolders::TearDown();
    }

    // ASSERT_TRUE inside this helper ends only the helper on failure, not the calling test.
    void run(const std::string& sql) {
        SqlDb::Client client(&m_database->connection());
        ASSERT_TRUE(client.query(sql, false)) << sql;
    }

private:
    std::unique_ptr<LoraDatabase> m_database;
};

TEST_F(MemoryListDatabaseTest, profileListsLoadTheStoredProfiles) {
    // Only some columns are given; the others take schema defaults or NULL, such as
    // ping_slot_frequency, which reads as null below.
    run("INSERT INTO network_profiles (network_profile_id, network_profile_uuid, rx1_delay, rx2_frequency, "
        "adr_ack_delay, device_class, class_c_timeout, created_at, updated_at) VALUES "
        "('NP-1', 'np-uuid', 3, 869.525, 32, 'C', 60, 'c', 'u');");
    run("INSERT INTO device_profiles (device_profile_id, device_profile_uuid, supports_class_b, mac_version, "
        "rx2_frequency, supports_join, created_at, updated_at) VALUES "
        "('DP-1', 'dp-uuid', 1, '1.0.3', 923.2, 0, 'c', 'u');");

    NetworkProfileMemoryList networkProfiles(true);
    auto networkProfile = networkProfiles.list().find("NP-1");
    ASSERT_NE(nullptr, networkProfile);
    // Profiles are found by their profile id, and the stored default profiles load alongside the
    // new one.
    EXPECT_TRUE(networkProfiles.list().contains("DEFAULT-CLASS-A"));
    EXPECT_EQ("np-uuid", networkProfile->network_profile_uuid);
    EXPECT_EQ(3, networkProfile->rx1_delay.value());
    EXPECT_FLOAT_EQ(869.525f, networkProfile->rx2_frequency.value());
    EXPECT_EQ(32, networkProfile->adr_ack_delay.value());
    EXPECT_EQ("C", networkProfile->device_class);
    EXPECT_EQ(60, networkProfile->class_c_timeout.value());
    EXPECT_TRUE(networkProfile->ping_slot_frequency.isNull());
    EXPECT_EQ("u", networkProfile->updated_at);

    DeviceProfileMemoryList deviceProfiles(true);
    auto deviceProfile = deviceProfiles.list().find("DP-1");
    ASSERT_NE(nullptr, deviceProfile);
    EXPECT_EQ("dp-uuid", deviceProfile->device_profile_uuid);
    EXPECT_TRUE(deviceProfile->supports_class_b);
    EXPECT_FALSE(deviceProfile->supports_join);
    // supports_32bit_f_cnt was not in the insert, yet it reads true.
    EXPECT_TRUE(deviceProfile->supports_32bit_f_cnt);
    EXPECT_EQ("1.0.3", deviceProfile->mac_version);
    EXPECT_FLOAT_EQ(923.2f, deviceProfile->rx2_frequency.value());
    EXPECT_EQ("u", deviceProfile->updated_at);
}

TEST_F(MemoryListDatabaseTest, policyAndApplicationNetworkListsLoadTheirRows) {
    run("INSERT INTO adr_policies (adr_policy_id, adr_policy_uuid, type, limit_type, limit_values, "
        "adr_ack_limit_type, adr_ack_limit_value, adr_step, created_at, updated_at) VALUES "
        "('policy', 'ap-uuid', 'custom', 'precent', '[1,2,3,4,5]', 'count', 64, 2, 'c', 'u');");
    run("INSERT INTO application_networks (app_net_id, app_net_uuid, eui, url, options, created_at, updated_at) "
        "VALUES ('net', 'an-uuid', '0011223344556677', 'https://apps', '{\"username\": \"user\"}', 'c', 'u');");

    AdrPolicyMemoryList policies(true);
    // Policies and application networks are found by their uuid, unlike profiles, which are found
    // by their id.
    auto policy = policies.list().find("ap-uuid");
    ASSERT_NE(nullptr, policy);
    EXPECT_EQ("policy", policy->adr_policy_id);
    // The five-element JSON array in limit_values appears under limit["values"], and
    // adr_ack_limit_value appears under adr_ack_limit["value"].
    EXPECT_EQ(5u, policy->limit["values"].size());
    EXPECT_EQ(64, policy->adr_ack_limit["value"].asInt());
    EXPECT_EQ(2, policy->adr_step.value());
    EXPECT_TRUE(policy->adr_min_dr.isNull());

    ApplicationNetworkMemoryList networks(true);
    auto network = networks.list().find("an-uuid");
    ASSERT_NE(nullptr, network);
    // An EUI stored as plain hex comes back in dashed form.
    EXPECT_EQ("00-11-22-33-44-55-66-77", network->eui.text());
    EXPECT_EQ("https://apps", network->url);
    // The username is read from the options JSON. The options have no api key, so api_key is
    // empty.
    EXPECT_EQ("user", network->username);
    EXPECT_EQ("", network->api_key);
}

}  // namespace
