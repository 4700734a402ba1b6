/*
 * Holds one multicast group: its id, address, multicast EUI, members and a random group key drawn
 * at construction. From that key it derives the per-device encrypted key sent in group setup, and
 * the group's application and network session keys.
 */
#include "LoraApp/Mcm/McGroup.h"

#include <cstdlib>
#include <stdexcept>

#include "Lora/Aes.h"

namespace NRV {
namespace LoRa {
namespace MCM {

namespace {

enum class Direction { ENCRYPT, DECRYPT };

// Each call uses a fresh AES-128 context and yields one 16-byte block.
AesKey aesBlock(const AesKey& key, const uint8_t block[16], Direction direction) {
    Lora::AesContext context{};
    Lora::aesSetKey(key.data(), 16, context);
    AesKey result;
    if (direction == Direction::ENCRYPT) {
        Lora::aesEncryptBlock(block, result.data(), context);
    } else {
        Lora::aesDecryptBlock(block, result.data(), context);
    }
    return result;
}

const uint8_t ZERO_BLOCK[16] = {};

// Session key tags.
constexpr uint8_t APPLICATION_KEY_TAG = 0x01;
constexpr uint8_t NETWORK_KEY_TAG = 0x02;

}  // namespace

McGroup::McGroup(uint32_t groupId, uint32_t multicastAddress, const Eui64& multicastEui)
    : m_groupId(groupId), m_address(multicastAddress), m_multicastEui(multicastEui) {
    regenerateKey(static_cast<uint32_t>(std::rand()));
}

bool McGroup::addMember(const Eui64& device) {
    // Duplicates are refused and reported with false.
    if (isMember(device)) return false;
    McGroupMember member;
    member.deviceEui = device;
    m_members.push_back(member);
    return true;
}

McGroupMember& McGroup::member(const Eui64& device) {
    for (McGroupMember& member : m_members) {
        if (member.deviceEui == device) return member;
    }
    // Session::onAnswer relies on this exception to skip devices outside the group.
    throw std::out_of_range("Device not found");
}

bool McGroup::isMember(const Eui64& device) const {
    for (const McGroupMember& member : m_members) {
        if (member.deviceEui == device) return true;
    }
    return false;
}

// The device holds the same root: it derives the key-encryption key and
// encrypts what it receives with it to recover the group key, so the group
// key goes out decrypted under that key.
AesKey McGroup::encryptedKeyFor(const AesKey& deviceKey) const {
    // Two encryptions of a zero block chain the device key into the key-encryption key.
    const AesKey rootKey = aesBlock(deviceKey, ZERO_BLOCK, Direction::ENCRYPT);
    const AesKey keyEncryptionKey = aesBlock(rootKey, ZERO_BLOCK, Direction::ENCRYPT);
    return aesBlock(keyEncryptionKey, m_key.data(), Direction::DECRYPT);
}

AesKey McGroup::deriveSessionKey(const uint8_t block[16]) const { return aesBlock(m_key, block, Direction::ENCRYPT); }

AesKey McGroup::sessionKey(uint8_t tag) const {
    // The block holds the tag, then the address low byte first, and zeros after that. Address
    // 0x01020304 with tag 0x01 gives 01 04 03 02 01 followed by eleven zeros.
    uint8_t block[16] = {};
    block[0] = tag;
    block[1] = static_cast<uint8_t>(m_address);
    block[2] = static_cast<uint8_t>(m_address >> 8);
    block[3] = static_cast<uint8_t>(m_address >> 16);
    block[4] = static_cast<uint8_t>(m_address >> 24);
    return deriveSessionKey(block);
}

AesKey McGroup::applicationSessionKey() const { return sessionKey(APPLICATION_KEY_TAG); }

AesKey McGroup::networkSessionKey() const { return sessionKey(NETWORK_KEY_TAG); }

void McGroup::regenerateKey(uint32_t seed) { m_key.randomize(seed); }

}  // namespace MCM
}  // namespace LoRa
}  // namespace NRV
