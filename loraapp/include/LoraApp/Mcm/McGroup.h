#pragma once
// A multicast group as the tools set it up on end devices: its id, address,
// random group key, members and the network server's multicast device.
#include <cstdint>
#include <vector>

#include "LoraApp/AesKey.h"
#include "LoraApp/Eui64.h"

namespace NRV {
namespace LoRa {
namespace MCM {

// One end device of the group and how far its setup has come.
struct McGroupMember {
    Eui64 deviceEui;
    // The session class letter the device answered with.
    char classLetter = 'A';
    // The device reported a session start later than the gateway's.
    bool needsClockSync = false;
    // Group and session setup both answered OK.
    bool setupComplete = false;
    bool groupSetupDone = false;
    bool sessionSetupDone = false;
    // A setup step failed; the run report holds the reason.
    bool failed = false;
    // Setup ended without the device completing or failing.
    bool noResponse = false;
    uint32_t sessionDurationSeconds = 0;
    int32_t timeToStartSeconds = 0;
};

class McGroup {
public:
    // The group key is made at random.
    McGroup(uint32_t groupId, uint32_t multicastAddress, const Eui64& multicastEui);

    // False when the device is a member already.
    bool addMember(const Eui64& device);
    // Throws std::out_of_range "Device not found" for a non-member.
    McGroupMember& member(const Eui64& device);
    bool isMember(const Eui64& device) const;

    // The group key encrypted for a device whose multicast key-encryption
    // root is `deviceKey`: the device derives the key-encryption key from it
    // and decrypts the group key with it.
    AesKey encryptedKeyFor(const AesKey& deviceKey) const;
    // AES-128 encryption of one block with the group key (session keys).
    AesKey deriveSessionKey(const uint8_t block[16]) const;
    // The group's application and network session keys.
    AesKey applicationSessionKey() const;
    AesKey networkSessionKey() const;
    void regenerateKey(uint32_t seed);

    uint32_t groupId() const { return m_groupId; }
    uint32_t address() const { return m_address; }
    void setAddress(uint32_t address) { m_address = address; }
    const Eui64& multicastEui() const { return m_multicastEui; }
    const AesKey& key() const { return m_key; }
    std::vector<McGroupMember>& members() { return m_members; }
    const std::vector<McGroupMember>& members() const { return m_members; }
    int ready() const { return m_ready; }
    void setReady(int ready) { m_ready = ready; }

private:
    AesKey sessionKey(uint8_t tag) const;

    uint32_t m_groupId;
    uint32_t m_address;
    AesKey m_key;
    std::vector<McGroupMember> m_members;
    Eui64 m_multicastEui;
    int m_ready = 0;
};

}  // namespace MCM
}  // namespace LoRa
}  // namespace NRV
