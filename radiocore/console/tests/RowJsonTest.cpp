// The JSON forms of the rows the console lists: member names, types, null
// columns and the fixed-width texts that the management API reads.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "Database/AdrPolicy.h"
#include "Database/ApplicationNetwork.h"
#include "Database/DatabaseRows.h"
#include "Database/DeviceProfile.h"
#include "Database/NetworkProfile.h"

namespace {

// jsoncpp keeps object members in a sorted map, so the names come back in alphabetical order
// whatever order toJson added them in.
std::vector<std::string> memberNames(const Json::Value& object) { return object.getMemberNames(); }

// Checks that unset nullable columns appear as JSON null, and that set columns keep an integer,
// unsigned, boolean or double type. It also checks the member names and counts of three row types.
TEST(RowJsonTest, nullColumnsAreJsonNullAndSetOnesKeepTheirType) {
    NetworkProfileRow profile;
    profile.id = 7;
    profile.network_profile_id = "DEFAULT-CLASS-C";
    // A set value of 0 must still be an integer 0, not null.
    profile.rx1_delay.setValue(0);
    profile.rx2_frequency.setValue(869.525f);
    profile.class_b_timeout.setValue(300);
    Json::Value json = profile.toJson();
    EXPECT_EQ(7u, json["id"].asUInt());
    EXPECT_TRUE(json["rx1_delay"].isInt());
    EXPECT_EQ(0, json["rx1_delay"].asInt());
    EXPECT_TRUE(json["rx1_datarate_offset"].isNull());
    EXPECT_TRUE(json["adr_step"].isNull());
    EXPECT_TRUE(json["adr_min"].isNull());
    EXPECT_EQ(300, json["class_b_timeout"].asInt());
    // The stored single-precision value widened, not the decimal text.
    EXPECT_EQ(static_cast<double>(869.525f), json["rx2_frequency"].asDouble());
    // The decimal 869.525 is not exactly representable as a float, so the widened float and the
    // double literal differ.
    EXPECT_NE(869.525, json["rx2_frequency"].asDouble());
    // All 28 members are present, the null ones included.
    EXPECT_EQ(28u, json.size());

    DeviceProfileRow deviceProfile;
    // 4000000000 is larger than INT32_MAX, so the value must travel as unsigned to survive.
    deviceProfile.class_c_timeout.setValue(4000000000u);
    json = deviceProfile.toJson();
    EXPECT_TRUE(json["class_c_timeout"].isUInt());
    EXPECT_EQ(4000000000u, json["class_c_timeout"].asUInt());
    EXPECT_TRUE(json["class_b_timeout"].isNull());
    EXPECT_TRUE(json["supports_join"].isBool());
    // 24 members, again with the null columns counted.
    EXPECT_EQ(24u, json.size());

    DeviceRow device;
    // Sixteen hex digits are printed as eight lowercase pairs joined by dashes.
    device.device_eui = Lora::EUI("0080000000a0001c");
    device.network_profile_id.setValue(3);
    json = device.toJson();
    EXPECT_EQ("00-80-00-00-00-a0-00-1c", json["deveui"].asString());
    EXPECT_EQ(3u, json["network_profile_id"].asUInt());
    EXPECT_TRUE(json["device_profile_id"].isNull());
    // A device with no class set shows "A".
    EXPECT_EQ("A", json["class"].asString());
    // The row has an id field, but "id" is not among the 17 sorted names, so the device JSON
    // leaves it out.
    EXPECT_EQ((std::vector<std::string>{"class", "created_at", "deveui", "device_profile_id",
                                        "device_profile_updated_at", "firmware_version", "hardware_version", "last_app_nonce",
                                        "last_nonce", "last_seen", "name", "network_profile_id",
                                        "network_profile_updated_at", "product_id", "rejoin_count", "serial_number",
                                        "tags"}),
              memberNames(json));
}

// Checks that addresses, counters and control bytes print as lowercase hex of a fixed width. It
// uses all three packet row types and a session row.
TEST(RowJsonTest, addressesCountersAndControlBytesAreFixedWidthHex) {
    const struct {
        uint32_t devAddr;
        int32_t counter;
        int32_t control;
        const char* devAddrText;
        const char* counterText;
        const char* controlText;
    } cases[] = {
        {1, 255, 0, "00000001", "000000ff", "00"},
        {0x26011f2a, 0x10000, 0xa0, "26011f2a", "00010000", "a0"},
        {0xffffffff, -1, 0x80, "ffffffff", "ffffffff", "80"},
    };
    // For example, counter -1 prints as ffffffff, the 32-bit two's-complement pattern. Control
    // 0xa0 prints as two digits, "a0".
    for (const auto& c : cases) {
        PacketRow packet;
        packet.dev_addr = c.devAddr;
        packet.counter = c.counter;
        packet.control = c.control;
        UplinkPacketRow uplink;
        uplink.dev_addr = c.devAddr;
        uplink.counter = c.counter;
        uplink.control = c.control;
        DownlinkPacketRow downlink;
        downlink.dev_addr = c.devAddr;
        downlink.counter = c.counter;
        downlink.control = c.control;
        // All three packet row kinds must give identical texts for the same values.
        for (const Json::Value& json : {packet.toJson(), uplink.toJson(), downlink.toJson()}) {
            EXPECT_EQ(c.devAddrText, json["dev_addr"].asString());
            EXPECT_EQ(c.counterText, json["counter"].asString());
            EXPECT_EQ(c.controlText, json["control"].asString());
        }
    }

    SessionDetailRow session;
    session.dev_addr = 1;
    session.net_id = 0x13;
    // tx_power is stored unsigned, but the JSON reads it back as the signed -3.
    session.tx_power = static_cast<uint32_t>(-3);
    session.app_senc_key = Lora::CypherKey("2B7E151628AED2A6ABF7158809CF4F3C");
    const Json::Value json = session.toJson();
    EXPECT_EQ("00000001", json["dev_addr"].asString());
    // net_id is padded to six hex digits: 0x13 becomes "000013".
    EXPECT_EQ("000013", json["net_id"].asString());
    EXPECT_EQ(-3, json["tx_power"].asInt());
    EXPECT_EQ("2b7e151628aed2a6abf7158809cf4f3c", json["app_senc_key"].asString());
    // An unset key prints as 32 zero digits.
    EXPECT_EQ(std::string(32, '0'), json["js_int_key"].asString());
    // An unset joineui prints as eight ff pairs.
    EXPECT_EQ("ff-ff-ff-ff-ff-ff-ff-ff", json["joineui"].asString());
    EXPECT_TRUE(json["remote_join"].isBool());
    // The session record has 41 members.
    EXPECT_EQ(41u, json.size());
}

TEST(RowJsonTest, radioFiguresOnlyForReceivedFrames) {
    // Message types: 0 join request, 1 join accept, 2/4 data up, 3/5 data down.
    const struct {
        uint8_t messageType;
        bool hasFigures;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}};
    // The received types 0, 2 and 4 must carry rssi and snr. The sent types 1, 3 and 5 must not.
    for (const auto& c : cases) {
        PacketRow row;
        row.message_type = c.messageType;
        row.rssi = -97;
        row.snr = 7.5f;
        const Json::Value json = row.toJson();
        // The row is const, so reading a missing member returns null. Either a missing member or a
        // null one therefore counts as no figure.
        EXPECT_EQ(c.hasFigures, !json["rssi"].isNull()) << int(c.messageType);
        EXPECT_EQ(c.hasFigures, !json["snr"].isNull()) << int(c.messageType);
        if (c.hasFigures) {
            EXPECT_EQ(-97, json["rssi"].asInt());
        }
    }

    JoinRequestRow join;
    join.direction = "up";
    join.dev_nonce = 0x1234;
    // 0x1ffffffff needs 33 bits, so tmst must be read back as a 64-bit unsigned value.
    join.tmst = 0x1ffffffffull;
    Json::Value json = join.toJson();
    EXPECT_EQ(0x1234, json["nonce"].asInt());
    EXPECT_EQ(0x1ffffffffull, json["tmst"].asUInt64());
    EXPECT_EQ(13u, json.size());
    join.direction = "down";
    json = join.toJson();
    // A downward join drops these five members. That takes the upward record's 13 members down to
    // the 8 counted below.
    for (const char* member : {"joineui", "nonce", "mic", "rssi", "snr"}) EXPECT_FALSE(json.isMember(member)) << member;
    EXPECT_EQ("down", json["direction"].asString());
    EXPECT_EQ(8u, json.size());
}

TEST(RowJsonTest, storedJsonColumnsAreCopiedUnchanged) {
    ApplicationNetworkRow network;
    network.id = 2;
    network.eui = Lora::EUI("0011223344556677");
    network.options["api_key"] = "k";
    // A nested object checks that the whole stored tree is copied, not only its top level.
    network.options["nested"]["deep"] = 1;
    Json::Value json = network.toJson();
    EXPECT_EQ(network.options, json["options"]);
    EXPECT_EQ("00-11-22-33-44-55-66-77", json["eui"].asString());

    AdrPolicyRow policy;
    policy.limit_values.append(0);
    policy.limit_values.append(5);
    policy.adr_max_dr.setValue(5);
    json = policy.toJson();
    // The stored array is copied unchanged. The adr_max_dr field is published under the name
    // "adr_max".
    EXPECT_EQ(policy.limit_values, json["limit_values"]);
    EXPECT_EQ(5, json["adr_max"].asInt());
    EXPECT_TRUE(json["adr_min"].isNull());
}

}  // namespace
