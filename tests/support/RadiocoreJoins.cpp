/*
 * Acts as a LoRaWAN device for system tests. It builds OTAA join requests and decrypts and checks
 * join accepts to derive the two session keys. It builds encrypted uplinks and checks and decrypts
 * downlinks, and it publishes over MQTT. The path runs from otaaDevice, through allowList for the
 * configuration, to joinRequestFrame. acceptJoin then fills a JoinedSession, whose DevAddr and
 * keys sessionUplink and readDownlink use. The internal helpers supply the AES block, the
 * four-byte CMAC MIC and the shared A/B0 block layout. MqttPublisher connects through mosquitto's
 * background thread and waits for its connect callback before publishing.
 */
#include "RadiocoreJoins.h"

#include <mosquitto.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "Lora/Aes.h"
#include "Lora/AesCmac.h"
#include "ServiceRig.h"

namespace NRV {
namespace Testing {

namespace {

using Block = std::array<uint8_t, Lora::AES_BLOCK_SIZE>;

// MHDR bytes: the message type sits in the top three bits, with major version 0.
const uint8_t JOIN_REQUEST = 0x00;
const uint8_t JOIN_ACCEPT = 0x20;
const uint8_t UNCONFIRMED_UP = 0x40;
const uint8_t CONFIRMED_UP = 0x80;
// The ACK bit of FCtrl; the low four bits give the FOpts length.
const uint8_t FCTRL_ACK = 0x20;
const uint8_t FCTRL_OPTIONS_LENGTH = 0x0F;
// Direction byte of the A and B0 blocks.
const uint8_t UPLINK = 0;
const uint8_t DOWNLINK = 1;
const std::size_t MIC_SIZE = 4;
const std::size_t HEADER_SIZE = 8;  // MHDR, DevAddr, FCtrl, FCnt
// MHDR, JoinNonce, NetID, DevAddr, DLSettings, RxDelay and MIC.
const std::size_t JOIN_ACCEPT_SIZE = 17;
// The optional CFList that makes a join accept 33 bytes.
const std::size_t CHANNEL_LIST_SIZE = 16;

// Eight lowercase hex digits, e.g. 5 gives "00000005".
std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The bytes of a hex text, least significant first, as LoRaWAN frames carry
// EUIs.
void appendReversedHex(std::vector<uint8_t>& bytes, const std::string& hex) {
    // Walks pairs from the end: "00a0b0c000000005" gives bytes 05 00 00 00 c0 b0 a0 00. With odd
    // length the leading digit is skipped, and the loop stops before `at` could wrap.
    for (std::size_t at = hex.size(); at >= 2; at -= 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(at - 2, 2), nullptr, 16)));
}

// Writes `count` bytes, low first; higher bytes of `value` are dropped.
void appendLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int index = 0; index < count; ++index) bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
}

uint32_t readLittleEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    // Reads them back: bytes 04 03 02 01 give 0x01020304.
    for (int index = count - 1; index >= 0; --index) value = (value << 8) | bytes[index];
    return value;
}

Block encryptBlock(const Lora::CypherKey& key, const Block& input) {
    Lora::AesContext context;
    // A fresh key schedule on each call, so no AES state is shared between calls.
    Lora::aesSetKey(key.data, Lora::CypherKey::SIZE, context);
    Block output;
    Lora::aesEncryptBlock(input.data(), output.data(), context);
    return output;
}

std::array<uint8_t, MIC_SIZE> cmacMic(const Lora::CypherKey& key, const std::vector<uint8_t>& message) {
    Lora::AesCmacContext context;
    Lora::aesCmacInit(context);
    Lora::aesCmacSetKey(context, key.data);
    Lora::aesCmacUpdate(context, message.data(), message.size());
    uint8_t tag[Lora::AES_BLOCK_SIZE];
    Lora::aesCmacFinal(tag, context);
    std::array<uint8_t, MIC_SIZE> mic;
    // The MIC is the first four bytes of the 16-byte CMAC tag.
    std::copy(tag, tag + MIC_SIZE, mic.begin());
    return mic;
}

// The A (keystream) and B0 (MIC) blocks of a data frame share this layout.
Block frameBlock(uint8_t first, uint8_t direction, uint32_t devAddr, uint32_t frameCounter, uint8_t last) {
    // Bytes 1 to 4 and 14 stay zero. Byte 5 is the direction, 6 to 9 the DevAddr and 10 to 13 the
    // frame counter, both low byte first. Byte 15 is the message length in B0 and the block number
    // in A.
    Block block{};
    block[0] = first;
    block[5] = direction;
    for (int index = 0; index < 4; ++index) {
        block[6 + index] = static_cast<uint8_t>(devAddr >> (8 * index));
        block[10 + index] = static_cast<uint8_t>(frameCounter >> (8 * index));
    }
    block[15] = last;
    return block;
}

std::array<uint8_t, MIC_SIZE> dataMic(const Lora::CypherKey& key, uint8_t direction, uint32_t devAddr,
                                      uint32_t frameCounter, const std::vector<uint8_t>& message) {
    // The MIC is the CMAC over B0 followed by the whole frame without MIC; only the low 8 bits of
    // its length enter B0.
    const Block b0 = frameBlock(0x49, direction, devAddr, frameCounter, static_cast<uint8_t>(message.size()));
    std::vector<uint8_t> signedBytes(b0.begin(), b0.end());
    signedBytes.insert(signedBytes.end(), message.begin(), message.end());
    return cmacMic(key, signedBytes);
}

// FRMPayload encryption; the same operation decrypts.
std::vector<uint8_t> cryptPayload(const Lora::CypherKey& key, uint8_t direction, uint32_t devAddr,
                                  uint32_t frameCounter, std::vector<uint8_t> payload) {
    // Counter mode: block i (from 1) is XORed with the AES of its own A block. A 20-byte payload
    // uses blocks 1 and 2, and only 4 bytes of the second.
    for (std::size_t start = 0; start < payload.size(); start += Lora::AES_BLOCK_SIZE) {
        const uint8_t blockNumber = static_cast<uint8_t>(start / Lora::AES_BLOCK_SIZE + 1);
        const Block keystream = encryptBlock(key, frameBlock(0x01, direction, devAddr, frameCounter, blockNumber));
        for (std::size_t at = start; at < std::min(payload.size(), start + Lora::AES_BLOCK_SIZE); ++at)
            payload[at] ^= keystream[at - start];
    }
    return payload;
}

Lora::CypherKey sessionKey(const OtaaDevice& device, uint8_t kind, const JoinedSession& session, uint16_t devNonce) {
    Block input{};
    input[0] = kind;
    for (int index = 0; index < 3; ++index) {
        input[1 + index] = static_cast<uint8_t>(session.joinNonce >> (8 * index));
        input[4 + index] = static_cast<uint8_t>(session.netId >> (8 * index));
    }
    input[7] = static_cast<uint8_t>(devNonce);
    input[8] = static_cast<uint8_t>(devNonce >> 8);
    // Kind 0x01 gives the network session key and 0x02 the application one. JoinNonce and NetID
    // take three bytes each and DevNonce two, all low first, with the rest zero, encrypted under
    // the AppKey.
    return Lora::CypherKey(encryptBlock(device.appKey, input).data());
}

}  // namespace

OtaaDevice otaaDevice(uint32_t index) {
    OtaaDevice device;
    // The index goes into DevEUI and AppKey, so every device is distinct, while the JoinEUI is
    // shared.
    device.devEui = "00a0b0c0" + hex8(index);
    device.joinEui = "00999999a0000a01";
    device.appKey = Lora::CypherKey("8e0fc2b0a97c3361118d2efd" + hex8(index));
    return device;
}

Json::Value allowList(const std::vector<OtaaDevice>& devices) {
    Json::Value section(Json::objectValue);
    section["enabled"] = true;
    Json::Value& entries = section["devices"] = Json::Value(Json::arrayValue);
    for (const OtaaDevice& device : devices) {
        Json::Value entry(Json::objectValue);
        entry["deveui"] = device.devEui;
        entry["appeui"] = device.joinEui;
        // The JoinEUI is written under "appeui".
        entry["appkey"] = device.appKey.text();
        entries.append(entry);
    }
    return section;
}

std::vector<uint8_t> joinRequestFrame(const OtaaDevice& device, uint16_t devNonce) {
    // MHDR, JoinEUI and DevEUI reversed, DevNonce low first: 19 bytes, then their MIC under the
    // AppKey, 23 in all.
    std::vector<uint8_t> frame = {JOIN_REQUEST};
    appendReversedHex(frame, device.joinEui);
    appendReversedHex(frame, device.devEui);
    appendLittleEndian(frame, devNonce, 2);
    const std::array<uint8_t, MIC_SIZE> mic = cmacMic(device.appKey, frame);
    frame.insert(frame.end(), mic.begin(), mic.end());
    return frame;
}

bool acceptJoin(const OtaaDevice& device, uint16_t devNonce, const std::vector<uint8_t>& joinAccept,
                JoinedSession& session) {
    const std::size_t length = joinAccept.size();
    // Only 17 bytes, or 33 with a channel list, pass; any other length returns false before any
    // decryption.
    if (length != JOIN_ACCEPT_SIZE && length != JOIN_ACCEPT_SIZE + CHANNEL_LIST_SIZE) return false;
    if (joinAccept[0] != JOIN_ACCEPT) return false;
    // The network encrypts with the AES decryption, so the device decrypts
    // with the encryption, block by block.
    std::vector<uint8_t> plain = {joinAccept[0]};
    // After the MHDR exactly one or two whole blocks remain, so the copy never reads past the end.
    for (std::size_t start = 1; start < length; start += Lora::AES_BLOCK_SIZE) {
        Block block;
        std::copy(joinAccept.begin() + static_cast<long>(start),
                  joinAccept.begin() + static_cast<long>(start + Lora::AES_BLOCK_SIZE), block.begin());
        const Block decrypted = encryptBlock(device.appKey, block);
        plain.insert(plain.end(), decrypted.begin(), decrypted.end());
    }
    // The MIC covers the MHDR and the decrypted fields, not the MIC itself.
    const std::vector<uint8_t> signedBytes(plain.begin(), plain.end() - MIC_SIZE);
    const std::array<uint8_t, MIC_SIZE> mic = cmacMic(device.appKey, signedBytes);
    if (!std::equal(mic.begin(), mic.end(), plain.end() - MIC_SIZE)) return false;

    // The session is written only after the MIC matches, so a false return leaves it as it was.
    session.joinNonce = readLittleEndian(&plain[1], 3);
    session.netId = readLittleEndian(&plain[4], 3);
    session.devAddr = readLittleEndian(&plain[7], 4);
    session.downlinkSettings = plain[11];
    session.rxDelay = plain[12];
    // The channel list's bytes are not parsed; only its presence is recorded.
    session.hasChannelList = length > JOIN_ACCEPT_SIZE;
    session.networkSessionKey = sessionKey(device, 0x01, session, devNonce);
    session.applicationSessionKey = sessionKey(device, 0x02, session, devNonce);
    return true;
}

std::vector<uint8_t> sessionUplink(const JoinedSession& session, uint32_t frameCounter, uint8_t port,
                                   const std::string& payload, bool confirmed, bool acknowledge) {
    // The frame is MHDR, DevAddr, FCtrl with only the ACK bit and no FOpts, then the low 16 bits
    // of the counter and FPort. The encrypted payload follows, and then the MIC. FPort is present
    // even for an empty payload.
    std::vector<uint8_t> frame = {confirmed ? CONFIRMED_UP : UNCONFIRMED_UP};
    appendLittleEndian(frame, session.devAddr, 4);
    frame.push_back(acknowledge ? FCTRL_ACK : 0);
    appendLittleEndian(frame, frameCounter, 2);
    frame.push_back(port);
    // The payload is encrypted under the application key, while the MIC below uses the network key
    // over the whole frame so far.
    const std::vector<uint8_t> encrypted =
        cryptPayload(session.applicationSessionKey, UPLINK, session.devAddr, frameCounter,
                     std::vector<uint8_t>(payload.begin(), payload.end()));
    frame.insert(frame.end(), encrypted.begin(), encrypted.end());
    const std::array<uint8_t, MIC_SIZE> mic =
        dataMic(session.networkSessionKey, UPLINK, session.devAddr, frameCounter, frame);
    frame.insert(frame.end(), mic.begin(), mic.end());
    return frame;
}

bool readDownlink(const JoinedSession& session, const std::vector<uint8_t>& frame, Downlink& downlink) {
    // Anything shorter than the 8-byte header plus MIC is rejected.
    if (frame.size() < HEADER_SIZE + MIC_SIZE) return false;
    downlink.messageHeader = frame[0];
    downlink.devAddr = readLittleEndian(&frame[1], 4);
    downlink.frameControl = frame[5];
    // Only the 16 counter bits sent in the frame are known, so the MIC and keystream use a counter
    // whose upper 16 bits are zero.
    downlink.frameCounter = static_cast<uint16_t>(readLittleEndian(&frame[6], 2));
    const std::size_t optionsEnd = HEADER_SIZE + (downlink.frameControl & FCTRL_OPTIONS_LENGTH);
    const std::size_t micAt = frame.size() - MIC_SIZE;
    // Rejects a frame whose FOpts length reaches into the MIC.
    if (optionsEnd > micAt) return false;
    const std::vector<uint8_t> signedBytes(frame.begin(), frame.begin() + static_cast<long>(micAt));
    const std::array<uint8_t, MIC_SIZE> mic =
        dataMic(session.networkSessionKey, DOWNLINK, downlink.devAddr, downlink.frameCounter, signedBytes);
    // A false return here can leave the header fields of `downlink` already filled.
    if (!std::equal(mic.begin(), mic.end(), frame.begin() + static_cast<long>(micAt))) return false;

    downlink.options.assign(frame.begin() + HEADER_SIZE, frame.begin() + static_cast<long>(optionsEnd));
    downlink.port = -1;
    downlink.payload.clear();
    // With nothing between FOpts and MIC there is no FPort: port stays -1 and payload empty.
    if (optionsEnd == micAt) return true;
    downlink.port = frame[optionsEnd];
    const std::vector<uint8_t> encrypted(frame.begin() + static_cast<long>(optionsEnd) + 1,
                                         frame.begin() + static_cast<long>(micAt));
    // Port 0 carries MAC commands under the network key.
    const Lora::CypherKey& key = downlink.port == 0 ? session.networkSessionKey : session.applicationSessionKey;
    const std::vector<uint8_t> plain = cryptPayload(key, DOWNLINK, downlink.devAddr, downlink.frameCounter, encrypted);
    downlink.payload.assign(plain.begin(), plain.end());
    return true;
}

// ------------------------------------------------------------- MqttPublisher

MqttPublisher::MqttPublisher() { mosquitto_lib_init(); }

// Disconnect first, so that the non-forced mosquitto_loop_stop can see its thread end before the
// client is destroyed. lib_cleanup pairs with the constructor's lib_init.
MqttPublisher::~MqttPublisher() {
    if (m_client != nullptr) {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
    mosquitto_lib_cleanup();
}

bool MqttPublisher::start(int port, int timeoutMs) {
    // A clean session with `this` as user data, which onConnect casts back.
    m_client = mosquitto_new(nullptr, true, this);
    if (m_client == nullptr) return false;
    mosquitto_connect_callback_set(m_client, onConnect);
    // Loopback broker, keepalive 30 seconds. An early false return leaves m_client for the
    // destructor to free.
    if (mosquitto_connect(m_client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return false;
    if (mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS) return false;
    // Succeeds only once onConnect has reported an accepted connection within timeoutMs.
    return waitFor(
        [this] {
            NRV::LockGuard guard(m_lock);
            return m_connected;
        },
        timeoutMs);
}

bool MqttPublisher::publish(const std::string& topic, const std::string& payload) {
    // QoS 1, not retained. Success means the library accepted the message for sending, not that
    // the broker got it.
    return mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             false) == MOSQ_ERR_SUCCESS;
}

// Runs on mosquitto's network thread; the lock pairs with the one in start's wait on the test
// thread. A non-zero result marks the publisher as not connected.
void MqttPublisher::onConnect(mosquitto*, void* self, int result) {
    MqttPublisher& publisher = *static_cast<MqttPublisher*>(self);
    NRV::LockGuard guard(publisher.m_lock);
    publisher.m_connected = result == 0;
}

}  // namespace Testing
}  // namespace NRV
