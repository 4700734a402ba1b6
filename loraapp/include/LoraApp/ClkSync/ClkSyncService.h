#pragma once
// The clock synchronisation endpoint (FPort 202). Without a device list it
// answers every device's time request with a correction. With a device list
// it serves only those devices and, instead of answering, records that a
// device asked (the answer then comes from the scheduler's unfiltered
// instance, which sees the same uplink); the multicast session forces
// listed devices to resynchronise and waits until they did.
#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

#include "LoraApp/ApplicationEndpoint.h"
#include "LoraApp/ClkSync/ClkSyncMessages.h"
#include "LoraApp/Eui64.h"
#include "nrv/Lock.h"

namespace NRV {
namespace LoRa {
namespace ClkSync {

// Unix time of the GPS epoch less the leap seconds since then.
constexpr int64_t GPS_EPOCH_UNIX_SECONDS = 315964782;

// Seconds the device's clock must add to read GPS time: the uplink's time
// in the endpoint's time base (local fields read as local time) plus the
// local UTC offset, less the device's GPS time and the epoch.
int32_t timeCorrection(time_t uplinkTime, long utcOffsetSeconds, uint32_t deviceTime);
// The UTC offset of the current local time.
long currentUtcOffsetSeconds();
// The period field that asks for a time request about every `seconds`.
uint8_t periodicityField(uint32_t seconds);

class Service : public ApplicationEndpoint {
public:
    enum DeviceState : uint32_t { KNOWN = 0, RESYNC_REQUESTED = 1, TIME_REQUEST_SEEN = 2 };

    // Unfiltered: answers everyone.
    Service();
    // Filtered: serves only these devices and records their requests.
    explicit Service(const std::vector<Eui64>& devices);
    ~Service() override { unregister(); }

    uint32_t onUplinkRequest(const Eui64& device, const uint8_t* data, uint32_t length,
                             time_t uplinkTime) override;
    // Keeps the answer of a periodicity request for requestPeriodicity.
    void onAnswer(Messages::DownlinkMessage& message) override;

    // False for an unknown device, else true unless a resync is still
    // awaited from it.
    bool hasSynced(const Eui64& device);
    // Sends the device a forced resync (three transmissions) and marks it
    // as waited for.
    void forceResync(const Eui64& device);
    // Asks the device to request the time about every `periodSeconds`;
    // `deviceTime` receives the device's time from its answer. False when
    // no answer came within `waitMs` or the device does not support it.
    bool requestPeriodicity(const Eui64& device, uint32_t periodSeconds, uint32_t& deviceTime, int waitMs);

    // The recorded state of a device; false when it is not listed.
    bool stateOf(const Eui64& device, DeviceState& state);

private:
    const bool m_filtered;
    NRV::Lock m_statesLock;
    std::map<Eui64, DeviceState> m_states;
    // The last periodicity answer handed to onAnswer (main thread only).
    bool m_periodicityAnswered = false;
    bool m_periodicitySupported = false;
    uint32_t m_periodicityDeviceTime = 0;
};

}  // namespace ClkSync
}  // namespace LoRa
}  // namespace NRV
