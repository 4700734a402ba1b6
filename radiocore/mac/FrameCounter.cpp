// Which 32-bit counter an uplink's 16-bit FCnt stands for, whether it may be
// accepted, and whether the frame's MIC is right for it.
#include <cstring>

#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Lora/KeyFingerprint.h"
#include "Lora/LoraCrypto.h"
#include "Lora/MacLinks.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/ReceivedFrame.h"
#include "ConfigValues.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

constexpr uint64_t MS_PER_SECOND = 1000;
constexpr uint64_t DEFAULT_DEVICE_RESET_TIME_S = 10;
constexpr uint64_t DEFAULT_DEVICE_LOST_TIME_S = 600;
// Counter blocks searched for a device that restarted or was long silent.
constexpr uint32_t SEARCHED_BLOCKS = 100;
// Keeps a searched block number within the 16 bits of a counter's high half.
constexpr uint32_t HIGH_HALF_MASK = 0xFFFF;

// Read anew by counterRules for every uplink check, so a config change applies from the next
// frame; times are held in milliseconds.
struct CounterRules {
    // The lazy check accepts restarted counters; replays become possible.
    bool lazy = false;
    uint64_t deviceResetTimeMs = DEFAULT_DEVICE_RESET_TIME_S * MS_PER_SECOND;
    uint64_t deviceLostTimeMs = DEFAULT_DEVICE_LOST_TIME_S * MS_PER_SECOND;
};

CounterRules counterRules() {
    CounterRules rules;
    const Json::Value* strict = ConfigValues::member("lora", "enableStrictCounterValidation");
    // Lazy only when enableStrictCounterValidation is present, a boolean and false; when it is
    // absent or of another type, the strict check applies.
    rules.lazy = strict != nullptr && strict->isBool() && !strict->asBool();
    uint64_t seconds = DEFAULT_DEVICE_RESET_TIME_S;
    ConfigValues::readUnsigned("lora", "deviceResetTime", seconds);
    rules.deviceResetTimeMs = seconds * MS_PER_SECOND;
    seconds = DEFAULT_DEVICE_LOST_TIME_S;
    ConfigValues::readUnsigned("lora", "deviceLostTime", seconds);
    rules.deviceLostTimeMs = seconds * MS_PER_SECOND;
    return rules;
}

std::string addressText(uint32_t devAddr, char separator) { return uint64ToHex(devAddr, 8, separator); }

}  // namespace

// True only after an uplink was accepted, when the new FCnt equals the low 16 bits of the stored
// counter.
bool Device::isRepeatedFrame(const Lora::ReceivedFrame& frame) const {
    return m_uplinkAccepted && frame.frameCounter() == getUpCounterLow();
}

// Verifies the MIC of frame for one full 32-bit counter, optionally refusing a counter below the
// stored one.
bool Device::checkMic(const Lora::ReceivedFrame& frame, uint32_t counter, bool sequenceTest) {
    const DeviceSession& s = m_session;
    // A counter equal to the stored one passes, so a repeated frame can be checked against it.
    if (sequenceTest && counter < s.up_counter) {
        NRV_LOG_INFO("Device %s failed seq number test %x last success %x", addressText(getDevAddr(), ':').c_str(),
                     counter, s.up_counter);
        return false;
    }
    // The unset key and the placeholder of a join in progress are public
    // knowledge: nothing protected with them counts.
    if (s.fnwk_sint_key.isNotSet() || s.fnwk_sint_key == Lora::ExampleKey) {
        NRV_LOG_WARNING("ED:%s|CHECK-PKT|No network session key, frame not authenticated", s.deveui.text().c_str());
        return false;
    }
    NRV_LOG_TRACE("AUTH KEY: %s", Lora::keyFingerprint(s.fnwk_sint_key).c_str());

    // A frame shorter than the MIC never matches, yet it is still counted as a MIC failure.
    const bool hasMic = frame.length >= Lora::LORA_MIC_SIZE;
    const std::size_t messageLength = hasMic ? frame.length - Lora::LORA_MIC_SIZE : 0;
    uint8_t computed[Lora::LORA_MIC_SIZE] = {};
    Lora::computeDataMic(frame.data, messageLength, s.fnwk_sint_key, getDevAddr(), Lora::DIRECTION_UPLINK, counter,
                         computed);
    const uint8_t* received = frame.data + messageLength;
    NRV_LOG_TRACE("PMIC: %s CMIC: %s", NRV::Text::formatHex(received, hasMic ? Lora::LORA_MIC_SIZE : 0).c_str(),
                  NRV::Text::formatHex(computed, Lora::LORA_MIC_SIZE).c_str());

    if (hasMic && std::memcmp(received, computed, Lora::LORA_MIC_SIZE) == 0) return true;
    NRV_LOG_WARNING("ED:%s|CHECK-PKT|MIC Check Failed 0x%08x", s.deveui.text().c_str(), counter);
    // Only a MIC mismatch is counted, per gateway and in the network statistics; a sequence or key
    // failure is not.
    if (GatewayView* gateways = macLinks().gateways)
        gateways->count(frame.reception.gatewayEui, GatewayView::MIC_FAILS);
    ++networkStatistics().rx_mic_fails;
    return false;
}

bool Device::checkMicForCounterRange(const Lora::ReceivedFrame& frame, uint32_t firstHigh, uint32_t lastHigh,
                                     uint32_t& counter, bool sequenceTest) {
    // Both ends are included; counter keeps the last value tried when none matches.
    for (uint32_t high = firstHigh; high <= lastHigh; ++high) {
        counter = (high << 16) | frame.frameCounter();
        if (checkMic(frame, counter, sequenceTest)) return true;
    }
    return false;
}

// Works out the full counter for a frame's FCnt and verifies its MIC; counter holds the value
// tried even when the result is false, and checkUplinkCounterAndMic logs it.
bool Device::resolveUplinkCounter(const Lora::ReceivedFrame& frame, bool repeat, uint32_t& counter) {
    counter = 0;
    if (!hasSession()) {
        NRV_LOG_WARNING("ED:%s|EXPIRED|Session has expired for DevAddr %s", m_session.deveui.text().c_str(),
                        addressText(getDevAddr(), ':').c_str());
        return false;
    }
    const uint32_t last = m_session.up_counter;
    const uint32_t fcnt = frame.frameCounter();

    if (repeat) {
        NRV_LOG_TRACE("Test authentication of duplicate frame");
        if (!checkMic(frame, last, true)) return false;
        // A repeat keeps the high half of the stored counter.
        counter = (last & 0xFFFF0000u) | fcnt;
        return true;
    }

    // An FCnt at or below the last one starts the next block of 65536; a
    // repeated FCnt that is not flagged as a repeat counts as that too.
    uint32_t candidate = fcnt;
    // Example: last 0x0001FFF0 and FCnt 0x0005 give 0x00020005; last 0x00010010 and FCnt 0x0020
    // give 0x00010020. With last 0 the FCnt is taken as it is.
    if (last != 0) {
        uint32_t high = last >> 16;
        if ((last & 0xFFFF) >= fcnt) ++high;
        candidate = (high << 16) | fcnt;
    }
    counter = candidate;

    const CounterRules rules = counterRules();
    if (rules.lazy) {
        NRV_LOG_WARNING("Performing lazy check of counter, replay attack possible");
        if (checkMic(frame, candidate, true)) return true;
        const uint64_t now = monotonicMs();
        // Zero when the clock reads no later than the last uplink.
        const uint64_t silence = now > m_lastUplinkTime ? now - m_lastUplinkTime : 0;
        NRV_LOG_TRACE("%llu ms since last packet", static_cast<unsigned long long>(silence));
        // The device may have restarted its counter from 0.
        if (silence > rules.deviceResetTimeMs && checkMicForCounterRange(frame, 0, SEARCHED_BLOCKS, counter, false))
            return true;
        // Reached when the candidate failed and the restart search was skipped or failed; the
        // look-ahead is tried only after more than the lost time of silence.
        if (silence <= rules.deviceLostTimeMs) return false;
        // Long silent: its counter may have run far ahead.
        const uint32_t high = last >> 16;
        // Searches the 101 blocks after the stored one, with block numbers wrapped to 16 bits and
        // no sequence test.
        return checkMicForCounterRange(frame, (high + 1) & HIGH_HALF_MASK, (high + 1 + SEARCHED_BLOCKS) & HIGH_HALF_MASK,
                                       counter, false);
    }

    // Newer MAC versions have no gap limit; only the MIC and the sequence test decide.
    if (getMacVersion() > MAC_1_0_3) return checkMic(frame, candidate, true);
    // Unsigned difference between candidate and stored counter; a first uplink with last 0 is
    // exempt from the limit.
    const uint32_t gap = candidate - last;
    if (last == 0 || gap <= MAX_FCNT_GAP) return checkMic(frame, candidate, true);
    NRV_LOG_WARNING("ED:%s|CHECK-PKT|MAX_FCNT_GAP exceeded diff: %llu", m_session.deveui.text().c_str(),
                    static_cast<unsigned long long>(gap));
    return false;
}

bool Device::checkUplinkCounterAndMic(const Lora::ReceivedFrame& frame, bool repeat) {
    uint32_t counter = 0;
    const bool accepted = resolveUplinkCounter(frame, repeat, counter);
    const std::string eui = m_session.deveui.text();
    NRV_LOG_INFO("ED:%s|CHECK-PKT|FCNT: %08x LAST-FCNT: %08x Duplicate: %s", eui.c_str(), counter, m_session.up_counter,
                 repeat ? "yes" : "no");
    NRV_LOG_INFO("ED:%s|CHECK-MIC|ADDR: %s %s", eui.c_str(), addressText(getDevAddr(), '-').c_str(),
                 accepted ? "passed" : "failed");
    // Only an accepted frame that is not a repeat moves the stored counter; a repeat is verified
    // but changes nothing.
    if (accepted && !repeat) acceptUplinkCounter(frame, counter);
    return accepted;
}

// Stores the counter and the reception time and flags the counters for persisting; isRepeatedFrame
// relies on the accepted flag set here.
void Device::acceptUplinkCounter(const Lora::ReceivedFrame& frame, uint32_t counter) {
    m_lastUplinkTime = frame.reception.receivedAt;
    m_session.up_counter = counter;
    m_uplinkAccepted = true;
    m_persistCounters = true;
}

// A session counts as present only while neither counter holds the expired marker.
bool Device::hasSession() const {
    return m_session.up_counter != DeviceSession::EXPIRED_COUNTER &&
           m_session.nwk_down_counter != DeviceSession::EXPIRED_COUNTER;
}

// Marks both counters expired in memory and, when a database is present, in its stored rows, so
// hasSession fails from then on.
void Device::expireSession() {
    m_session.up_counter = DeviceSession::EXPIRED_COUNTER;
    m_session.nwk_down_counter = DeviceSession::EXPIRED_COUNTER;
    if (ILoraDatabase* database = currentDatabase()) {
        database->updateDownCounter(getDevAddr(), DeviceSession::EXPIRED_COUNTER);
        database->updateUpCounter(getDevAddr(), DeviceSession::EXPIRED_COUNTER);
    }
}
