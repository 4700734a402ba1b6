/*
 * Runs the ClkSync endpoint: it answers device time requests with a correction, forces resyncs and
 * sets how often a device asks. Without a device list, any device's request is answered at once
 * with sendNow. With a list, only listed devices are read, and a request only marks the device in
 * m_states, which hasSynced and stateOf report. requestPeriodicity relies on onAnswer, called from
 * processAwaiting, to fill the m_periodicity fields.
 */
#include "LoraApp/ClkSync/ClkSyncService.h"

#include <memory>

#include "nrv/Logger.h"

namespace NRV {
namespace LoRa {
namespace ClkSync {

namespace {
constexpr uint8_t FORCED_RESYNC_TRANSMISSIONS = 3;
}

// E.g. gateway GPS time 1000 and device time 995 give +5; both wrap at 2^32, so the difference
// stays right across a wrap.
int32_t timeCorrection(time_t uplinkTime, long utcOffsetSeconds, uint32_t deviceTime) {
    // Signed 32-bit arithmetic on the air: the difference wraps as the
    // device's 32-bit GPS time does.
    const uint32_t gatewayGps = static_cast<uint32_t>(static_cast<int64_t>(uplinkTime) + utcOffsetSeconds -
                                                      GPS_EPOCH_UNIX_SECONDS);
    return static_cast<int32_t>(gatewayGps - deviceTime);
}

// Seconds east of UTC for the local zone right now, from the tm_gmtoff field.
long currentUtcOffsetSeconds() {
    const time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

// Bit length of seconds / 128, kept to 4 bits: 0 to 127 gives 0, 128 gives 1, 1000 (quotient 7)
// gives 3, 4096 (quotient 32) gives 6.
uint8_t periodicityField(uint32_t seconds) {
    uint32_t quotient = seconds / 128;
    uint8_t bits = 0;
    while (quotient != 0) {
        ++bits;
        quotient >>= 1;
    }
    return bits & 0x0F;
}

Service::Service() : ApplicationEndpoint("ClkSync", Messages::FPORT), m_filtered(false) {
    NRV_LOG_INFO("ClkSync|Service started");
}

Service::Service(const std::vector<Eui64>& devices)
    : ApplicationEndpoint("ClkSync", Messages::FPORT), m_filtered(true) {
    for (const Eui64& device : devices) m_states.emplace(device, KNOWN);
}

uint32_t Service::onUplinkRequest(const Eui64& device, const uint8_t* data, uint32_t length, time_t uplinkTime) {
    // With a device list, an unknown device's bytes are left unread by returning 0.
    if (m_filtered) {
        NRV::LockGuard guard(m_statesLock);
        if (m_states.find(device) == m_states.end()) return 0;
    }
    uint32_t position = 0;
    // Reads back-to-back requests while the next byte is 0x01; the first failed decode ends the
    // loop and the count read so far goes back to onUplink.
    while (position < length && data[position] == 0x01) {
        Messages::AppTimeReq request;
        const uint32_t consumed = request.decode(data + position, length - position);
        if (consumed == 0) break;
        const int32_t correction = timeCorrection(uplinkTime, currentUtcOffsetSeconds(), request.deviceTime);
        // A device ahead of the gateway is corrected only when it asks.
        if (request.answerRequired || correction > 1) {
            request.answer.token = request.token;
            request.answer.timeCorrection = correction;
            NRV_LOG_INFO("ClkSync|Send correction to %s, device time: %d, correction: %d", device.toString().c_str(),
                         static_cast<int>(request.deviceTime), static_cast<int>(correction));
            if (m_filtered) {
                NRV::LockGuard guard(m_statesLock);
                // No answer goes out here; the device is only recorded as having asked.
                m_states[device] = TIME_REQUEST_SEEN;
            } else {
                sendNow(device, request.answer);
            }
        }
        position += consumed;
    }
    return position;
}

bool Service::hasSynced(const Eui64& device) {
    NRV::LockGuard guard(m_statesLock);
    const auto found = m_states.find(device);
    // Unknown devices count as not synced; any state other than RESYNC_REQUESTED counts as synced.
    return found != m_states.end() && found->second != RESYNC_REQUESTED;
}

bool Service::stateOf(const Eui64& device, DeviceState& state) {
    NRV::LockGuard guard(m_statesLock);
    const auto found = m_states.find(device);
    if (found == m_states.end()) return false;
    state = found->second;
    return true;
}

// emplace keeps an existing state. The state becomes RESYNC_REQUESTED once flushDownlinks returns,
// whether or not it succeeded, and a later time request turns it into TIME_REQUEST_SEEN.
void Service::forceResync(const Eui64& device) {
    {
        NRV::LockGuard guard(m_statesLock);
        m_states.emplace(device, KNOWN);
    }
    auto request = std::make_unique<Messages::ForceDeviceResyncReq>();
    request->transmissions = FORCED_RESYNC_TRANSMISSIONS;
    queueDownlink(std::move(request));
    flushDownlinks(device);
    NRV::LockGuard guard(m_statesLock);
    m_states[device] = RESYNC_REQUESTED;
}

void Service::onAnswer(Messages::DownlinkMessage& message) {
    auto* request = dynamic_cast<Messages::DeviceAppTimePeriodicityReq*>(&message);
    if (request == nullptr || !request->answer.valid) return;
    m_periodicityAnswered = true;
    m_periodicitySupported = !request->answer.notSupported;
    m_periodicityDeviceTime = request->answer.deviceTime;
}

// False when flushing fails, no valid answer arrives or the device reports no support; deviceTime
// is set whenever a valid answer arrived.
bool Service::requestPeriodicity(const Eui64& device, uint32_t periodSeconds, uint32_t& deviceTime, int waitMs) {
    auto request = std::make_unique<Messages::DeviceAppTimePeriodicityReq>();
    request->period = periodicityField(periodSeconds);
    queueDownlink(std::move(request));
    if (!flushDownlinks(device)) return false;
    // waitAllSent always takes the full waitMs, then answers get up to waitMs more.
    waitAllSent(waitMs);
    waitAllAnswered(waitMs);
    // Cleared right before processAwaiting, so only an answer handled in this call counts.
    m_periodicityAnswered = false;
    // Hands the answered request to onAnswer; what never came is dropped.
    processAwaiting(Clock::now(), true);
    if (!m_periodicityAnswered) return false;
    deviceTime = m_periodicityDeviceTime;
    return m_periodicitySupported;
}

}  // namespace ClkSync
}  // namespace LoRa
}  // namespace NRV
