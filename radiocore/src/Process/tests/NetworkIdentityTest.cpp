/*
 * Checks how a network identity is set up from a JSON network section and a device serial. An
 * explicit EUI and key are stored back as lowercase hex without separators. A name and passphrase
 * give an EUI made from the name and a key derived from the passphrase. An empty name falls back
 * to one built from the serial, and an empty passphrase falls back to a default prefix followed by
 * the serial. Further tests cover the process-wide key derivation setting, the gateway identity
 * text built from device info, and masking of secret fields before a configuration is logged.
 */
#include <gtest/gtest.h>

#include "Lora/TextKeyDerivation.h"
#include "Process/NetworkIdentity.h"
#include "Process/SecretMask.h"
#include "Util/Crc64.h"
#include "Util/NetworkServerConfig.h"

namespace {

// The parse result is ignored, so each case's text must be valid JSON for its expectation to mean
// anything.
Json::Value parseIdentityJson(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// Builds the expected key with the same text derivation that the code under test uses, so cases
// compare derived keys without hard-coding them.
std::string derivedKey(const std::string& text) {
    Lora::CypherKey key;
    Lora::deriveKeyFromText(text, key);
    return key.text();
}

// Gives the EUI text expected for a name; the eight-byte buffer the call takes is not used
// afterward.
std::string eui(const std::string& name) {
    uint8_t bytes[8];
    return euiFromName(name, bytes);
}

TEST(NetworkIdentityTest, EuiAndKeyInTheirStoredForm) {
    // Each case holds the network section, the serial, whether setup succeeds and, on success, the
    // eui and key stored back into the section. Setup fails for a seven-byte EUI, an empty name
    // with a three-digit serial, a key without an EUI, a short key, an EUI alone and a passphrase
    // of "short".
    const struct {
        const char* network;
        const char* serial;
        bool established;
        std::string eui;
        std::string key;
    } cases[] = {
        {R"({"eui": "00:11:22:33:AA:BB:CC:DD", "key": "00-11-22-33-44-55-66-77-88-99-AA-BB-CC-DD-EE-FF"})", "1234",
         true, "00112233aabbccdd", "00112233445566778899aabbccddeeff"},
        {R"({"eui": "", "name": "", "passphrase": "correct horse"})", "1234", true, eui("NRV-1234"),
         derivedKey("correct horse")},
        {R"({"name": "factory-net", "passphrase": ""})", "20304050", true, eui("factory-net"),
         derivedKey(std::string(DEFAULT_PASSPHRASE_PREFIX) + "20304050")},
        {R"({"name": "factory-net", "passphrase": "", "defaultPassphrasePrefix": "site"})", "20304050", true,
         eui("factory-net"), derivedKey("site20304050")},
        {R"({"eui": "00:11:22:33:AA:BB:CC", "key": "00112233445566778899aabbccddeeff"})", "1234", false, "", ""},
        {R"({"name": "", "key": "00112233445566778899aabbccddeeff"})", "123", false, "", ""},
        {R"({"key": "00112233445566778899aabbccddeeff"})", "1234", false, "", ""},
        {R"({"eui": "0011223344556677", "key": "00112233"})", "1234", false, "", ""},
        {R"({"eui": "0011223344556677"})", "1234", false, "", ""},
        {R"({"eui": "0011223344556677", "passphrase": "short"})", "1234", false, "", ""},
    };
    for (const auto& c : cases) {
        Json::Value network = parseIdentityJson(c.network);
        EXPECT_EQ(c.established, establishNetworkIdentity(network, c.serial)) << c.network;
        // After a refusal the contents of the section are not checked.
        if (!c.established) continue;
        // Setup rewrites the section in place, so the first case's "00:11:22:33:AA:BB:CC:DD" reads
        // back as "00112233aabbccdd".
        EXPECT_EQ(c.eui, network["eui"].asString()) << c.network;
        EXPECT_EQ(c.key, network["key"].asString()) << c.network;
    }
}

// Passphrase derivation reads keyDerivationKey from the shared server configuration, so setting
// that value changes the key derived from the same passphrase.
TEST(NetworkIdentityTest, PassphraseKeyFollowsTheDerivationKeySetting) {
    Json::Value network = parseIdentityJson(R"({"eui": "0011223344556677", "passphrase": "correct horse"})");
    ASSERT_TRUE(establishNetworkIdentity(network, "1234"));
    const std::string withDefault = network["key"].asString();

    networkServerConfig()["network"]["keyDerivationKey"] = "000102030405060708090a0b0c0d0e0f";
    // Re-parsed so the section again holds only the EUI and passphrase, without the key stored by
    // the first call.
    network = parseIdentityJson(R"({"eui": "0011223344556677", "passphrase": "correct horse"})");
    ASSERT_TRUE(establishNetworkIdentity(network, "1234"));
    EXPECT_NE(withDefault, network["key"].asString());
    // Resets the process-wide configuration so that later tests derive keys with the default
    // setting.
    networkServerConfig() = Json::Value(Json::objectValue);
}

// The identity is the device UUID followed by the serial. A 32-hex-digit UUID is lowercased and
// split into dashed groups, and other forms are kept as given. A gatewayKey of the right length is
// trimmed and used in place of the UUID, a short one is ignored, and with neither only the serial
// remains.
TEST(NetworkIdentityTest, GatewayIdentityText) {
    const struct {
        const char* deviceInfo;
        const char* network;
        const char* identity;
    } cases[] = {
        {R"({"uuid": "0123456789ABCDEF0123456789ABCDEF"})", "{}", "01234567-89ab-cdef-0123-456789abcdef12345678"},
        {R"({"uuid": "0123-4567"})", "{}", "0123-456712345678"},
        {R"({"uuid": "0123456789abcdef0123456789abcdef"})", R"({"gatewayKey": " FEDCBA9876543210FEDCBA9876543210 "})",
         "fedcba98-7654-3210-fedc-ba9876543210" "12345678"},
        {R"({"uuid": "0123-4567"})", R"({"gatewayKey": "short"})", "0123-456712345678"},
        {"{}", "{}", "12345678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.identity, gatewayIdentityText(parseIdentityJson(c.deviceInfo), parseIdentityJson(c.network), "12345678")) << c.deviceInfo;
    }
}

// Every value under a secret field name is replaced by SECRET_MASK at any depth, including inside
// arrays and when the value is empty. Identifiers such as eui, username, deveui and the
// certificate are kept.
TEST(SecretMaskTest, SecretsAreMaskedAtAnyDepth) {
    const Json::Value masked = maskSecrets(parseIdentityJson(R"({
        "network": {"key": "00112233445566778899aabbccddeeff", "passphrase": "pass", "salt": "s", "eui": "0011",
                    "joinServerClientKey": "KEY", "joinServerCert": "CERT", "baseKey": ""},
        "mqtt": {"password": "pw", "username": "radio"},
        "pellmarConsole": {"token": "t"},
        "whitelist": {"devices": [{"deveui": "01", "appkey": "k"}]}})"));
    EXPECT_EQ(SECRET_MASK, masked["network"]["key"].asString());
    EXPECT_EQ(SECRET_MASK, masked["network"]["passphrase"].asString());
    EXPECT_EQ(SECRET_MASK, masked["network"]["salt"].asString());
    EXPECT_EQ(SECRET_MASK, masked["network"]["joinServerClientKey"].asString());
    EXPECT_EQ(SECRET_MASK, masked["network"]["baseKey"].asString());
    EXPECT_EQ(SECRET_MASK, masked["mqtt"]["password"].asString());
    EXPECT_EQ(SECRET_MASK, masked["pellmarConsole"]["token"].asString());
    EXPECT_EQ(SECRET_MASK, masked["whitelist"]["devices"][0]["appkey"].asString());
    EXPECT_EQ("0011", masked["network"]["eui"].asString());
    EXPECT_EQ("CERT", masked["network"]["joinServerCert"].asString());
    EXPECT_EQ("radio", masked["mqtt"]["username"].asString());
    EXPECT_EQ("01", masked["whitelist"]["devices"][0]["deveui"].asString());

    // The logged text of a configuration carries no part of its key.
    const std::string logged = configurationLogText(parseIdentityJson(R"({"network": {"key": "00112233445566778899aabbccddeeff"}})"));
    EXPECT_EQ(std::string::npos, logged.find("0011223344"));
}

}  // namespace
