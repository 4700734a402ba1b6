// Clock synchronisation: command layouts, the correction and the filtered
// service that records which listed devices asked for the time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "LoraApp/ClkSync/ClkSyncService.h"
#include "LoraApp/MessageQueue.h"

using NRV::LoRa::Eui64;
using namespace NRV::LoRa::ClkSync;

namespace {

using Bytes = std::vector<uint8_t>;

// Decoding reads the device time little-endian, so 04 03 02 01 gives 0x01020304. The final 0x1B
// yields token 0x0B from its low four bits and sets answerRequired, and reply() hands back the
// embedded answer.
TEST(ClkSyncCommands, Layouts) {
    Messages::AppTimeReq request;
    const Bytes in{0x01, 0x04, 0x03, 0x02, 0x01, 0x1B};
    ASSERT_EQ(6u, request.decode(in.data(), 6));
    EXPECT_EQ(0x01020304u, request.deviceTime);
    EXPECT_TRUE(request.answerRequired);
    EXPECT_EQ(0x0B, request.token);
    ASSERT_EQ(&request.answer, request.reply());

    Bytes out(8);
    request.answer.timeCorrection = 0x11223344;
    request.answer.token = request.token;
    // The answer writes its command byte, the correction little-endian, and then the token, six
    // bytes in all.
    ASSERT_EQ(6u, request.answer.encode(out.data(), 8));
    EXPECT_EQ((Bytes{0x01, 0x44, 0x33, 0x22, 0x11, 0x0B}), Bytes(out.begin(), out.begin() + 6));

    Messages::DeviceAppTimePeriodicityReq periodicity;
    periodicity.period = 0x13;
    // A period of 0x13 is written as 0x03, so only the low four bits go out.
    ASSERT_EQ(2u, periodicity.encode(out.data(), 8));
    EXPECT_EQ((Bytes{0x02, 0x03}), Bytes(out.begin(), out.begin() + 2));
    const Bytes periodicityAnswer{0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
    // A status byte of 0x01 sets notSupported, and the little-endian device time after it reads as
    // 16.
    EXPECT_EQ(6u, periodicity.answer.decode(periodicityAnswer.data(), 6));
    EXPECT_TRUE(periodicity.answer.notSupported);
    EXPECT_EQ(16u, periodicity.answer.deviceTime);

    Messages::ForceDeviceResyncReq resync;
    resync.transmissions = 0x0B;
    // A transmissions count of 0x0B is cut to 0x03, and no answer is awaited.
    ASSERT_EQ(2u, resync.encode(out.data(), 8));
    EXPECT_EQ((Bytes{0x03, 0x03}), Bytes(out.begin(), out.begin() + 2));
    EXPECT_EQ(nullptr, resync.expectedAnswer());
}

// Each case checks that the correction is the uplink's time in the device clock minus the device
// time. A device 100 behind gets +100, one 5 ahead gets -5, and a device time of 0 gets the whole
// value.
TEST(ClkSyncCorrection, GpsTimeLessDeviceTime) {
    struct Case {
        time_t uplink;
        long offset;
        uint32_t device;
        int32_t correction;
    };
    const time_t t = 1704067200;  // 2024-01-01T00:00:00Z
    const uint32_t gps = static_cast<uint32_t>(t - 315964782);
    const Case cases[] = {
        {t, 0, gps, 0},
        {t, 0, gps - 100, 100},
        {t, 0, gps + 5, -5},
        {t - 3600, 3600, gps, 0},  // local fields read as local time, one hour east
        {t, 0, 0, static_cast<int32_t>(gps)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.correction, timeCorrection(c.uplink, c.offset, c.device));
}

// The field rises by one at each doubling from 128 seconds up. 0 and 127 give 0, 128 gives 1, 1000
// (between 512 and 1023) gives 3, and 128 shifted left by 14 gives 15.
TEST(ClkSyncCorrection, PeriodicityField) {
    struct Case {
        uint32_t seconds;
        uint8_t field;
    };
    for (const Case& c : {Case{1000, 3}, Case{127, 0}, Case{128, 1}, Case{0, 0}, Case{128u << 14, 15}}) {
        EXPECT_EQ(c.field, periodicityField(c.seconds)) << c.seconds;
    }
}

// Uplinks go through the message queue's delivery as the network thread's
// would; the zone is UTC so that the event time reads as it is written.
class FilteredClkSync : public ::testing::Test {
protected:
    // Saves TZ so that TearDown can restore it, or unset it if it was absent; tzset makes each
    // change take effect.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        if (m_hadZone) m_zone = zone;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadZone) setenv("TZ", m_zone.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    static void uplink(const Eui64& device, const std::string& base64) {
        // Builds the uplink JSON on port 202 with a fixed event time and delivers it on the
        // device's "up" topic, the path a received uplink would take.
        const std::string json = "{\"deveui\":\"" + device.toString() + "\",\"port\":202,\"data\":\"" + base64 +
                                 "\",\"time\":\"2024-01-01T00:00:00.000000Z\"}";
        NRV::MessageQueue::deliver("lora/" + device.toString() + "/up", json.data(), json.size());
    }

    const Eui64 listed{0x0080000000000001ull};
    const Eui64 unlisted{0x0080000000000002ull};

private:
    bool m_hadZone = false;
    std::string m_zone;
};

// Device time 1388102418 (= 2024-01-01 in GPS seconds), correction 0.
const char* const ASKS_FOR_ANSWER = "ARLDvFIQ";    // 01 12 c3 bc 52 10: answer required, token 0
const char* const NEEDS_NO_ANSWER = "ARLDvFIA";    // 01 12 c3 bc 52 00
const char* const DEVICE_BEHIND = "AQAAAAAA";      // 01 00 00 00 00 00: correction far above 1

TEST_F(FilteredClkSync, RecordsListedDevicesThatNeedOrAskForTheTime) {
    // A device listed twice is accepted. A listed device starts as KNOWN and counts as synced,
    // while an unknown device does not.
    Service service({listed, listed});
    Service::DeviceState state = Service::RESYNC_REQUESTED;
    ASSERT_TRUE(service.stateOf(listed, state));
    EXPECT_EQ(Service::KNOWN, state);
    EXPECT_TRUE(service.hasSynced(listed));
    EXPECT_FALSE(service.hasSynced(unlisted));

    // Marked as waited for (its downlink cannot go out without a broker).
    service.forceResync(listed);
    EXPECT_FALSE(service.hasSynced(listed));

    uplink(listed, NEEDS_NO_ANSWER);
    EXPECT_FALSE(service.hasSynced(listed)) << "correction 0 and no answer asked: nothing changes";
    uplink(listed, ASKS_FOR_ANSWER);
    ASSERT_TRUE(service.stateOf(listed, state));
    EXPECT_EQ(Service::TIME_REQUEST_SEEN, state);
    EXPECT_TRUE(service.hasSynced(listed));

    service.forceResync(listed);
    EXPECT_FALSE(service.hasSynced(listed));
    // A large correction alone counts as a sync, even though the device asked for no answer.
    uplink(listed, DEVICE_BEHIND);
    EXPECT_TRUE(service.hasSynced(listed));
    EXPECT_EQ(0u, service.pendingCount() + service.awaitingCount()) << "the filtered service sends nothing";
}

TEST_F(FilteredClkSync, ConsumesTimeRequestsOnlyFromListedDevices) {
    Service service({listed});
    // Two six-byte time requests followed by a two-byte command starting with 0x02. For a listed
    // device only the two time requests are consumed, 12 of the 14 bytes.
    const Bytes twoAndOther{0x01, 0x12, 0xc3, 0xbc, 0x52, 0x00, 0x01, 0x12, 0xc3, 0xbc, 0x52, 0x10, 0x02, 0x00};
    EXPECT_EQ(12u, service.onUplinkRequest(listed, twoAndOther.data(), 14, 1704067200));
    // An unlisted device has nothing consumed.
    EXPECT_EQ(0u, service.onUplinkRequest(unlisted, twoAndOther.data(), 14, 1704067200));
    // Five bytes are less than one six-byte request.
    EXPECT_EQ(0u, service.onUplinkRequest(listed, twoAndOther.data(), 5, 1704067200)) << "truncated";

    // A device first seen through a forced resync joins the list.
    service.forceResync(unlisted);
    Service::DeviceState state = Service::KNOWN;
    ASSERT_TRUE(service.stateOf(unlisted, state));
    EXPECT_EQ(Service::RESYNC_REQUESTED, state);
    // Starting at the second time request, which asks for an answer, one six-byte request is
    // consumed and the device counts as synced.
    EXPECT_EQ(6u, service.onUplinkRequest(unlisted, twoAndOther.data() + 6, 8, 1704067200));
    EXPECT_TRUE(service.hasSynced(unlisted));
}

}  // namespace
