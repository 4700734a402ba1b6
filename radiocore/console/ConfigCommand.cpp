// "config": the configuration in use, and the channel plan's RX2 window.
#include <chrono>
#include <thread>

#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleOutput.h"
#include "Database/Exception.h"
#include "GeneralCommands.h"
#include "Lora/ChannelPlan.h"
#include "Lora/DatarateSpec.h"
#include "Lora/TimeOnAir.h"
#include "Process/SecretMask.h"
#include "Util/NetworkServerConfig.h"

namespace {

// The bytes of the frame header, MIC and port around an RX2 payload.
constexpr unsigned FRAME_OVERHEAD = 13;

// Reading a missing key from a const Json::Value gives a null value, which the callers' type
// checks then reject.
const Json::Value& loraSetting(const char* key) {
    const Json::Value& config = networkServerConfig();
    return config["lora"][key];
}

bool textIs(const Json::Value& value, const char* text) { return value.isString() && value.asString() == text; }

// Each part its own datagram over UDP, paced for the client.
void writeInParts(const std::string& text) {
    // Text of two and a half datagrams goes out in three parts, with a short pause after each one
    // when replies travel over UDP.
    for (std::size_t offset = 0; offset < text.size(); offset += ConsoleOutput::DATAGRAM_SIZE) {
        ConsoleWriteText(text.substr(offset, ConsoleOutput::DATAGRAM_SIZE));
        if (consoleOutput().repliesOverUdp()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ConfigCommand(CommandParser& parser) {
    // Any word other than "plan", or none at all, shows the whole configuration.
    if (parser.popWord() != "plan") {
        // Any local process may ask, so keys and passwords are masked.
        writeInParts(styledJson(maskSecrets(networkServerConfig())));
        return;
    }
    // "plan" followed by anything other than "rx2" is a syntax error at that word.
    if (parser.popWord() != "rx2") throw CommandParser::SyntaxError(parser);
    ConsoleWriteText(styledJson(rx2WindowObject()));
}

const ConsoleCommands configRegistration(CommandOrder::CONFIG, {"config"}, ConfigCommand);

}  // namespace

Json::Value rx2WindowObject() {
    if (Lora::currentChannelPlan == nullptr) THROW_EXCEPTION("No channel plan in use", -1);
    const Lora::RxWindowParameters window = Lora::currentChannelPlan->getRxWindowParameters(nullptr, false, 0, 0, Lora::WINDOW_RX2);
    Lora::DatarateSpec spec;
    spec.bandwidth = window.bandwidth;
    spec.spreadingFactor = window.spreadingFactor;
    // The datarate index comes from the window's spreading factor and bandwidth.
    const uint8_t datarate = spec.toDatarate(false);
    uint8_t size = Lora::currentChannelPlan->getMaxPayloadSize(datarate);
    const Json::Value& limit = loraSetting("maxRx2PacketSize");
    // The configured limit counts only when it is set, unsigned and below the plan's maximum: with
    // a plan maximum of 242 and a limit of 51, size becomes 64 and max_payload 51.
    if (limit.isUInt() && limit.asUInt() != 0 && limit.asUInt() + FRAME_OVERHEAD < size)
        size = static_cast<uint8_t>(limit.asUInt() + FRAME_OVERHEAD);

    Json::Value object(Json::objectValue);
    object["datarate"] = static_cast<int>(datarate);
    object["frequency"] = Json::UInt(window.frequency);
    object["max_payload"] = static_cast<int>(size) - static_cast<int>(FRAME_OVERHEAD);
    // The time on air is computed for the full frame size, header bytes included.
    object["duration"] = Json::UInt(Lora::computeTimeOnAir(window.spreadingFactor, window.bandwidth, 8, size));
    object["duty_cycle"] = 1.0;
    // The cases are tried in order: the EU868 band first, then AS923-4 in ISRAEL, which also fixes
    // the frequency, then a configured ratio when it is enabled and a double; otherwise the value
    // stays 1.0.
    if (textIs(loraSetting("frequencyBand"), "EU868")) {
        object["duty_cycle"] = 0.1;
    } else if (textIs(loraSetting("channelPlan"), "AS923-4") && textIs(loraSetting("country"), "ISRAEL")) {
        object["frequency"] = 919100000u;
        object["duty_cycle"] = 0.1;
    } else {
        const Json::Value& enabled = loraSetting("dutyCycleEnabled");
        const Json::Value& ratio = loraSetting("dutyCycleRatio");
        if (enabled.isBool() && enabled.asBool() && ratio.isDouble()) object["duty_cycle"] = ratio.asDouble();
    }
    return object;
}
