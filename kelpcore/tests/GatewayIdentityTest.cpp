// The identity text that request tokens are made from: the forms a gateway
// key may be written in all give the same text, a short key is
// right-aligned, the uuid stands in for a missing key, and without a usable
// id there is no identity at all.
#include <gtest/gtest.h>

#include "GatewayIdentity.h"

namespace {

Json::Value object(const char* text) {
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    const std::string input(text);
    EXPECT_TRUE(reader->parse(input.data(), input.data() + input.size(), &value, nullptr)) << text;
    return value;
}

struct IdentityCase {
    const char* name;
    const char* deviceInfo;
    const char* network;
    const char* identity;  // null: no identity can be built
};

const char* const KEY_TEXT = "00112233-4455-6677-8899-aabbccddeeff";

const IdentityCase CASES[] = {
    {"plain key", "{}", R"({"gatewayKey":"00112233445566778899aabbccddeeff"})", KEY_TEXT},
    {"dashes", "{}", R"({"gatewayKey":"00-11-22-33-44-55-66-77-88-99-aa-bb-cc-dd-ee-ff"})", KEY_TEXT},
    {"colons", "{}", R"({"gatewayKey":"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF"})", KEY_TEXT},
    {"upper case, blanks around", "{}", R"({"gatewayKey":"  00112233445566778899AABBCCDDEEFF  "})", KEY_TEXT},
    {"short key right-aligned", "{}", R"({"gatewayKey":"abcd"})", "00000000-0000-0000-0000-00000000abcd"},
    {"key with device id", R"({"deviceId":" 0012345678 "})", R"({"gatewayKey":"00112233445566778899aabbccddeeff"})",
     "00112233-4455-6677-8899-aabbccddeeff0012345678"},
    {"key wins over uuid", R"({"uuid":"ffffffffffffffffffffffffffffffff"})",
     R"({"gatewayKey":"00112233445566778899aabbccddeeff"})", KEY_TEXT},
    {"uuid without key", R"({"uuid":"A1B2C3D4E5F60718293A4B5C6D7E8F90","deviceId":"SN-1"})", "{}",
     "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90SN-1"},
    {"blank key falls to uuid", R"({"uuid":"a1b2c3d4e5f60718293a4b5c6d7e8f90"})", R"({"gatewayKey":"   "})",
     "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90"},
    {"key not hex", R"({"uuid":"a1b2c3d4e5f60718293a4b5c6d7e8f90"})", R"({"gatewayKey":"00112233-zz"})", nullptr},
    {"no key, no uuid", R"({"deviceId":"0012345678901234567890"})", "{}", nullptr},
    {"uuid too short", R"({"uuid":"0123456789abcdef012"})", "{}", nullptr},
    {"key not a text", R"({"uuid":"a1b2c3d4e5f60718293a4b5c6d7e8f90"})", R"({"gatewayKey":12})",
     "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90"},
};

TEST(GatewayIdentity, FromKeyOrUuidAndDeviceId) {
    for (const IdentityCase& test : CASES) {
        std::string identity = "left over";
        const bool built = buildGatewayIdentity(object(test.deviceInfo), object(test.network), identity);
        if (test.identity == nullptr) {
            EXPECT_FALSE(built) << test.name;
            EXPECT_EQ("", identity) << test.name;
        } else {
            EXPECT_TRUE(built) << test.name;
            EXPECT_EQ(test.identity, identity) << test.name;
        }
    }
}

}  // namespace
