// Asking the gateways to scan the current frequency range.
#include <json/json.h>

#include "Forwarder/ForwarderLinks.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/SpectralScan.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// These are the inclusive bounds that buildScanRequest checks bandwidth and step against.
constexpr uint16_t MIN_BANDWIDTH = 25;
constexpr uint16_t MAX_BANDWIDTH = 500;
constexpr uint32_t MIN_STEP = 10000;
constexpr uint32_t MAX_STEP = 1000000;

// Logs the reason and returns a null value, which sendScanRequest treats as an invalid
// configuration.
Json::Value invalid(const char* reason) {
    NRV_LOG_WARNING("%s", reason);
    return Json::Value();
}

// The pull address of the gateway at a list position; false past the end or
// while the address is not known.
bool pullAddressAt(GatewayMemoryList& gateways, std::size_t position, sockaddr_in& address) {
    // The lock covers both the size check and the read, so the position cannot go stale between
    // them.
    NRV::LockGuard guard(gateways.lock());
    if (position >= gateways.size()) return false;
    address = gateways.at(position)->pullAddress();
    // A zero port marks an address that has not been learned yet.
    return address.sin_port != 0;
}

}  // namespace

// Returns null once currentRange has run past the last range.
SpectralScan::Range* SpectralScan::currentRangeEntry() {
    return currentRange < ranges.size() ? &ranges[currentRange] : nullptr;
}

// The checks run in order and stop at the first failure, so only the first bad setting is
// reported. A missing range or a zero bound also resets currentRange to 0, so the next call starts
// again from the first range. A positive floor is refused.
Json::Value SpectralScan::buildScanRequest() {
    if (ranges.empty()) return invalid("Scan config range is not valid.");
    const Range* range = currentRangeEntry();
    if (range == nullptr || range->start == 0 || range->stop == 0) {
        currentRange = 0;
        return invalid("Scan config out of range, resetting range.");
    }
    Json::Value request;
    request["start"] = range->start;
    request["stop"] = range->stop;
    if (bandwidth < MIN_BANDWIDTH || bandwidth > MAX_BANDWIDTH) return invalid("Scan config bandwidth is invalid.");
    request["bandwidth"] = bandwidth;
    if (floor > 0) return invalid("Scan config floor is invalid.");
    request["floor"] = floor;
    request["offset"] = offset;
    request["samples"] = samples;
    if (step < MIN_STEP || step > MAX_STEP) return invalid("Scan config step is invalid.");
    request["step"] = step;
    return request;
}

bool SpectralScan::sendScanRequest() {
    std::shared_ptr<GatewayMemoryList> gateways = currentGatewayList();
    UdpSocket* socket = forwarderLinks().downstreamSocket;
    // When there is no downstream socket, every send reports false.
    return sendScanRequest(gateways.get(), [socket](const sockaddr_in& to, const uint8_t* data, std::size_t length) {
        return socket != nullptr && socket->sendTo(to, data, length);
    });
}

// Returns false without sending when the current range was already requested or the configuration
// is invalid. Otherwise each gateway with a known pull address gets the same text, and the range
// is marked requested even when some sends fail.
bool SpectralScan::sendScanRequest(GatewayMemoryList* gateways, const GatewayDatagramSender& send) {
    const Range* range = currentRangeEntry();
    if (range != nullptr && range->requested) return false;
    Json::Value request;
    request["scan"] = buildScanRequest();
    if (request["scan"].isNull()) {
        NRV_LOG_ERROR("Spectral scan config invalid, ignoring.");
        return false;
    }
    NRV_LOG_TRACE("Scan Config: %s", NRV::Text::forLog(request.toStyledString()).c_str());
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), request);
    // The list lock is held only while one address is read; the sends run
    // without it.
    for (std::size_t position = 0; gateways != nullptr && position < gateways->count(); ++position) {
        sockaddr_in address{};
        if (!pullAddressAt(*gateways, position, address)) continue;
        sendSpectralScanRequest(
            [&send, &address](const uint8_t* data, std::size_t length) { return send(address, data, length); }, text);
    }
    // buildScanRequest succeeded, so currentRange indexes an existing range here.
    ranges[currentRange].requested = 1;
    return true;
}

// The loop ends only when waitForResults returns false or the last range is marked completed, and
// nothing in this method sets completed. On the early return the flags and position stay as they
// are.
void SpectralScan::sendAllScanRequests(const std::function<bool()>& waitForResults) {
    while (!ranges.empty() && !ranges.back().completed) {
        sendScanRequest();
        if (!waitForResults()) return;
    }
    // After the last range completes, the scan rewinds: position 0 and every requested and
    // completed flag cleared, ready for the next round.
    currentRange = 0;
    for (Range& range : ranges) {
        range.requested = 0;
        range.completed = 0;
    }
    NRV_LOG_TRACE("Scan Requests Complete");
}
