/*
 * Builds the network-server world the fuzz targets share and resets it before each input. The
 * constructor, run once through the static in begin, reads the fixed configuration, installs an
 * EU868 plan, opens the database, registers the device list and one gateway at the forwarder
 * address, wires the forwarder and MAC links, and parses a template rxpk. begin then calls
 * resetForInput, which puts a new device in place, clears its queued downlinks and empties the
 * event queue. sign, encrypt and receive let a target build an uplink, protect it with the
 * device's keys and hand it to the MAC layer with fixed radio metadata.
 */
#include "RadiocoreWorld.h"

#include <arpa/inet.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <cstdio>

#include "Database/DatabaseSettings.h"
#include "Database/LoraDatabase.h"
#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DownlinkLinks.h"
#include "Forwarder/ForwarderLinks.h"
#include "Lora/EventQueue.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/LoraCrypto.h"
#include "Lora/MacLinks.h"
#include "Lora/ReceivedPacketHandler.h"
#include "Lora/RegionalChannelPlans.h"
#include "Util/Base64.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "Util/TimeRecord.h"
#include "support/FuzzRoot.h"

namespace FuzzSupport {
namespace {

const char* const CONFIGURATION =
    R"({"lora": {"netID": "000013", "rx1Delay": 1}, "test": {"disableDutyCycle": true}})";
const char* const TIME = "2026-12-13T10:00:00.000000Z";

// The parts the world owns; they live until the program ends.
struct Parts {
    std::unique_ptr<Lora::ChannelPlan> plan;
    std::unique_ptr<LoraDatabase> database;
    std::unique_ptr<DeviceMemoryList> devices;
    std::unique_ptr<GatewayMemoryList> gateways;
    rapidjson::Document rxpk;
};

// The static Parts lives until exit, so the raw pointers handed to currentChannelPlan,
// setCurrentDatabase, setCurrentDeviceList and the links stay valid for every input.
Parts& parts() {
    static Parts owned;
    return owned;
}

// Reads count bytes from at, least significant first, stopping at the end of the vector so missing
// bytes count as zero; e.g. bytes {0x40, 0xDA, 0x1B, 0x01, 0x26} at 1 with count 4 give
// 0x26011BDA.
uint32_t littleEndian(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t count) {
    uint32_t value = 0;
    for (std::size_t index = 0; index < count && at + index < bytes.size(); ++index)
        value |= static_cast<uint32_t>(bytes[at + index]) << (8 * index);
    return value;
}

}  // namespace

sockaddr_in forwarderAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1700);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

RadiocoreWorld::RadiocoreWorld() {
    enterPrivateRoot();
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string text = CONFIGURATION;
    // The text is parsed straight into the process-wide networkServerConfig; failing here aborts,
    // since every later step reads that configuration.
    if (!reader->parse(text.data(), text.data() + text.size(), &networkServerConfig(), &errors)) std::abort();

    Parts& owned = parts();
    owned.plan = std::make_unique<Lora::ChannelPlan_EU868>(Lora::ChannelPlanSettings{});
    Lora::currentChannelPlan = owned.plan.get();
    owned.database = std::make_unique<LoraDatabase>(databaseSettings().sourcePath);
    owned.database->OpenDatabase();
    if (!owned.database->isOpen()) {
        std::fprintf(stderr, "fuzz target: the database did not open\n");
        std::abort();
    }
    setCurrentDatabase(owned.database.get());
    owned.devices = std::make_unique<DeviceMemoryList>(false);
    setCurrentDeviceList(owned.devices.get());

    owned.gateways = std::make_unique<GatewayMemoryList>(16, false);
    const sockaddr_in address = forwarderAddress();
    owned.gateways->updateGateway(GATEWAY_EUI, 2, &address);

    ForwarderLinks& forwarder = forwarderLinks();
    // Each links struct is set back to its default before its fields are filled, so only the
    // fields wired here are set.
    forwarder = ForwarderLinks();
    forwarder.gateways = owned.gateways.get();
    forwarder.processFrame = Lora::processReceivedPacket;
    MacLinks& mac = macLinks();
    mac = MacLinks();
    mac.gateways = &owned.gateways->view();
    connectDownlinkSide(mac);
    downlinkLinks() = DownlinkLinks();

    const std::string rxpk = std::string(R"({"tmst":1000,"time":")") + TIME +
                             R"(","chan":2,"rfch":0,"freq":868.3,"stat":1,"modu":"LORA",)"
                             R"("datr":"SF7BW125","codr":"4/5","lsnr":9.5,"rssi":-40,"size":0,"data":""})";
    // Only size and data of this template change per frame, and receive changes them on a copy.
    owned.rxpk.Parse(rxpk.c_str());
    if (owned.rxpk.HasParseError()) std::abort();
}

RadiocoreWorld& RadiocoreWorld::begin() {
    static RadiocoreWorld world;
    // The reset runs on every call, the first included, so each input starts from the same state.
    world.resetForInput();
    return world;
}

void RadiocoreWorld::resetForInput() {
    UtcTimeRecord joined;
    currentUtcTime(joined);
    // Last heard a minute ago, so a first uplink may be answered.
    auto fresh = std::make_shared<Device>(DEV_ADDR, deviceEui, applicationEui, applicationEui, 0x13, networkKey,
                                          applicationKey, 0, 0, 60000, true, joined, "", "", "meter", "", "SN-1", "",
                                          "");
    // A new Device object is made for every input under the same DEV_ADDR, so the old object's
    // state is not reused.
    parts().devices->addDevice(fresh, true);
    // The database lives on between inputs, so the device's queued downlinks are cleared here.
    parts().database->deleteQueuedDownlink(-1, deviceEui);
    dropEvents();
}

std::shared_ptr<Device> RadiocoreWorld::device() const { return parts().devices->find(DEV_ADDR); }

void RadiocoreWorld::sign(std::vector<uint8_t>& frame) const {
    // After the one-byte MHDR, DevAddr takes bytes 1 to 4 and FCtrl byte 5, so the 16-bit FCnt is
    // at 6 and 7.
    const uint32_t devAddr = littleEndian(frame, 1, 4);
    const uint32_t counter = littleEndian(frame, 6, 2);
    uint8_t mic[Lora::LORA_MIC_SIZE];
    // The MIC covers every byte the frame holds now, so it must be appended last, after any
    // payload.
    Lora::computeDataMic(frame.data(), frame.size(), networkKey, devAddr, Lora::DIRECTION_UPLINK, counter, mic);
    frame.insert(frame.end(), mic, mic + sizeof mic);
}

// Port 0 payloads are MAC commands and take the network key; every other port takes the
// application key. The payload is encrypted in place.
void RadiocoreWorld::encrypt(std::vector<uint8_t>& payload, uint8_t port, uint32_t counter) const {
    Lora::cryptFramePayload(payload.data(), payload.size(), port == 0 ? networkKey : applicationKey, DEV_ADDR,
                            Lora::DIRECTION_UPLINK, counter, payload.data());
}

FrameVerdict RadiocoreWorld::receive(const std::vector<uint8_t>& frame) const {
    ReceivedPacket packet;
    packet.gatewayEui = GATEWAY_EUI;
    packet.receivedAtMs = monotonicMs();
    packet.tmst = 1000;
    parseIsoTime(packet.time, TIME);
    packet.crcGood = true;
    packet.frequency = 868300000;
    packet.codingRateNumerator = 4;
    packet.codingRateDenominator = 5;
    packet.bandwidth = 125;
    packet.spreadingFactor = 7;
    packet.rssi = -40;
    packet.snr = 95;
    packet.channel = 2;
    // Frames longer than MAX_PAYLOAD are cut to it, so the copy cannot run past packet.payload.
    packet.payloadLength = static_cast<uint16_t>(std::min(frame.size(), ReceivedPacket::MAX_PAYLOAD));
    std::copy(frame.begin(), frame.begin() + packet.payloadLength, packet.payload);
    packet.size = packet.payloadLength;

    rapidjson::Document rxpk;
    // The template is copied per call, so the stored one keeps its original values for the next
    // frame.
    rxpk.CopyFrom(parts().rxpk, rxpk.GetAllocator());
    rxpk["size"].SetUint(packet.size);
    // The base64 text is made from the payload as copied, cut length included, so data and size
    // describe the same bytes.
    const std::string data = base64Encode(packet.payload, packet.payloadLength, true);
    rxpk["data"].SetString(data.c_str(), static_cast<rapidjson::SizeType>(data.size()), rxpk.GetAllocator());
    return Lora::processReceivedPacket(packet, rxpk);
}

void RadiocoreWorld::dropEvents() {
    // takeFront is called until it gives a null entry, which leaves the queue empty.
    while (!mqttSendQueue().takeFront().isNull()) {
    }
}

}  // namespace FuzzSupport
