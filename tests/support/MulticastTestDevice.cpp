/*
 * Simulates LoRaWAN class C end devices together with the packet-forwarder gateway they hear
 * through. The gateway thread pulls radiocore's downstream port, acknowledges each PULL_RESP,
 * records its txpk and hands the base64-decoded frame to every device. Each device tries the frame
 * first with its own session keys, then with its multicast group's keys. It parses setup (FPort
 * 200), clock (FPort 202) and fragmentation commands and returns answers, which the gateway sends
 * up as PUSH_DATA with the device's next uplink counter. m_mutex guards device state because the
 * gateway thread writes it while tests read it.
 */
#include "MulticastTestDevice.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <json/json.h>

#include "Lora/Aes.h"
#include "Lora/CypherKey.h"
#include "Lora/LoraCrypto.h"
#include "Util/Base64.h"

namespace NRV {
namespace Testing {

namespace {

const uint8_t SETUP_PORT = 200;
const uint8_t CLOCK_PORT = 202;
// Unix time of the GPS epoch less the 18 leap seconds since.
const int64_t GPS_EPOCH_UNIX = 315964782;

// Builds the value from the highest byte down: {0x78, 0x56, 0x34, 0x12} gives 0x12345678.
uint32_t readLittleEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int index = count - 1; index >= 0; --index) value = (value << 8) | bytes[index];
    return value;
}

// Appends the lowest byte first, count bytes in all.
void appendLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int index = 0; index < count; ++index) bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
}

// One AES-128 block encryption under key.
void aesEncrypt(const uint8_t key[16], const uint8_t input[16], uint8_t output[16]) {
    Lora::AesContext context;
    Lora::aesSetKey(key, 16, context);
    Lora::aesEncryptBlock(input, output, context);
}

double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Checks a data downlink's MIC with the network key and decrypts its payload
// with the application key. False when the frame is not for these keys.
bool openFrame(const std::vector<uint8_t>& frame, const uint8_t networkKey[16], const uint8_t applicationKey[16],
               MulticastTestDevice::Frame& opened) {
    // 12 bytes covers MHDR, DevAddr, FCtrl, FCnt and MIC, the smallest data frame.
    if (frame.size() < 12) return false;
    // The low four bits of FCtrl give the FOpts length; FPort follows at 8 plus that.
    const std::size_t optionsLength = frame[5] & 0x0F;
    const std::size_t portAt = 8 + optionsLength;
    const std::size_t micAt = frame.size() - 4;
    if (portAt > micAt) return false;
    opened.devAddr = readLittleEndian(&frame[1], 4);
    // Only the 16-bit FCnt from the frame is read, and it is the counter the MIC is computed with.
    opened.counter = readLittleEndian(&frame[6], 2);
    uint8_t mic[Lora::LORA_MIC_SIZE];
    // The MIC covers every byte before the last four.
    Lora::computeDataMic(frame.data(), micAt, Lora::CypherKey(networkKey), opened.devAddr, Lora::DIRECTION_DOWNLINK,
                         opened.counter, mic);
    if (std::memcmp(mic, &frame[micAt], sizeof mic) != 0) return false;
    if (portAt == micAt) return true;  // no port, no payload
    opened.port = frame[portAt];
    opened.payload.assign(frame.begin() + static_cast<long>(portAt) + 1, frame.begin() + static_cast<long>(micAt));
    // A port-0 payload is left as it arrived; only application ports are decrypted, with the
    // application key.
    if (opened.port != 0) {
        Lora::cryptFramePayload(opened.payload.data(), opened.payload.size(), Lora::CypherKey(applicationKey),
                                opened.devAddr, Lora::DIRECTION_DOWNLINK, opened.counter, opened.payload.data());
    }
    return true;
}

void hexToBytes(const std::string& hex, uint8_t out[16]) {
    // Needs at least 32 hex digits; stoul throws on a pair that is not hex.
    for (int index = 0; index < 16; ++index) out[index] = static_cast<uint8_t>(std::stoul(hex.substr(2 * index, 2), nullptr, 16));
}

}  // namespace

// ---------------------------------------------------------------- device

MulticastTestDevice::MulticastTestDevice(const AbpDevice& identity) : m_identity(identity) {}

void MulticastTestDevice::setKeyRoot(const std::string& hex) { hexToBytes(hex, m_keyRoot); }

MulticastTestDevice::Group MulticastTestDevice::group() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_group;
}

MulticastTestDevice::ClassCSession MulticastTestDevice::session() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_session;
}

std::vector<MulticastTestDevice::Frame> MulticastTestDevice::setupFrames() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_setupFrames;
}

std::vector<MulticastTestDevice::Frame> MulticastTestDevice::multicastFrames() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_multicastFrames;
}

std::vector<MulticastTestDevice::Frame> MulticastTestDevice::ownFrames() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_ownFrames;
}

int MulticastTestDevice::timeRequests() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_timeRequests;
}

std::vector<int32_t> MulticastTestDevice::corrections() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_corrections;
}

uint32_t MulticastTestDevice::gpsNow() const {
    // The floor of this machine's Unix time, moved to the GPS epoch, plus the device's offset,
    // wrapped into 32 bits.
    return static_cast<uint32_t>(static_cast<int64_t>(std::floor(unixNow())) - GPS_EPOCH_UNIX + m_clockOffset);
}

std::vector<uint8_t> MulticastTestDevice::appTimeRequest(bool answerRequired, uint8_t token) const {
    // Command 0x01, then 4 bytes of GPS time, then one byte. In it, 0x10 marks an answer as
    // required and the low four bits hold the token; token 5 with an answer required gives 0x15.
    std::vector<uint8_t> request = {0x01};
    appendLittleEndian(request, gpsNow(), 4);
    request.push_back(static_cast<uint8_t>((answerRequired ? 0x10 : 0) | (token & 0x0F)));
    return request;
}

std::vector<MulticastTestDevice::Uplink> MulticastTestDevice::receive(const std::vector<uint8_t>& frame) {
    uint8_t networkKey[16];
    uint8_t applicationKey[16];
    std::memcpy(networkKey, m_identity.networkSessionKey.data, 16);
    std::memcpy(applicationKey, m_identity.applicationSessionKey.data, 16);
    std::vector<Uplink> uplinks;
    Frame opened;
    // The DevAddr is compared first, so frames for other devices skip the MIC work.
    if (frame.size() >= 5 && readLittleEndian(&frame[1], 4) == m_identity.devAddr &&
        openFrame(frame, networkKey, applicationKey, opened)) {
        std::vector<uint8_t> answer;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_ownFrames.push_back(opened);
            if (opened.port == SETUP_PORT || opened.port == CLOCK_PORT) m_setupFrames.push_back(opened);
            // Setup and clock commands change group, session and counters, so they run under
            // m_mutex.
            if (opened.port == SETUP_PORT) answer = onSetupCommands(opened.payload);
            if (opened.port == CLOCK_PORT) answer = onClockCommands(opened.payload);
        }
        // Fragmentation is handled outside m_mutex.
        if (opened.port == FragmentationReceiver::PORT) answer = m_fragmentation.receive(opened.payload);
        // A silent device still records the frame but sends no answer.
        if (!answer.empty() && !m_silent) uplinks.emplace_back(opened.port, answer);
        return uplinks;
    }
    // The group is copied under the lock, and its keys are then used without it.
    const Group known = group();
    if (known.defined && frame.size() >= 5 && readLittleEndian(&frame[1], 4) == known.address &&
        openFrame(frame, known.networkSessionKey, known.appSessionKey, opened)) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_multicastFrames.push_back(opened);
        }
        // Fragments and status requests come to the group; the answers go
        // up from the device itself.
        if (opened.port == FragmentationReceiver::PORT) {
            const std::vector<uint8_t> answer = m_fragmentation.receive(opened.payload);
            if (!answer.empty() && !m_silent) uplinks.emplace_back(opened.port, answer);
        }
    }
    return uplinks;
}

// m_mutex held.
std::vector<uint8_t> MulticastTestDevice::onSetupCommands(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> answer;
    std::size_t at = 0;
    while (at < payload.size()) {
        const uint8_t* command = &payload[at];
        const std::size_t left = payload.size() - at;
        if (command[0] == 0x00) {  // PackageVersionReq: remote multicast setup, version 1
            // Answers package identifier 2, version 1.
            answer.insert(answer.end(), {0x00, 0x02, 0x01});
            at += 1;
        } else if (command[0] == 0x02 && left >= 30) {  // McGroupSetupReq
            Group group;
            group.defined = true;
            group.id = command[1] & 0x03;
            group.address = readLittleEndian(&command[2], 4);
            group.minCounter = readLittleEndian(&command[22], 4);
            group.maxCounter = readLittleEndian(&command[26], 4);
            // The key-encryption key from the root key; the group key is
            // sent through the decryption, so encrypting recovers it.
            const uint8_t zero[16] = {};
            uint8_t root[16];
            uint8_t keyEncryption[16];
            aesEncrypt(m_keyRoot, zero, root);
            aesEncrypt(root, zero, keyEncryption);
            aesEncrypt(keyEncryption, &command[6], group.key);
            uint8_t block[16] = {};
            // Block: byte 0 selects the key (0x01 application, 0x02 network), bytes 1-4 hold the
            // group address low byte first, and the rest are zero.
            for (int index = 0; index < 4; ++index) block[1 + index] = static_cast<uint8_t>(group.address >> (8 * index));
            block[0] = 0x01;
            aesEncrypt(group.key, block, group.appSessionKey);
            block[0] = 0x02;
            aesEncrypt(group.key, block, group.networkSessionKey);
            m_group = group;
            answer.insert(answer.end(), {0x02, group.id});
            at += 30;
        } else if (command[0] == 0x03 && left >= 2) {  // McGroupDeleteReq
            const uint8_t id = command[1] & 0x03;
            const bool undefined = !m_group.defined || m_group.id != id;
            if (!undefined) m_group = Group();
            // A group that is not defined is answered with its id and bit 0x04 set; the group is
            // cleared only on a match.
            answer.insert(answer.end(), {0x03, static_cast<uint8_t>(id | (undefined ? 0x04 : 0))});
            at += 2;
        } else if (command[0] == 0x04 && left >= 11) {  // McClassCSessionReq
            ClassCSession session;
            session.groupId = command[1] & 0x03;
            session.sessionTime = readLittleEndian(&command[2], 4);
            session.timeout = command[6] & 0x0F;
            // Three bytes count steps of 100 Hz: a value of 8690000 gives 869000000 Hz.
            session.frequency = readLittleEndian(&command[7], 3) * 100;
            session.datarate = command[10];
            at += 11;
            if (!m_group.defined || m_group.id != session.groupId) {
                // Bit 0x10 marks an unknown group; the answer has no time field and m_session is
                // left unchanged.
                answer.insert(answer.end(), {0x04, static_cast<uint8_t>(0x10 | session.groupId)});
                continue;
            }
            // Rounded towards the start so that a report never lies later
            // than the session start.
            const double gpsExact = unixNow() - static_cast<double>(GPS_EPOCH_UNIX) + m_clockOffset;
            // sessionTime 1000 against a device time of 989.3 takes ceil 990, giving 10.
            session.timeToStart =
                static_cast<int32_t>(static_cast<int64_t>(session.sessionTime) - static_cast<int64_t>(std::ceil(gpsExact)));
            session.defined = true;
            m_session = session;
            answer.insert(answer.end(), {0x04, session.groupId});
            // Only the low 24 bits are sent, so a start already past goes as a 24-bit two's
            // complement.
            appendLittleEndian(answer, static_cast<uint32_t>(session.timeToStart) & 0xFFFFFF, 3);
        } else {
            break;  // unknown or cut short: the rest cannot be read
        }
    }
    return answer;
}

// m_mutex held.
std::vector<uint8_t> MulticastTestDevice::onClockCommands(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> answer;
    std::size_t at = 0;
    while (at < payload.size()) {
        const uint8_t* command = &payload[at];
        const std::size_t left = payload.size() - at;
        if (command[0] == 0x01 && left >= 6) {  // AppTimeAns
            // The 4-byte correction is read as signed; the token byte after it is not compared
            // with m_timeToken.
            m_corrections.push_back(static_cast<int32_t>(readLittleEndian(&command[1], 4)));
            at += 6;
        } else if (command[0] == 0x03 && left >= 2) {  // ForceDeviceResyncReq
            // The token rises with each forced resync; appTimeRequest keeps only its low four
            // bits.
            const std::vector<uint8_t> request = appTimeRequest(true, ++m_timeToken);
            answer.insert(answer.end(), request.begin(), request.end());
            ++m_timeRequests;
            at += 2;
        } else if (command[0] == 0x02 && left >= 2) {  // DeviceAppTimePeriodicityReq
            // Answers status 0 followed by the device's current GPS time.
            answer.push_back(0x02);
            answer.push_back(0x00);
            appendLittleEndian(answer, gpsNow(), 4);
            at += 2;
        } else {
            break;
        }
    }
    return answer;
}

// ---------------------------------------------------------------- gateway

MulticastTestGateway::MulticastTestGateway(const RadiocorePorts& ports, uint64_t gatewayEui,
                                           std::vector<MulticastTestDevice*> devices)
    : m_ports(ports), m_gatewayEui(gatewayEui), m_devices(std::move(devices)) {}

// Joins the serving thread so that it never runs past this object.
MulticastTestGateway::~MulticastTestGateway() { stop(); }

bool MulticastTestGateway::start() {
    // Without a pull acknowledgement no thread is started and m_running stays false.
    if (!m_socket.pull(m_ports.downstream, m_gatewayEui)) return false;
    m_running = true;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void MulticastTestGateway::stop() {
    // serve checks m_running on each pass, so join returns once the current receive comes back.
    m_running = false;
    if (m_thread.joinable()) m_thread.join();
}

bool MulticastTestGateway::uplink(MulticastTestDevice& device, uint8_t port, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> frame = uplinkFrame(device.identity(), device.nextUplinkCounter(), port,
                                                   std::string(payload.begin(), payload.end()));
    // Identifier 0 is PUSH_DATA; every datagram takes a fresh token.
    return m_socket.send(m_ports.upstream, forwarderDatagram(0, ++m_token, m_gatewayEui,
                                                             "{\"rxpk\":[" + rxpkJson(frame) + "]}"));
}

std::vector<std::string> MulticastTestGateway::downlinks() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_downlinks;
}

void MulticastTestGateway::serve() {
    auto lastPull = std::chrono::steady_clock::now();
    while (m_running) {
        // A forwarder keeps its downstream path open with regular pulls.
        if (std::chrono::steady_clock::now() - lastPull > std::chrono::seconds(2)) {
            m_socket.send(m_ports.downstream, forwarderDatagram(2, ++m_token, m_gatewayEui));
            lastPull = std::chrono::steady_clock::now();
        }
        const std::string datagram = m_socket.receive();
        // Byte 0 is the protocol version 2 and byte 3 the identifier, where 3 is PULL_RESP; other
        // datagrams are ignored.
        if (datagram.size() > 4 && datagram[0] == 2 && datagram[3] == 3) onPullResponse(datagram);
    }
}

void MulticastTestGateway::onPullResponse(const std::string& datagram) {
    // The token is big-endian in bytes 1-2 and is echoed back in the TX_ACK (identifier 5).
    const uint16_t token = static_cast<uint16_t>((static_cast<uint8_t>(datagram[1]) << 8) | static_cast<uint8_t>(datagram[2]));
    // The acknowledgement goes out before parsing, so even a response that fails to parse is
    // acknowledged.
    m_socket.send(m_ports.downstream, forwarderDatagram(5, token, m_gatewayEui, "{\"txpk_ack\":{\"error\":\"NONE\"}}"));
    Json::Value response;
    Json::Reader reader;
    // The JSON starts after the 4-byte header; a response without a txpk object is dropped.
    if (!reader.parse(datagram.substr(4), response) || !response["txpk"].isObject()) return;
    const Json::Value& txpk = response["txpk"];
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        m_downlinks.push_back(Json::writeString(compact, txpk));
    }
    if (!txpk["data"].isString()) return;
    // Decoded into a 512-byte buffer, which is then cut to the decoded length.
    std::vector<uint8_t> frame(512);
    frame.resize(base64Decode(txpk["data"].asString(), frame.data(), frame.size()));
    for (MulticastTestDevice* device : m_devices) {
        // Every device sees every frame, and its answers go up from this thread.
        for (const MulticastTestDevice::Uplink& answer : device->receive(frame)) uplink(*device, answer.first, answer.second);
    }
}

}  // namespace Testing
}  // namespace NRV
