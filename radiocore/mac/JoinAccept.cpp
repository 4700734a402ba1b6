// The join accept of a local join and the cloud report of the join.
#include <cmath>
#include <cstdlib>

#include "ConfigValues.h"
#include "JoinContext.h"
#include "Lora/ByteOrder.h"
#include "Lora/ChannelPlan.h"
#include "Lora/FrameTexts.h"
#include "Lora/LoraCrypto.h"
#include "Lora/MacLinks.h"
#include "Lora/ReceivedFrame.h"
#include "Util/HexText.h"
#include "Util/TimeRecord.h"

namespace JoinSteps {
namespace {

constexpr uint8_t JOIN_ACCEPT_MHDR = 0x20;
// MHDR, JoinNonce, NetID, DevAddr, DLSettings, RxDelay and MIC.
constexpr uint16_t JOIN_ACCEPT_LENGTH = 17;
// MHDR (1), JoinNonce (3), NetID (3) and DevAddr (4) fill bytes 0 to 10, so DLSettings sits at 11
// and RxDelay at 12.
constexpr std::size_t DLSETTINGS_OFFSET = 11;
constexpr std::size_t RXDELAY_OFFSET = 12;
constexpr uint32_t DEFAULT_RX1_DELAY_S = 1;
constexpr uint32_t JOIN_NONCE_MASK = 0xFFFFFF;
constexpr double HZ_PER_MHZ = 1000000.0;

// A missing key or a value that is not a 64-bit integer reads as 0.
int64_t loraNumber(const char* key) {
    const Json::Value* value = ConfigValues::member("lora", key);
    return value != nullptr && value->isInt64() ? value->asInt64() : 0;
}

// Writes the channel list behind DLSettings; false when the plan sends none.
bool writeChannelList(const JoinContext& join, uint8_t* frame) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // Without a channel plan the accept goes out at its base length.
    if (plan == nullptr) return false;
    if (plan->isCfListSupported()) return plan->buildCfList(frame);
    // The 64-channel plans send a channel mask to LoRaWAN 1.0.3 and later.
    return join.device->getMacVersion() > Device::MAC_1_0_2 && plan->getLinkAdrChannelMaskBlocks(frame);
}

std::string currentTimeMicros() {
    UtcTimeRecord now;
    currentUtcTime(now);
    return formatIsoTimeMicros(now);
}

}  // namespace

uint8_t downlinkSettings() {
    // The RX1 datarate offset goes in the high bits and the RX2 datarate in the low four: an
    // offset of 2 and a datarate of 8 give 0x28.
    const int64_t offset = loraNumber("rx1DatarateOffset");
    const int64_t rx2Datarate = std::llabs(loraNumber("rx2Datarate"));
    return static_cast<uint8_t>(((offset << 4) | (rx2Datarate & 0x0F)) & 0xFF);
}

uint32_t receiveDelay() {
    // The delay starts at the 1-second default, which stands unless readUnsigned replaces it.
    uint64_t delay = DEFAULT_RX1_DELAY_S;
    ConfigValues::readUnsigned("lora", "rx1Delay", delay);
    return static_cast<uint32_t>(delay);
}

void buildJoinAccept(JoinContext& join) {
    Lora::Frame& accept = join.joinAccept;
    uint8_t* bytes = accept.data;
    // Zeroing the whole capacity leaves any unwritten channel-list bytes at 0.
    std::fill(bytes, bytes + Lora::Frame::CAPACITY, 0);
    // The JoinNonce field holds only 24 bits, so higher bits of the device counter are dropped.
    const uint32_t joinNonce = join.device->getJoinNonce() & JOIN_NONCE_MASK;
    bytes[0] = JOIN_ACCEPT_MHDR;
    // JoinNonce and NetID go out least significant byte first. netIdBytes is stored most
    // significant first, so it is read backwards: {0x00, 0x00, 0x13} puts 0x13 at byte 4.
    for (int i = 0; i < 3; ++i) {
        bytes[1 + i] = static_cast<uint8_t>(joinNonce >> (8 * i));
        bytes[4 + i] = join.netIdBytes[2 - i];
    }
    Lora::writeUint32LE(bytes + 7, join.devAddr);
    bytes[DLSETTINGS_OFFSET] = downlinkSettings();
    // Only the low byte of the configured delay is kept.
    bytes[RXDELAY_OFFSET] = static_cast<uint8_t>(receiveDelay());
    // The length is 17 bytes, plus CFLIST_SIZE when a channel list or channel mask was written.
    accept.length = writeChannelList(join, bytes) ? JOIN_ACCEPT_LENGTH + Lora::CFLIST_SIZE : JOIN_ACCEPT_LENGTH;

    // The MIC covers every byte before it and is written into the last bytes of the frame.
    const std::size_t signedLength = accept.length - Lora::LORA_MIC_SIZE;
    Lora::computeJoinMic(bytes, signedLength, join.rootKey, bytes + signedLength);
}

void encryptJoinAccept(JoinContext& join) {
    Lora::Frame& accept = join.joinAccept;
    // Encrypts everything after the MHDR, MIC included, in place. It must therefore run after
    // buildJoinAccept has written the MIC.
    Lora::encryptJoinAccept(accept.data + 1, accept.length - 1u, join.rootKey, accept.data + 1);
}

std::string cloudReport(const JoinContext& join) {
    const Lora::ReceivedFrame::Reception& reception = join.frame.reception;
    const std::string& serial = macLinks().gatewaySerial;
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;

    Json::Value vendor(Json::objectValue);
    vendor["GwSerial"] = serial;
    vendor["datr"] = Lora::datarateText(reception.datarate);
    // Converts the frequency from Hz to MHz: 868100000 becomes 868.1.
    vendor["freq"] = reception.frequency / HZ_PER_MHZ;
    // Divides the stored SNR by 10, so 75 is reported as 7.5.
    vendor["lsnr"] = reception.snr / 10.0;
    vendor["rssi"] = reception.rssi;

    Json::Value requestMessage(Json::objectValue);
    requestMessage["MACVersion"] = "1.0.2";
    requestMessage["DevAddr"] = uint64ToHex(join.devAddr, 8);
    requestMessage["DLSettings"] = uint64ToHex(downlinkSettings(), 2);
    // Only the low four bits of the delay are reported.
    requestMessage["RxDelay"] = Json::UInt(receiveDelay() & 0x0F);
    requestMessage["HNetID"] = Json::UInt(join.netId);
    // The channel list is reported as an empty string when no plan is loaded.
    requestMessage["CFList"] = plan != nullptr ? plan->getCfListHex() : std::string();
    requestMessage["VSExtension"]["Object"] = vendor;
    requestMessage["VSExtension"]["VendorID"] = ConfigValues::text("network", "vendorId");

    Json::Value attributes(Json::objectValue);
    attributes["brisal_serial"] = serial;
    attributes["dev_eui"] = join.devEui.text();
    attributes["app_eui"] = join.appEui.text();
    attributes["join_eui"] = join.joinEui.text();
    attributes["gw_eui"] = join.gatewayText;
    attributes["dev_nonce"] = Json::Int(join.devNonce);
    attributes["result_code"] = 0;
    // The JoinNonce as the join accept carried it.
    attributes["app_nonce"] = Json::UInt(join.device->getJoinNonce() & JOIN_NONCE_MASK);
    attributes["request_msg"] = requestMessage;
    attributes["response_msg"]["Result"]["Description"] = "Join Request granted";
    attributes["response_msg"]["Result"]["ResultCode"] = "Success";
    // Converts the elapsed milliseconds to microseconds.
    attributes["micro_secs"] = Json::UInt64(join.elapsedMs * 1000);
    attributes["timestamp"] = currentTimeMicros();

    Json::Value report(Json::objectValue);
    report["path"] = "m1/gateways/" + join.gatewayText + "/join_requests";
    report["request"]["id"] = join.gatewayText;
    report["request"]["data"]["type"] = "join_requests";
    report["request"]["data"]["attributes"] = attributes;
    // The writer uses the jsoncpp builder defaults.
    return Json::writeString(Json::StreamWriterBuilder(), report);
}

}  // namespace JoinSteps
