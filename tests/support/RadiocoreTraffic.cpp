/*
 * Builds, for the system tests, the traffic that a packet forwarder, its ABP devices and an MQTT
 * application exchange with radiocore. Devices get keys derived from their index and are written
 * into radiocore's database. Their uplinks are encrypted, signed, wrapped as rxpk JSON inside
 * forwarder datagrams and sent by a ForwarderSocket, which keeps resending until an answer with
 * the same token arrives. freeRadiocorePorts picks ports below the ephemeral range, each claimed
 * through a file lock per port, and radiocoreConfiguration writes them into the configuration
 * text. MqttSubscriber's callbacks run on the mosquitto network thread and share m_messages and
 * m_subscribed with the test thread under m_lock.
 */
#include "RadiocoreTraffic.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "Database/DatabaseSettings.h"
#include "Database/LoraDatabase.h"
#include "Lora/LoraCrypto.h"
#include "HttpClient.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/Base64.h"

namespace NRV {
namespace Testing {

namespace {

const char* const APPLICATION_EUI = "00999999a0000001";
// NwkID 0, as the default NetID 000000 gives it.
const uint32_t FIRST_DEVICE_ADDRESS = 0x00100001;
const uint8_t UNCONFIRMED_UP = 0x40;
const uint8_t CONFIRMED_UP = 0x80;

// Eight lower-case hex digits with zero padding, e.g. 5 gives "00000005"; the device EUIs,
// addresses and keys are built from it.
std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Lowest byte first, and bits above `count` bytes are dropped: 0x00100006 with count 4 gives 06 00
// 10 00, and 0x12345 with count 2 gives 45 23.
void appendLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int index = 0; index < count; ++index) bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
}

}  // namespace

// Index 5 gives EUI "0011223300000005", address 0x00100006, and keys whose last 8 of 32 hex digits
// are "00000005", so no two indexes share a key.
AbpDevice abpDevice(uint32_t index) {
    AbpDevice device;
    device.devEui = "00112233" + hex8(index);
    device.appEui = APPLICATION_EUI;
    device.devAddr = FIRST_DEVICE_ADDRESS + index;
    device.networkSessionKey = Lora::CypherKey("2b7e151628aed2a6abf71588" + hex8(index));
    device.applicationSessionKey = Lora::CypherKey("3c4fcf098815f7aba6d2ae28" + hex8(index));
    return device;
}

// Returns at the first device that cannot be stored, and then no backup is made. With an empty
// root the pointer stays null and the current root is used; a ScopedRoot lasts until the function
// returns.
bool provisionAbpDevices(const std::vector<AbpDevice>& devices, const std::string& root) {
    // The database code works on board paths in the current root.
    std::unique_ptr<ScopedRoot> inRoot(root.empty() ? nullptr : new ScopedRoot(root));
    LoraDatabase database(databaseSettings().sourcePath);
    database.OpenDatabase();
    for (const AbpDevice& device : devices) {
        Json::Value endDevice(Json::objectValue);
        endDevice["deveui"] = device.devEui;
        Json::Value session(Json::objectValue);
        session["deveui"] = device.devEui;
        session["appeui"] = device.appEui;
        // The join EUI is set to the same value as the application EUI.
        session["joineui"] = device.appEui;
        session["dev_addr"] = hex8(device.devAddr);
        session["net_id"] = "000000";
        session["fnwk_sint_key"] = device.networkSessionKey.text();
        session["app_senc_key"] = device.applicationSessionKey.text();
        if (!database.addDevice(endDevice) || !database.addSession(session)) return false;
    }
    return database.BackupDatabase(1) == 0;
}

std::vector<uint8_t> uplinkFrame(const AbpDevice& device, uint32_t frameCounter, uint8_t port,
                                 const std::string& payload, bool confirmed) {
    // MHDR is 0x40 for unconfirmed data up and 0x80 for confirmed data up.
    std::vector<uint8_t> frame = {confirmed ? CONFIRMED_UP : UNCONFIRMED_UP};
    appendLittleEndian(frame, device.devAddr, 4);
    frame.push_back(0);  // FCtrl: no options
    // Only the low 16 bits of the counter go into FCnt, but the full counter is passed to the
    // encryption and the MIC, so both sides must agree on the upper bits.
    appendLittleEndian(frame, frameCounter, 2);
    frame.push_back(port);
    const std::size_t payloadStart = frame.size();
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Encrypts the payload in place after FPort. It must run before the MIC, because the MIC
    // covers the encrypted bytes from MHDR to the end of the payload.
    Lora::cryptFramePayload(frame.data() + payloadStart, payload.size(), device.applicationSessionKey, device.devAddr,
                            Lora::DIRECTION_UPLINK, frameCounter, frame.data() + payloadStart);
    uint8_t mic[Lora::LORA_MIC_SIZE];
    Lora::computeDataMic(frame.data(), frame.size(), device.networkSessionKey, device.devAddr, Lora::DIRECTION_UPLINK,
                         frameCounter, mic);
    frame.insert(frame.end(), mic, mic + Lora::LORA_MIC_SIZE);
    return frame;
}

// Every field except lsnr, tmst, size and data is fixed for EU868 at 868.1 MHz, SF7BW125. size is
// the byte count of the frame, not the length of the base64 text.
std::string rxpkJson(const std::vector<uint8_t>& frame, double lsnr, uint64_t tmst) {
    char signal[64];
    std::snprintf(signal, sizeof signal, "\"lsnr\":%.1f,\"rssi\":-57", lsnr);
    return "{\"tmst\":" + std::to_string(tmst) +
           ",\"chan\":0,\"rfch\":0,\"freq\":868.1,\"stat\":1,\"modu\":\"LORA\",\"datr\":\"SF7BW125\","
           "\"codr\":\"4/5\"," +
           signal + ",\"size\":" + std::to_string(frame.size()) + ",\"data\":\"" +
           base64Encode(frame.data(), frame.size(), true) + "\"}";
}

std::vector<uint8_t> fromBase64(const std::string& text) {
    // The text length is always enough room, since decoding shrinks the data to about three
    // quarters. The vector is then cut to the count base64Decode returns.
    std::vector<uint8_t> bytes(text.size());
    bytes.resize(base64Decode(text, bytes.data(), bytes.size()));
    return bytes;
}

std::vector<uint8_t> forwarderDatagram(uint8_t identifier, uint16_t token, uint64_t gatewayEui,
                                       const std::string& json) {
    // Layout: version 2, the token high byte first, the identifier (0 for PUSH_DATA, 2 for
    // PULL_DATA), then the 8-byte EUI high byte first and the JSON text, so the JSON starts at
    // byte 12.
    std::vector<uint8_t> bytes = {2, static_cast<uint8_t>(token >> 8), static_cast<uint8_t>(token), identifier};
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(gatewayEui >> shift));
    bytes.insert(bytes.end(), json.begin(), json.end());
    return bytes;
}

// Port 0 lets the kernel choose a loopback port. The 100 ms receive time-out is what makes receive
// return and lets exchange count its rounds. Throws when any step fails.
ForwarderSocket::ForwarderSocket() : m_descriptor(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{0, 100000};
    if (m_descriptor < 0 || ::bind(m_descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        throw std::runtime_error("forwarder socket");
    }
}

ForwarderSocket::~ForwarderSocket() { ::close(m_descriptor); }

bool ForwarderSocket::send(int port, const std::vector<uint8_t>& datagram) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(m_descriptor, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server),
                    sizeof server) == static_cast<ssize_t>(datagram.size());
}

std::string ForwarderSocket::receive() {
    char answer[2048];
    const ssize_t length = ::recv(m_descriptor, answer, sizeof answer, 0);
    // A time-out, an error or an empty datagram all give "". Anything longer than 2048 bytes is
    // cut off.
    return length > 0 ? std::string(answer, static_cast<std::size_t>(length)) : std::string();
}

// Each poll waits up to 100 ms in receive. Datagrams that are not a PULL_RESP, or whose txpk does
// not match, are read and thrown away.
std::string ForwarderSocket::pullResponse(int timeoutMs, const std::function<bool(const Json::Value&)>& matches) {
    const char pullResp = 3;
    std::string found;
    waitFor(
        [&] {
            const std::string datagram = receive();
            if (datagram.size() > 4 && datagram[3] == pullResp &&
                (!matches || matches(parseJsonBody(datagram.substr(4))["txpk"])))
                found = datagram.substr(4);
            return !found.empty();
        },
        timeoutMs);
    return found;
}

std::string ForwarderSocket::exchange(int port, const std::vector<uint8_t>& datagram, int timeoutMs) {
    // A slow server answers an earlier exchange's datagram twice when it was
    // sent again; that late answer carries the earlier token and is skipped.
    const auto answersThis = [&datagram](const std::string& answer) {
        // Only the two token bytes are compared, so an acknowledgement of any identifier that
        // carries the same token is accepted.
        return answer.size() >= 3 && datagram.size() >= 3 && static_cast<uint8_t>(answer[1]) == datagram[1] &&
               static_cast<uint8_t>(answer[2]) == datagram[2];
    };
    // One round per 100 ms of budget: 15000 ms gives up to 150 sends. The loop also drains every
    // queued answer each round, so the real wait can run past timeoutMs.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        send(port, datagram);
        for (std::string answer = receive(); !answer.empty(); answer = receive()) {
            if (answersThis(answer)) return answer;
        }
    }
    return std::string();
}

bool ForwarderSocket::pull(int downstreamPort, uint64_t gatewayEui) {
    for (int round = 0; round < 2; ++round) {
        // The token is increased before use, so the first pull sends 0xf001. An answer of exactly
        // 4 bytes is a bare acknowledgement without JSON.
        if (exchange(downstreamPort, forwarderDatagram(2, ++m_pullToken, gatewayEui)).size() != 4) return false;
    }
    return true;
}

namespace {

// The lowest ephemeral port of the system (32768 when it cannot be read).
int firstEphemeralPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    // A value of 2048 or less, or a file that cannot be read, falls back to 32768.
    return range >> first && first > 2048 ? first : 32768;
}

// Tests running side by side could pick the same port before either
// started the program that binds it: a lock on a file named after the port,
// held until this test process ends, gives each pick to one test process.
// The descriptor of a lock taken is kept open on purpose. -1 when another
// process holds it; without the folder the bind probe alone decides.
int reservePortAmongTests(int port) {
    static const std::string folder = [] {
        const std::string path = "/tmp/nrv-test-ports";
        // Mode 01777 lets test processes of any user create lock files while keeping the sticky
        // bit. The chmod is needed because mkdir's mode is reduced by the umask.
        if (::mkdir(path.c_str(), 0777) == 0) ::chmod(path.c_str(), 01777);
        return path;
    }();
    const int lock = ::open((folder + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // -2 means there is no lock file, and the caller then lets the bind probe decide alone.
    if (lock < 0) return -2;
    // LOCK_NB makes a lock held by another process fail at once instead of blocking the search.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

// A UDP port below the ephemeral range that nothing holds now and no other
// test process picked.
int freeFixedPort(std::set<int>& taken) {
    static std::mt19937 random(std::random_device{}());
    const int last = firstEphemeralPort() - 1;
    // Ten thousand and one ports just below the ephemeral range: with a first ephemeral port of
    // 32768 the picks fall in 22767..32767.
    std::uniform_int_distribution<int> pick(last - 10000, last);
    for (;;) {
        const int port = pick(random);
        // `taken` keeps one call of freeRadiocorePorts from handing out the same port twice,
        // because this process's own lock on it would not fail.
        if (taken.count(port) != 0) continue;
        const int lock = reservePortAmongTests(port);
        if (lock == -1) continue;
        const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(port));
        // The probe binds on every address, not only loopback, and is closed right away. The port
        // is only reserved among the tests through the lock that stays open.
        const bool free = ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        ::close(descriptor);
        if (free) {
            taken.insert(port);
            return port;
        }
        // A port in use gives its lock back so another test process can try it later.
        if (lock >= 0) ::close(lock);
    }
}

}  // namespace

// The MQTT port comes from the caller's broker and is not checked against the five ports picked
// here.
RadiocorePorts freeRadiocorePorts(int mqttPort) {
    std::set<int> taken;
    RadiocorePorts ports;
    ports.upstream = freeFixedPort(taken);
    ports.downstream = freeFixedPort(taken);
    ports.appUp = freeFixedPort(taken);
    ports.appDown = freeFixedPort(taken);
    ports.console = freeFixedPort(taken);
    ports.mqtt = mqttPort;
    return ports;
}

std::string radiocoreConfiguration(const RadiocorePorts& ports, int logLevel, bool reducedPacketUpdates) {
    // The name and passphrase are fixed. Only the ports, the log level and the
    // reducedPacketUpdates flag vary.
    return "{\n"
           "  \"lora\": {\"frequencyBand\": \"EU868\", \"reducedPacketUpdates\": " +
           std::string(reducedPacketUpdates ? "true" : "false") + "},\n"
           "  \"network\": {\"name\": \"test-network\", \"passphrase\": \"test-passphrase\"},\n"
           "  \"udp\": {\"upstreamPort\": " + std::to_string(ports.upstream) +
           ", \"downstreamPort\": " + std::to_string(ports.downstream) +
           ", \"appPortUp\": " + std::to_string(ports.appUp) + ", \"appPortDown\": " + std::to_string(ports.appDown) +
           ", \"consolePort\": " + std::to_string(ports.console) + "},\n"
           "  \"mqtt\": {\"enabled\": true, \"host\": \"127.0.0.1\", \"port\": " + std::to_string(ports.mqtt) + "},\n"
           "  \"log\": {\"level\": " + std::to_string(logLevel) + "}\n"
           "}\n";
}

// ------------------------------------------------------------ MqttSubscriber

MqttSubscriber::MqttSubscriber(Handler handler) : m_handler(std::move(handler)) { mosquitto_lib_init(); }

// The network thread must be stopped before the client is destroyed, because its callbacks use the
// client and this object. Passing false to mosquitto_loop_stop waits for the disconnect instead of
// forcing the stop.
MqttSubscriber::~MqttSubscriber() {
    if (m_client != nullptr) {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
    mosquitto_lib_cleanup();
}

bool MqttSubscriber::start(int port, const std::string& topicFilter, int timeoutMs) {
    // A null id with a clean session; `this` becomes the `self` every callback receives. If a
    // later step fails, m_client stays set and the destructor frees it.
    m_client = mosquitto_new(nullptr, true, this);
    if (m_client == nullptr) return false;
    // Stored before connecting, because onConnect reads it on the network thread.
    m_topicFilter = topicFilter;
    // The callbacks are set before the connection so the first CONNACK is not missed. The
    // keep-alive is 30 s.
    mosquitto_connect_callback_set(m_client, onConnect);
    mosquitto_message_callback_set(m_client, onMessage);
    mosquitto_subscribe_callback_set(m_client, onSubscribe);
    if (mosquitto_connect(m_client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return false;
    if (mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS) return false;
    return waitFor(
        [this] {
            NRV::LockGuard guard(m_lock);
            return m_subscribed;
        },
        timeoutMs);
}

// Returns a copy, so the caller can go through it while new messages arrive.
std::vector<MqttSubscriber::Message> MqttSubscriber::messages() {
    NRV::LockGuard guard(m_lock);
    return m_messages;
}

std::size_t MqttSubscriber::count() {
    NRV::LockGuard guard(m_lock);
    return m_messages.size();
}

// Matches topics exactly, with no wildcards, and keeps the order of arrival.
std::vector<std::string> MqttSubscriber::payloadsOn(const std::string& topic) {
    std::vector<std::string> payloads;
    for (const Message& message : messages()) {
        if (message.topic == topic) payloads.push_back(message.payload);
    }
    return payloads;
}

// Every connection, the first and each one after a loss, subscribes anew:
// the broker keeps no subscriptions of a clean session.
void MqttSubscriber::onConnect(mosquitto* client, void* self, int result) {
    // A non-zero result is a refused connection, and nothing is subscribed then. Subscriptions use
    // QoS 0.
    if (result != 0) return;
    MqttSubscriber& subscriber = *static_cast<MqttSubscriber*>(self);
    mosquitto_subscribe(client, nullptr, subscriber.m_topicFilter.c_str(), 0);
}

void MqttSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    MqttSubscriber& subscriber = *static_cast<MqttSubscriber*>(self);
    const std::string topic = message->topic != nullptr ? message->topic : "";
    // A null topic becomes "" and a null payload becomes empty.
    const std::string payload(static_cast<const char*>(message->payload),
                              message->payload != nullptr ? static_cast<std::size_t>(message->payloadlen) : 0);
    // The handler runs on the network thread without m_lock, and its messages are not kept, so
    // count and messages stay empty.
    if (subscriber.m_handler) {
        subscriber.m_handler(topic, payload);
        return;
    }
    NRV::LockGuard guard(subscriber.m_lock);
    subscriber.m_messages.push_back(Message{topic, payload, message->retain});
}

void MqttSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    MqttSubscriber& subscriber = *static_cast<MqttSubscriber*>(self);
    NRV::LockGuard guard(subscriber.m_lock);
    // Any SUBACK sets the flag that start waits for; the granted QoS is not checked.
    subscriber.m_subscribed = true;
}

}  // namespace Testing
}  // namespace NRV
