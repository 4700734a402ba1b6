/*
 * Tests the fromColumns readers, which build row structs from the columns of one result row by
 * position, and the record types built from those rows. ApplicationNetwork pulls credentials out
 * of an options JSON, AdrPolicy assembles its limit objects, NetworkProfile applies a
 * plan-dependent RX2 default, and DeviceProfile has its own defaults and reads booleans from
 * decimal text. Because the columns helper returns "" past the end, short rows test each field's
 * empty-column behaviour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Database/AdrPolicy.h"
#include "Database/ApplicationNetwork.h"
#include "Database/DeviceProfile.h"
#include "Database/NetworkProfile.h"
#include "Util/NetworkServerConfig.h"

namespace {

// The columns of one result row, read by position ("" past the end).
ColumnReader columns(std::vector<std::string> values) {
    // The lambda holds its own copy of the vector, so the reader stays valid after the caller's
    // vector is gone.
    return [values](unsigned index) { return index < values.size() ? values[index] : std::string(); };
}

ApplicationNetworkRow applicationNetworkRow(const std::string& eui, const std::string& options) {
    // Positions match the checks below: id, app_net_id, app_net_uuid, EUI, url, options,
    // created_at, then updated_at.
    return ApplicationNetworkRow::fromColumns(
        columns({"7", "net-7", "uuid-7", eui, "https://apps.example", options, "2024-01-01T00:00:00Z", ""}));
}

TEST(ApplicationNetworkRowTest, takesOnlyTheCredentialsFoundInTheOptions) {
    struct Case {
        const char* options;
        const char* apiKey;
        const char* username;
        const char* password;
        const char* clientId;
    };
    // Unparsable options, an empty column or a JSON array all give empty credentials. Numbers and
    // booleans are turned into text, such as "42" and "true", and unknown keys like "other" are
    // ignored.
    const Case cases[] = {
        {R"({"api_key": "k1"})", "k1", "", "", ""},
        {R"({"api_key": "k", "username": "u", "password": "p", "client_id": "c", "other": "o"})", "k", "u", "p", "c"},
        {"not json at all", "", "", "", ""},
        {"", "", "", "", ""},
        {R"(["api_key"])", "", "", "", ""},
        {R"({"api_key": 42, "username": true})", "42", "true", "", ""},
        // An option of the wrong kind leaves its credential empty, the rest is kept.
        {R"({"api_key": {"nested": 1}, "password": "p"})", "", "", "p", ""},
    };
    for (const Case& c : cases) {
        ApplicationNetwork network(applicationNetworkRow("0011223344556677", c.options));
        EXPECT_EQ(c.apiKey, network.api_key) << c.options;
        EXPECT_EQ(c.username, network.username) << c.options;
        EXPECT_EQ(c.password, network.password) << c.options;
        EXPECT_EQ(c.clientId, network.client_id) << c.options;
    }
}

TEST(ApplicationNetworkRowTest, readsColumnsByPosition) {
    ApplicationNetworkRow row = applicationNetworkRow("0011223344556677", "{}");
    EXPECT_EQ(7, row.id);
    EXPECT_EQ("net-7", row.app_net_id);
    EXPECT_EQ("uuid-7", row.app_net_uuid);
    EXPECT_EQ("00-11-22-33-44-55-66-77", row.eui.text());
    EXPECT_EQ("https://apps.example", row.url);
    EXPECT_EQ("2024-01-01T00:00:00Z", row.created_at);

    ApplicationNetwork network(row);
    EXPECT_EQ("uuid-7", network.key());
    EXPECT_EQ(row.eui, network.eui);
    EXPECT_EQ(0x0011223344556677ULL, network.eui.value());

    // An empty EUI column reads as all zeros. A default-built row instead has id -1 and an EUI of
    // all ff.
    EXPECT_EQ("00-00-00-00-00-00-00-00", applicationNetworkRow("", "{}").eui.text());
    EXPECT_EQ(-1, ApplicationNetworkRow().id);
    EXPECT_EQ("ff-ff-ff-ff-ff-ff-ff-ff", ApplicationNetworkRow().eui.text());
}

TEST(AdrPolicyRowTest, emptyColumnsLeaveOptionalFieldsNull) {
    AdrPolicyRow row = AdrPolicyRow::fromColumns(
        columns({"3", "policy-3", "uuid-3", "custom", "precent", "[10, 20, 30, 40, 50]", "count", "", "", "", ""}));
    EXPECT_EQ(3, row.id);
    EXPECT_EQ(0, row.adr_ack_limit_value);
    for (bool isNull : {row.adr_step.isNull(), row.adr_min_dr.isNull(), row.adr_max_dr.isNull()}) EXPECT_TRUE(isNull);
    EXPECT_FALSE(row.adr_step.isSet());

    AdrPolicy policy(row);
    EXPECT_EQ("uuid-3", policy.key());
    // The policy turns the limit type and the parsed limit values into an object with exactly two
    // members. adr_ack_limit likewise gets a type and an int value.
    EXPECT_EQ("precent", policy.limit["type"].asString());
    EXPECT_EQ(5u, policy.limit["values"].size());
    EXPECT_EQ(2u, policy.limit.size());
    EXPECT_EQ("count", policy.adr_ack_limit["type"].asString());
    EXPECT_TRUE(policy.adr_ack_limit["value"].isInt());
    EXPECT_EQ(0, policy.adr_ack_limit["value"].asInt());

    AdrPolicyRow filled = AdrPolicyRow::fromColumns(
        columns({"4", "p", "u", "t", "lt", "", "at", "-7", "300", "2", "5", "c", "d"}));
    EXPECT_EQ(-7, filled.adr_ack_limit_value);
    EXPECT_EQ(300, filled.adr_step.value());
    EXPECT_EQ(2, filled.adr_min_dr.value());
    EXPECT_EQ(5, filled.adr_max_dr.value());
    EXPECT_TRUE(filled.limit_values.isNull());
    EXPECT_EQ("d", filled.updated_at);
}

class NetworkProfileRowTest : public ::testing::Test {
protected:
    void TearDown() override { networkServerConfig() = Json::Value(Json::objectValue); }

    // This writes the global config that NetworkProfile reads when building a profile. TearDown
    // clears it again.
    static void usePlan(const char* plan, const char* country) {
        networkServerConfig()["lora"]["channelPlan"] = plan;
        networkServerConfig()["lora"]["country"] = country;
    }

    // A stored profile with the given RX2 and ping-slot frequency columns.
    static NetworkProfileRow row(const std::string& rx2Frequency, const std::string& pingSlotFrequency) {
        // There are 25 columns, all empty except these. Position 6 is RX2 frequency, 16 is
        // adr_ack_delay, 19 is ping-slot frequency, 20 is device_class and 21 is class_b_timeout,
        // as the checks in this fixture's tests show.
        std::vector<std::string> values(25);
        values[0] = "9";
        values[1] = "profile-9";
        values[2] = "uuid-9";
        values[6] = rx2Frequency;
        values[16] = "32";
        values[19] = pingSlotFrequency;
        values[20] = "B";
        values[21] = "70000";
        return NetworkProfileRow::fromColumns(columns(values));
    }
};

TEST_F(NetworkProfileRowTest, aMissingRx2FrequencyTakesThePlanDefaultOnlyInIsrael) {
    struct Case {
        const char* plan;
        const char* country;
        const char* storedRx2;
        bool expectedNull;
        float expectedRx2;
    };
    // A missing RX2 frequency becomes 919.1 only with AS923-4 and ISRAEL. A stored value always
    // wins, and any other plan or country leaves a missing value null.
    const Case cases[] = {
        {"AS923-4", "ISRAEL", "", false, 919.1f},
        {"AS923-4", "ISRAEL", "923.2", false, 923.2f},
        {"AS923-4", "JORDAN", "", true, 0},
        {"AS923-1", "ISRAEL", "", true, 0},
        {"EU868", "", "869.525", false, 869.525f},
    };
    for (const Case& c : cases) {
        usePlan(c.plan, c.country);
        NetworkProfile profile(row(c.storedRx2, ""));
        EXPECT_EQ(c.expectedNull, profile.rx2_frequency.isNull()) << c.plan << " " << c.country;
        if (!c.expectedNull) {
            EXPECT_FLOAT_EQ(c.expectedRx2, profile.rx2_frequency.value());
        }
        // The ping-slot column is empty in every case, and no case fills it in.
        EXPECT_TRUE(profile.ping_slot_frequency.isNull());
    }
}

TEST_F(NetworkProfileRowTest, copiesEveryColumnAndKeysById) {
    NetworkProfile profile(row("869.525", "869.525"));
    EXPECT_EQ("profile-9", profile.key());
    EXPECT_EQ("uuid-9", profile.network_profile_uuid);
    EXPECT_EQ(9, profile.id);
    EXPECT_TRUE(profile.adr_ack_delay.isSet());
    EXPECT_EQ(32, profile.adr_ack_delay.value());
    EXPECT_EQ("B", profile.device_class);
    EXPECT_EQ(static_cast<uint16_t>(70000), profile.class_b_timeout.value());  // kept in 16 bits
    EXPECT_TRUE(profile.rx1_delay.isNull());
    EXPECT_FALSE(profile.rx1_delay.isSet());
}

TEST(DeviceProfileRowTest, defaultsBeforeARowAndBooleansFromDecimalValues) {
    // A default row gives id -1, an empty key, MAC "1.0", regional parameters "1.0.2", join and
    // 32-bit frame counters on, and class B and C off.
    DeviceProfile empty{DeviceProfileRow()};
    EXPECT_EQ(-1, empty.id);
    EXPECT_EQ("", empty.key());
    EXPECT_EQ("1.0", empty.mac_version);
    EXPECT_EQ("1.0.2", empty.reg_params_revision);
    EXPECT_TRUE(empty.supports_join);
    EXPECT_TRUE(empty.supports_32bit_f_cnt);
    EXPECT_FALSE(empty.supports_class_b);
    EXPECT_FALSE(empty.supports_class_c);

    // Positions 4, 10 and 15 hold class_b_timeout, mac_version and rx2_frequency. The boolean
    // columns are decimal text.
    std::vector<std::string> values(24);
    values[0] = "5";
    values[1] = "dp-5";
    values[3] = "0";
    values[4] = "5000000";
    values[8] = "2";
    values[10] = "1.0.3";
    values[15] = "869.525";
    values[21] = "1";
    DeviceProfile profile{DeviceProfileRow::fromColumns(columns(values))};
    EXPECT_EQ("dp-5", profile.key());
    EXPECT_FALSE(profile.supports_class_b);
    EXPECT_TRUE(profile.supports_class_c);
    EXPECT_FALSE(profile.supports_join);  // an empty column reads as false
    EXPECT_TRUE(profile.supports_32bit_f_cnt);
    EXPECT_EQ(5000000u, profile.class_b_timeout.value());
    EXPECT_EQ("1.0.3", profile.mac_version);
    // An empty regional-parameters column gives "" rather than the default "1.0.2", and an empty
    // class C timeout stays null.
    EXPECT_EQ("", profile.reg_params_revision);
    EXPECT_FLOAT_EQ(869.525f, profile.rx2_frequency.value());
    EXPECT_TRUE(profile.class_c_timeout.isNull());
}

}  // namespace
