// The multicast group: members, the group key as each device receives it,
// and the session keys the network server gets.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Lora/Aes.h"
#include "LoraApp/Mcm/McGroup.h"

using NRV::LoRa::AesKey;
using NRV::LoRa::Eui64;
using NRV::LoRa::MCM::McGroup;

namespace {

AesKey keyFromText(const std::string& hex) {
    AesKey key;
    for (std::size_t i = 0; i < AesKey::SIZE; ++i) key[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return key;
}

AesKey encrypt(const AesKey& key, const uint8_t* block) {
    Lora::AesContext context{};
    Lora::aesSetKey(key.data(), 16, context);
    AesKey out;
    Lora::aesEncryptBlock(block, out.data(), context);
    return out;
}

}  // namespace

TEST(McGroupTest, MembersAreUniqueAndLookedUpByEui) {
    McGroup group(1, 0xF0DA1234, Eui64(0x008000ff00000001ull));
    EXPECT_TRUE(group.addMember(Eui64(7)));
    EXPECT_TRUE(group.addMember(Eui64(3)));
    EXPECT_FALSE(group.addMember(Eui64(7)));
    ASSERT_EQ(2u, group.members().size());
    EXPECT_EQ(Eui64(3), group.members()[1].deviceEui);
    EXPECT_EQ('A', group.member(Eui64(7)).classLetter);
    EXPECT_TRUE(group.isMember(Eui64(3)));
    try {
        group.member(Eui64(9));
        FAIL() << "no member 9";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ("Device not found", error.what());
    }
}

// A device with the zero root derives root key 66e94bd4... and the
// key-encryption key ab4b36bd...; encrypting what it received with the
// latter must give back the group key.
TEST(McGroupTest, DeviceRecoversTheGroupKeyWithItsKeyEncryptionKey) {
    const AesKey zero;
    const uint8_t zeroBlock[16] = {};
    const AesKey root = encrypt(zero, zeroBlock);
    EXPECT_EQ("66e94bd4ef8a2c3b884cfa59ca342b2e", root.toText());
    const AesKey keyEncryptionKey = encrypt(root, zeroBlock);
    EXPECT_EQ("ab4b36bdc81d8bd2bced4b05a708b422", keyEncryptionKey.toText());

    McGroup group(0, 0xF0DA0001, Eui64(1));
    const AesKey received = group.encryptedKeyFor(zero);
    EXPECT_NE(group.key(), received);
    EXPECT_EQ(group.key(), encrypt(keyEncryptionKey, received.data()));

    // Another root gives another key on the air, recovered the same way.
    const AesKey otherRoot = keyFromText("000102030405060708090a0b0c0d0e0f");
    const AesKey otherKek = encrypt(encrypt(otherRoot, zeroBlock), zeroBlock);
    EXPECT_EQ(group.key(), encrypt(otherKek, group.encryptedKeyFor(otherRoot).data()));
}

TEST(McGroupTest, SessionKeysAreTheGroupKeyOverTagAndLittleEndianAddress) {
    McGroup group(2, 0xF0DA1234, Eui64(1));
    const uint8_t applicationBlock[16] = {0x01, 0x34, 0x12, 0xDA, 0xF0};
    const uint8_t networkBlock[16] = {0x02, 0x34, 0x12, 0xDA, 0xF0};
    EXPECT_EQ(encrypt(group.key(), applicationBlock), group.applicationSessionKey());
    EXPECT_EQ(encrypt(group.key(), networkBlock), group.networkSessionKey());
    EXPECT_NE(group.applicationSessionKey(), group.networkSessionKey());

    const AesKey before = group.key();
    group.regenerateKey(42);
    EXPECT_NE(before, group.key());
}
