// Join decisions from the configuration: EUI filters, the local join
// server's key, the allow-list, zero-touch keys and device addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Lora/NetworkServerConstants.h"
#include "Lora/Provisioning.h"
#include "Lora/TextKeyDerivation.h"
#include "MacTestSupport.h"
#include "OpenSslOracle.h"

namespace {
namespace ProvisioningCases {

using MacTest::MacFixture;
using MacTest::parseJson;

// The compact hex forms of these EUIs, 00800000a0001234 and 00999999a0000001, also appear in the
// configurations and in the zero-touch input text.
const Lora::EUI DEV_EUI("00-80-00-00-a0-00-12-34");
const Lora::EUI JOIN_EUI("00-99-99-99-a0-00-00-01");

class ProvisioningTest : public MacFixture {};

TEST_F(ProvisioningTest, FilterListsMatchSingleEuisAndInclusiveRanges) {
    // A range is a two-element array of bounds, inclusive at both ends, and bounds may use colons
    // and upper case. A one-element array, a range with a number as a bound and an object entry
    // match nothing.
    const Json::Value filters = parseJson(R"([
        "00-00-00-00-00-00-00-10",
        ["00-00-00-00-00-00-01-00", "00:00:00:00:00:00:01:FF"],
        ["00-00-00-00-00-00-05-00"],
        ["00-00-00-00-00-00-06-00", 7],
        {"eui": "00-00-00-00-00-00-07-00"}
    ])");
    const struct {
        const char* eui;
        bool matches;
    } cases[] = {
        {"00-00-00-00-00-00-00-10", true},  {"00-00-00-00-00-00-01-80", true},
        {"00-00-00-00-00-00-01-ff", true},  {"00-00-00-00-00-00-02-00", false},
        {"00-00-00-00-00-00-00-ff", false}, {"00-00-00-00-00-00-05-00", false},
        {"00-00-00-00-00-00-06-00", false}, {"00-00-00-00-00-00-07-00", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.matches, Lora::matchesFilterList(Lora::EUI(c.eui), filters)) << c.eui;
    // An empty list, and a plain string that is not a list, match nothing even when the string is
    // the same EUI.
    EXPECT_FALSE(Lora::matchesFilterList(DEV_EUI, Json::Value(Json::arrayValue)));
    EXPECT_FALSE(Lora::matchesFilterList(DEV_EUI, Json::Value("00-80-00-00-a0-00-12-34")));
}

// The key is expected only when network.eui equals the JoinEUI as compact lower-case hex and the
// switch is missing or true. A non-boolean switch counts as off.
TEST_F(ProvisioningTest, LocalJoinServerKeyNeedsTheExactJoinEuiAndTheServerOn) {
    const std::string key = "009e604a6e419cd6a010ed980eea3d8a";
    const struct {
        const char* name;
        const char* network;
        bool hasKey;
    } cases[] = {
        {"server on by default", R"({"eui": "00999999a0000001"})", true},
        {"server switched on", R"({"eui": "00999999a0000001", "localJoinServerEnabled": true})", true},
        {"server switched off", R"({"eui": "00999999a0000001", "localJoinServerEnabled": false})", false},
        {"switch of the wrong type", R"({"eui": "00999999a0000001", "localJoinServerEnabled": "yes"})", false},
        {"upper-case JoinEUI", R"({"eui": "00999999A0000001"})", false},
        {"separated JoinEUI", R"({"eui": "00-99-99-99-a0-00-00-01"})", false},
        {"other JoinEUI", R"({"eui": "00999999a0000002"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole network section is replaced for each case before the key is added back, so no
        // switch from an earlier case survives.
        networkServerConfig()["network"] = parseJson(c.network);
        networkServerConfig()["network"]["key"] = key;
        const Lora::CypherKey result = Lora::getLocalJoinServerKey(JOIN_EUI);
        EXPECT_EQ(c.hasKey ? Lora::CypherKey(key) : Lora::UnsetKey, result);
    }
}

TEST_F(ProvisioningTest, AllowListTakesTheFirstEntryOfADeviceAndSkipsMalformedOnes) {
    // The first two entries are malformed and skipped. Entry 2 names DEV_EUI in dashed form and
    // entry 3 names it in compact form, so both refer to the same device.
    setConfig(R"({"whitelist": {"enabled": true, "devices": [
        "not an entry",
        {"deveui": 42, "appkey": "ffeeddccbbaa99887766554433221100"},
        {"deveui": "00-80-00-00-a0-00-12-34", "appeui": "00-00-00-00-00-00-00-77", "class": "C",
         "device_profile_id": "dp", "network_profile_id": "np"},
        {"deveui": "00800000a0001234", "appkey": "009e604a6e419cd6a010ed980eea3d8a"}
    ]}})");
    Lora::EUI appEui = JOIN_EUI;
    std::string deviceClass, deviceProfile, networkProfile;

    // The first entry of the device has no key: it still sets the rest.
    EXPECT_EQ(Lora::UnsetKey, Lora::findAllowListKey(DEV_EUI, appEui, deviceClass, deviceProfile, networkProfile));
    EXPECT_EQ("00-00-00-00-00-00-00-77", appEui.text());
    EXPECT_EQ("C", deviceClass);
    EXPECT_EQ("dp", deviceProfile);
    EXPECT_EQ("np", networkProfile);

    // With entry 2's deveui removed, the lookup falls to entry 3, which has a key. deviceClass is
    // cleared first to show that entry 3, having no class, leaves it untouched.
    networkServerConfig()["whitelist"]["devices"][2].removeMember("deveui");
    deviceClass.clear();
    EXPECT_EQ(Lora::CypherKey(std::string("009e604a6e419cd6a010ed980eea3d8a")),
              Lora::findAllowListKey(DEV_EUI, appEui, deviceClass, deviceProfile, networkProfile));
    EXPECT_EQ("", deviceClass);

    // With the list disabled, no key is returned even though a matching entry exists.
    networkServerConfig()["whitelist"]["enabled"] = false;
    EXPECT_EQ(Lora::UnsetKey, Lora::findAllowListKey(DEV_EUI, appEui, deviceClass, deviceProfile, networkProfile));
}

// Joins look devices up by DevEUI; the answer follows the list when it is
// replaced, reordered or grows.
TEST_F(ProvisioningTest, AllowListLookUpFollowsTheListAsItChanges) {
    // Each entry's class is its device number, so the class that comes back shows which entry
    // answered.
    const auto listOf = [](const std::vector<uint32_t>& devices) {
        Json::Value list(Json::arrayValue);
        for (uint32_t device : devices) {
            Json::Value entry;
            entry["deveui"] = Lora::EUI::fromValue(0x0080000000000000ull + device).text();
            entry["class"] = std::to_string(device);
            list.append(entry);
        }
        return list;
    };
    // The class starts as "none", so a device with no entry reads "none".
    const auto classOf = [](uint32_t device) {
        Lora::EUI appEui = JOIN_EUI;
        std::string deviceClass = "none", deviceProfile, networkProfile;
        Lora::findAllowListKey(Lora::EUI::fromValue(0x0080000000000000ull + device), appEui, deviceClass,
                               deviceProfile, networkProfile);
        return deviceClass;
    };
    setConfig(R"({"whitelist": {"enabled": true}})");
    std::vector<uint32_t> devices;
    for (uint32_t device = 1; device <= 3000; ++device) devices.push_back(device);
    networkServerConfig()["whitelist"]["devices"] = listOf(devices);
    EXPECT_EQ("1", classOf(1));
    EXPECT_EQ("3000", classOf(3000));
    EXPECT_EQ("none", classOf(3001));

    // The same length, the entries in another order.
    std::reverse(devices.begin(), devices.end());
    // Same length and same members, only reversed: both ends must still answer from the new list.
    networkServerConfig()["whitelist"]["devices"] = listOf(devices);
    EXPECT_EQ("3000", classOf(3000));
    EXPECT_EQ("1", classOf(1));

    devices.push_back(3001);
    networkServerConfig()["whitelist"]["devices"] = listOf(devices);
    EXPECT_EQ("3001", classOf(3001));
    // Shrinking the list to one entry must drop device 1 and find device 7.
    networkServerConfig()["whitelist"]["devices"] = listOf({7});
    EXPECT_EQ("none", classOf(1));
    EXPECT_EQ("7", classOf(7));
}

TEST_F(ProvisioningTest, ZeroTouchKeyIsTheCmacOfBothEuisBaseKeyAndSaltUnderTheDerivationKey) {
    // Turns 32 hex characters into 16 key bytes, then lets OpenSSL compute the CMAC of the text
    // under that key.
    auto reference = [](const std::string& derivationKey, const std::string& text) {
        uint8_t key[16];
        for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(std::stoi(derivationKey.substr(2 * i, 2), nullptr, 16));
        uint8_t tag[16];
        OpenSslOracle::Cmac().tag(key, reinterpret_cast<const uint8_t*>(text.data()), text.size(), tag);
        return Lora::CypherKey(tag);
    };
    // The input is the DevEUI hex, the JoinEUI hex, the base key and the salt, joined with nothing
    // between them.
    const std::string input = "00800000a000123400999999a0000001" "base" "salt";

    // An empty base key gives no key.
    networkServerConfig()["network"]["baseKey"] = "";
    networkServerConfig()["network"]["salt"] = "salt";
    EXPECT_EQ(Lora::UnsetKey, Lora::deriveZeroTouchKey(DEV_EUI, JOIN_EUI));

    networkServerConfig()["network"]["baseKey"] = "base";
    // With no keyDerivationKey configured, the derivation is expected to use the fixed key passed
    // to the reference here.
    EXPECT_EQ(reference("5d91c3e07a4f6b28d0e9a7c35f81b64e", input), Lora::deriveZeroTouchKey(DEV_EUI, JOIN_EUI));

    networkServerConfig()["network"]["keyDerivationKey"] = "009e604a6e419cd6a010ed980eea3d8a";
    EXPECT_EQ(reference("009e604a6e419cd6a010ed980eea3d8a", input), Lora::deriveZeroTouchKey(DEV_EUI, JOIN_EUI));

    // A text of 256 bytes or more counts only up to its length modulo 256,
    // as every other gateway derives it: 300 bytes count as their first 44.
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += static_cast<char>('a' + i % 26);
    Lora::CypherKey key;
    ASSERT_TRUE(Lora::deriveKeyFromText(longText, key));
    // 300 mod 256 = 44, and 256 mod 256 = 0, so the second text derives like an empty one.
    EXPECT_EQ(reference("009e604a6e419cd6a010ed980eea3d8a", longText.substr(0, 44)), key);
    ASSERT_TRUE(Lora::deriveKeyFromText(std::string(256, 'z'), key));
    EXPECT_EQ(reference("009e604a6e419cd6a010ed980eea3d8a", ""), key);

    // A key of only two bytes is not accepted, so derivation yields no key.
    networkServerConfig()["network"]["keyDerivationKey"] = "0001";
    EXPECT_EQ(Lora::UnsetKey, Lora::deriveZeroTouchKey(DEV_EUI, JOIN_EUI));
}

TEST_F(ProvisioningTest, AllocatedAddressesCarryTheNwkIdAndStayInTheRange) {
    // The range 0x100 to 0x1ff holds 256 addresses, more than the 200 drawn.
    networkServerConfig()["addressRange"] = parseJson(R"({"start": "00000100", "end": "000001ff"})");
    std::set<uint32_t> drawn;
    // Every reservation is kept alive in the vector, so each drawn address stays reserved while
    // the later ones are drawn.
    std::vector<std::unique_ptr<AddressReservation>> reservations;
    for (int i = 0; i < 200; ++i) {
        reservations.push_back(std::make_unique<AddressReservation>());
        uint32_t devAddr = 0;
        ASSERT_TRUE(Lora::allocateDevAddr(DEV_EUI, devAddr, *reservations.back()));
        // The top seven bits must be 0x13 (0x26000000 >> 25), and the low 25 bits must lie within
        // the configured range.
        EXPECT_EQ(0x26000000u, devAddr & 0xFE000000u);
        EXPECT_GE(devAddr & 0x01FFFFFFu, 0x100u);
        EXPECT_LE(devAddr & 0x01FFFFFFu, 0x1FFu);
        drawn.insert(devAddr);
    }
    // Reserved addresses are never handed out twice.
    EXPECT_EQ(200u, drawn.size());
    // Destroying the reservations frees their addresses, so reserving one again succeeds.
    reservations.clear();
    EXPECT_TRUE(list->reserveAddress(*drawn.begin()));
}

TEST_F(ProvisioningTest, AFullRangeFailsAndTheLastFreeAddressIsFound) {
    // With NetID 000000 the addresses are the range values themselves. Devices 1 and 3 are stored,
    // leaving 2 as the only free address.
    networkServerConfig()["lora"]["netID"] = "000000";
    networkServerConfig()["addressRange"] = parseJson(R"({"start": "00000001", "end": "00000003"})");
    UtcTimeRecord joined;
    for (uint32_t devAddr : {1u, 3u})
        ASSERT_TRUE(list->addDevice(std::make_shared<Device>(devAddr, Lora::EUI::fromValue(devAddr), JOIN_EUI, JOIN_EUI,
                                                             0, Lora::UnsetKey, Lora::UnsetKey, 0, 0, 0, true, joined,
                                                             "", "", "", "", "", "", ""),
                                    false));
    AddressReservation reservation;
    uint32_t devAddr = 0;
    ASSERT_TRUE(Lora::allocateDevAddr(DEV_EUI, devAddr, reservation));
    EXPECT_EQ(2u, devAddr);

    // While the join of address 2 is under way the range is full.
    AddressReservation another;
    EXPECT_FALSE(Lora::allocateDevAddr(Lora::EUI("00-00-00-00-00-00-00-09"), devAddr, another));
    reservation.release();
    EXPECT_TRUE(Lora::allocateDevAddr(Lora::EUI("00-00-00-00-00-00-00-09"), devAddr, another));
}

TEST_F(ProvisioningTest, AStoredDeviceKeepsItsAddressEvenOutsideTheRange) {
    networkServerConfig()["addressRange"] = parseJson(R"({"start": "00000100", "end": "000001ff"})");
    // 0x00ABCDEF lies outside the range, yet the stored device is given it back, and no
    // reservation is held for it.
    ASSERT_TRUE(database->saveJoinedDevice(0x00ABCDEF, DEV_EUI, JOIN_EUI, JOIN_EUI, 0x13, Lora::UnsetKey,
                                           Lora::UnsetKey, 0, 0, "", "", ""));
    AddressReservation reservation;
    uint32_t devAddr = 0;
    ASSERT_TRUE(Lora::allocateDevAddr(DEV_EUI, devAddr, reservation));
    EXPECT_EQ(0x00ABCDEFu, devAddr);
    EXPECT_FALSE(reservation.isHeld());
}

TEST_F(ProvisioningTest, ConcurrentJoinsNeverShareAnAddress) {
    // 64 addresses for 8 threads of 8 joins each, so each address is needed exactly once.
    networkServerConfig()["addressRange"] = parseJson(R"({"start": "00000001", "end": "00000040"})");
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 8;
    std::vector<std::vector<uint32_t>> results(THREADS);
    // Each thread writes only its own element of results and held, so the vectors themselves need
    // no lock. They are read only after every thread has joined.
    std::vector<std::vector<std::unique_ptr<AddressReservation>>> held(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                held[t].push_back(std::make_unique<AddressReservation>());
                uint32_t devAddr = 0;
                // t << 8 | i gives every join its own DevEUI.
                if (Lora::allocateDevAddr(Lora::EUI::fromValue(uint64_t(t) << 8 | i), devAddr, *held[t].back()))
                    results[t].push_back(devAddr);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<uint32_t> distinct;
    for (const auto& addresses : results) distinct.insert(addresses.begin(), addresses.end());
    // 64 joins, 64 addresses: every join got one of its own.
    EXPECT_EQ(64u, distinct.size());
}

}  // namespace ProvisioningCases
}  // namespace
