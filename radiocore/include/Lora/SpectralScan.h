#pragma once
// Spectral-scan settings: what the gateways are asked to scan and when.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Util/TimeRecord.h"

struct sockaddr_in;
class GatewayMemoryList;

// Sends one datagram to a gateway's pull address; true when it went out.
using GatewayDatagramSender = std::function<bool(const sockaddr_in& to, const uint8_t* data, std::size_t length)>;

class SpectralScan {
public:
    struct Range {
        uint8_t requested = 0;
        uint8_t completed = 0;
        uint32_t start = 0;  // Hz
        uint32_t stop = 0;   // Hz
    };

    uint16_t bandwidth = 0;
    uint32_t duration = 0;  // ms
    uint8_t enabled = 0;
    uint8_t currentRange = 0;
    uint32_t interval = 0;  // ms
    int8_t floor = 0;
    int8_t offset = 0;
    uint32_t limit = 0;
    uint16_t samples = 0;
    TimeRecord startAt;
    uint32_t step = 0;
    uint8_t stopCriteria = 0;
    std::vector<Range> ranges;

    // Applies the members of a settings object (from the configuration or
    // the cloud service). A member that is absent keeps its field; one of the
    // wrong type or out of its field's range is refused with a warning and
    // keeps its field too. A "ranges" list replaces the ranges and restarts
    // at the first. False when `settings` is not an object (nothing changes).
    bool loadConfig(const Json::Value& settings);

    // The current range, or null when `currentRange` is not a position of
    // `ranges`.
    Range* currentRangeEntry();
    // The request of the current range: "start", "stop", "bandwidth",
    // "floor", "offset", "samples" and "step". Null, after a warning, when
    // the settings are not valid; a range with a zero bound also sets
    // `currentRange` back to 0.
    Json::Value buildScanRequest();
    // Sends {"scan": request} to every gateway of the process's list through
    // the packet-forwarder downstream socket, once per range. True when the
    // request went out (also to no gateway at all); false when the range was
    // requested already or the settings are not valid.
    bool sendScanRequest();
    // `gateways` may be null (no gateway known).
    bool sendScanRequest(GatewayMemoryList* gateways, const GatewayDatagramSender& send);
    // Requests range after range until the last one is completed, calling
    // `waitForResults` between attempts (false from it gives up); then starts
    // over at the first range with every flag cleared.
    void sendAllScanRequests(const std::function<bool()>& waitForResults);
};

// The process's settings record, written at start-up and when the cloud
// service sends new settings, read by the spectral-scan thread.
inline SpectralScan spectralScanSettings;

// Largest JSON text a scan request datagram carries.
constexpr std::size_t SPECTRAL_SCAN_MAX_JSON = 1500;

// The scan-request datagram: version 2, token 0, identifier 6, the JSON text.
// Empty when the text is longer than SPECTRAL_SCAN_MAX_JSON.
std::vector<uint8_t> buildSpectralScanDatagram(const std::string& json);

// Sends one datagram to one gateway; true when it went out.
using DatagramSender = std::function<bool(const uint8_t* data, std::size_t length)>;

// Sends a scan request through `send` (the socket of the packet-forwarder
// acknowledgements, aimed at the gateway). False when the text is too long
// or the send fails; both are logged.
bool sendSpectralScanRequest(const DatagramSender& send, const std::string& json);
