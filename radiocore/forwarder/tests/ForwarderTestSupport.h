/*
 * Test doubles for the forwarder parsers. FakeGatewayRegistry answers the GatewayRegistry calls
 * from a map and records what the parsers report. LinksScope points the process-wide forwarder
 * links at that registry and at a recorder of handed-over frames, clearing statistics, the
 * recent-rxpk list and scan state, and it restores the links and config when it goes. LogCapture
 * sends the logger to a file so a test can search the text. A test creates a LinksScope before
 * calling a parser, and it lists a gateway with list() before expecting counters on it, because
 * every method except updateGateway ignores unknown EUIs.
 */
#pragma once
// Fixtures shared by the packet-forwarder tests: a gateway list held in
// memory, the wiring of the process-wide links, and log capture.
#include <arpa/inet.h>
#include <rapidjson/document.h>
#include <netinet/in.h>

#include <map>
#include <string>
#include <vector>

#include "Database/NetworkStatistics.h"
#include "Forwarder/ForwarderActivity.h"
#include "Forwarder/ForwarderLinks.h"
#include "Forwarder/GatewayChannelCounters.h"
#include "Forwarder/GatewayRegistry.h"
#include "Forwarder/PushData.h"
#include "Lora/SpectralScan.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace ForwarderTest {

constexpr uint64_t GATEWAY_EUI = 0x0080000000a01234ull;
// The same EUI as GATEWAY_EUI, written byte by byte with dashes.
constexpr const char* GATEWAY_EUI_TEXT = "00-80-00-00-00-a0-12-34";

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

struct FakeGateway {
    int version = 1;
    sockaddr_in address{};
    uint64_t tmst = 0;
    uint64_t tmms = 0;
    bool hasTmms = false;
    uint32_t crcErrors = 0;
    uint8_t totalChannels = 0;
    GatewayChannelCounters counters;
    std::vector<GatewayStatusReport> reports;
    GatewayPositionAverage position;
    int positionUpdates = 0;
};

// The gateway list kept in a map; only the gateways put in it are listed.
class FakeGatewayRegistry : public GatewayRegistry {
public:
    std::map<uint64_t, FakeGateway> gateways;

    // Creates the entry when it is absent, which is how a test makes a gateway known to the other
    // methods.
    FakeGateway& list(uint64_t eui) { return gateways[eui]; }
    FakeGateway* find(uint64_t eui) {
        auto found = gateways.find(eui);
        return found == gateways.end() ? nullptr : &found->second;
    }

    void updateGateway(uint64_t eui, uint8_t version, const sockaddr_in* from) override {
        // A null address and the EUIs 0 and all-ones are ignored, matching the EUIs that parseStat
        // leaves out.
        if (from == nullptr || eui == 0 || eui == ~0ull) return;
        FakeGateway& gateway = gateways[eui];
        gateway.version = version;
        gateway.address = *from;
    }
    bool findProtocolVersion(uint64_t eui, int& version) override {
        FakeGateway* gateway = find(eui);
        // `version` is left untouched for an unknown gateway, so callers must check the result.
        if (gateway != nullptr) version = gateway->version;
        return gateway != nullptr;
    }
    void recordTmst(uint64_t eui, uint64_t tmst) override {
        if (FakeGateway* gateway = find(eui)) gateway->tmst = tmst;
    }
    void recordTmms(uint64_t eui, uint64_t tmms) override {
        if (FakeGateway* gateway = find(eui)) {
            gateway->tmms = tmms;
            gateway->hasTmms = true;
        }
    }
    void countCrcError(uint64_t eui) override {
        if (FakeGateway* gateway = find(eui)) ++gateway->crcErrors;
    }
    void countChannelReceive(uint64_t eui, uint64_t chan) override {
        if (FakeGateway* gateway = find(eui))
            if (uint32_t* counter = gateway->counters.counterFor(chan)) ++*counter;
    }
    void setChannelCountIfUnset(uint64_t eui, uint8_t count) override {
        FakeGateway* gateway = find(eui);
        // The first count wins, so a later status or v2 packet cannot overwrite it.
        if (gateway != nullptr && gateway->totalChannels == 0) gateway->totalChannels = count;
    }
    void reportStatistics(uint64_t eui, const GatewayStatusReport& status) override {
        if (FakeGateway* gateway = find(eui)) gateway->reports.push_back(status);
    }
    void updatePosition(uint64_t eui, const std::function<void(GatewayPositionAverage&)>& update) override {
        if (FakeGateway* gateway = find(eui)) {
            // Counts the call even when the averaging callback stores nothing.
            ++gateway->positionUpdates;
            update(gateway->position);
        }
    }
};

// Wires the links to a fake gateway list and a recorder of handed-over
// packets, and puts every piece of process-wide state back afterwards.
class LinksScope {
public:
    FakeGatewayRegistry registry;
    std::vector<ReceivedPacket> packets;
    std::vector<std::string> rxpkTexts;
    // Returned by every processFrame call. A test sets it before parsing to make the handed-over
    // frame look refused.
    FrameVerdict verdict;
    std::vector<std::pair<uint64_t, std::string>> postedScans;

    // The links and config are copied before anything is overwritten, so the destructor can put
    // them back.
    LinksScope() : m_saved(forwarderLinks()), m_savedConfig(networkServerConfig()) {
        ForwarderLinks& links = forwarderLinks();
        links.gateways = &registry;
        links.processFrame = [this](const ReceivedPacket& packet, const rapidjson::Value& rxpk) {
            packets.push_back(packet);
            rxpkTexts.push_back(JSON::Receive::compactText(rxpk));
            return verdict;
        };
        links.postSpectralScan = [this](uint64_t eui, const std::string& text) { postedScans.emplace_back(eui, text); };
        resetNetworkStatistics();
        recentRxpkList().trimToNewest(0);
        spectralScanSettings = SpectralScan();
        packetForwarderLastSeen = 0;
    }
    ~LinksScope() {
        forwarderLinks() = m_saved;
        networkServerConfig() = m_savedConfig;
        // Scan settings are reset to defaults rather than restored, like at construction.
        spectralScanSettings = SpectralScan();
    }
    // Not copyable because the installed lambdas capture `this`.
    LinksScope(const LinksScope&) = delete;
    LinksScope& operator=(const LinksScope&) = delete;

private:
    ForwarderLinks m_saved;
    Json::Value m_savedConfig;
};

// Sends every log line to a file inside the private root while it lives.
class LogCapture {
public:
    LogCapture() : m_path(NRV::Paths::root() + "/forwarder-log.txt"), m_level(NRV::Logger::getPrintLevel()) {
        // The file is emptied first, so text() shows only lines logged during this capture.
        NRV::System::writeFileAtomic(m_path, "");
        NRV::Logger::setup(NRV::Logger::FILE, m_path);
        // Trace level, so the debug lines of the parsers reach the file.
        NRV::Logger::setPrintLevel(NRV::Logger::TRACE_LEVEL);
    }
    ~LogCapture() {
        NRV::Logger::setup(NRV::Logger::CONSOLE);
        NRV::Logger::setPrintLevel(m_level);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Reads the whole file again on every call, so it also sees lines logged after earlier reads.
    std::string text() const {
        std::string content;
        NRV::System::readFile(m_path, content);
        return content;
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    std::string m_path;
    int m_level;
};

}  // namespace ForwarderTest
