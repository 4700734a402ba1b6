/*
 * Runs one fragmentation session as a state machine that advances one step per tick. It sends
 * setup requests to each listed device over retry rounds, multicasts data fragments and then
 * parity fragments in bursts, and polls status. Status answers either lead to another parity batch
 * or to teardown, and teardown ends in a per-device verdict in the run report. Each device has a
 * DeviceRecord of flag bits and counts, changed both by tick handlers and by the answer and uplink
 * callbacks. All record access therefore goes through m_recordsLock, and the setup loop works on
 * copies. start supplies the slicer and enters setup, and tick returns false once finish has put
 * the session back to idle.
 */
#include "LoraApp/Frag/FragSession.h"

#include <stdexcept>

#include "LoraApp/Frag/FragMessages.h"
#include "LoraApp/Frag/FragSessionTiming.h"
#include "LoraApp/Frag/FragmentSlicer.h"
#include "LoraApp/Frag/ParityRows.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/RunReport.h"
#include "LoraApp/ToolSettings.h"
#include "nrv/Logger.h"

namespace NRV {
namespace LoRa {
namespace Frag {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;
namespace Msg = Messages;

// Group ids from this value up, like unicast sessions, get a zero group mask; below it the mask is
// 1 << groupId.
constexpr uint8_t NO_GROUP_MASK_FROM = 8;
// Matches DataFragment's 255-byte data limit, so a full buffer still fits one fragment.
constexpr int FRAGMENT_BUFFER_SIZE = 255;
constexpr int PARITY_PAUSE_MS = 10;

const char* stateText(uint16_t state) {
    switch (state) {
    case Session::STATE_SETUP:
        return "Frag|SESSION_STATE_SETUP";
    case Session::STATE_SEND_FRAGMENTS:
        return "Frag|SESSION_STATE_SEND_FRAGMENTS";
    case Session::STATE_SEND_PARITY:
        return "Frag|SESSION_STATE_SEND_PARITY";
    case Session::STATE_CHECK_STATUS:
        return "Frag|SESSION_STATE_CHECK_STATUS";
    case Session::STATE_WAIT_FOR_COMPLETION:
        return "Frag|SESSION_STATE_WAIT_FOR_COMPLETION";
    default:
        return nullptr;
    }
}

const char* substateText(uint16_t substate) {
    switch (substate) {
    case Session::SUBSTATE_NONE:
        return "Frag|SESSION_SUBSTATE_NONE";
    case Session::SUBSTATE_AWAIT_SEND:
        return "Frag|SESSION_SUBSTATE_AWAIT_SEND";
    case Session::SUBSTATE_AWAIT_ANS:
        return "Frag|SESSION_SUBSTATE_AWAIT_ANS";
    default:
        return nullptr;
    }
}

// Adds the wall-clock time left to the endpoint clock's now. A deadline already passed yields a
// point before now.
ApplicationEndpoint::Clock::time_point steadyDeadline(Session::TimePoint deadline) {
    return ApplicationEndpoint::Clock::now() +
           std::chrono::duration_cast<ApplicationEndpoint::Clock::duration>(deadline - system_clock::now());
}

long long unixSeconds(Session::TimePoint time) {
    return std::chrono::duration_cast<seconds>(time.time_since_epoch()).count();
}

// Still taking part: not removed, and its setup neither done nor failed.
bool setupPending(const Session::DeviceRecord& record) {
    return !record.has(Session::REMOVED) && !record.has(Session::SETUP_COMPLETE) &&
           !record.has(Session::SETUP_FAILED);
}
bool isAwaiting(const Session::DeviceRecord& record) { return record.has(Session::AWAITING); }
bool awaitingStatus(const Session::DeviceRecord& record) {
    return !record.has(Session::REMOVED) && record.has(Session::AWAITING);
}
bool isActive(const Session::DeviceRecord& record) {
    return !record.has(Session::REMOVED) && !record.has(Session::COMPLETE);
}
bool isNotRemoved(const Session::DeviceRecord& record) { return !record.has(Session::REMOVED); }
// A device counts as missing fragments only while active and after a status answer reported at
// least one missing.
bool missesFragments(const Session::DeviceRecord& record) { return isActive(record) && record.missing >= 1; }

}  // namespace

Session::Session() : ApplicationEndpoint("Fragmentation", Msg::FPORT), m_fragment(FRAGMENT_BUFFER_SIZE, 0) {}

Session::Session(const Eui64& multicastEui, bool unicast, uint8_t groupId, const std::vector<Eui64>& devices,
                 const Ldpc::Algorithm* generator, TimePoint sessionEnd, ToolSettings* settings, RunReport* report)
    : ApplicationEndpoint("Frag", Msg::FPORT),
      m_settings(settings),
      m_report(report),
      m_unicast(unicast),
      m_groupId(groupId),
      m_multicastEui(multicastEui),
      m_sessionEnd(sessionEnd),
      m_generator(generator),
      m_fragment(FRAGMENT_BUFFER_SIZE, 0) {
    // Duplicate EUIs are skipped, so m_deviceIndex maps each device to exactly one position in
    // m_devices.
    for (const Eui64& eui : devices) {
        if (m_deviceIndex.count(eui) != 0) continue;
        m_deviceIndex[eui] = m_devices.size();
        DeviceRecord record;
        record.eui = eui;
        m_devices.push_back(record);
    }
}

void Session::start(FragmentSlicer* slicer) {
    if (slicer == nullptr) throw std::invalid_argument("slice cannot be NULL");
    m_slicer = slicer;
    m_retryRound = 0;
    // Derived from the device count; the status poll waits scale with this value.
    m_blockAckDelay = blockAckDelayFor(m_devices.size());
    // At most half the network server's device queue is ever in flight;
    // at least one fragment, or nothing would ever be sent.
    const int queueHalf = NetworkSettings::instance().deviceQueueSize / 2;
    m_burstLimit = static_cast<int16_t>(queueHalf > 0 ? queueHalf : 1);
    m_burstCount = 0;
    m_substate = SUBSTATE_NONE;
    enterState(STATE_SETUP);
}

// Each call runs at most one handler for the current state. The call that runs finish returns
// false, because finish leaves the session idle.
bool Session::tick() {
    const TimePoint now = system_clock::now();
    switch (m_state) {
    case STATE_SETUP:
        tickSetup(now);
        break;
    case STATE_SEND_FRAGMENTS:
        tickSendFragments(now);
        break;
    case STATE_SEND_PARITY:
        tickSendParity(now);
        break;
    case STATE_CHECK_STATUS:
        tickCheckStatus(now);
        break;
    case STATE_WAIT_FOR_COMPLETION:
        tickWaitForCompletion(now);
        break;
    case STATE_FINISH:
        finish();
        break;
    default:
        break;
    }
    return m_state != STATE_IDLE;
}

void Session::abort() {
    // Runs the normal finish, so an aborted session still records a verdict for every device.
    if (m_state != STATE_IDLE) finish();
}

void Session::removeDevice(const Eui64& device) {
    std::size_t index = 0;
    // Unknown devices are ignored. A removed device only drops out of the per-state checks and
    // keeps its record for finish.
    if (findRecord(device, index)) changeFlags(index, REMOVED, 0);
}

void Session::enterState(State state) {
    m_state = state;
    if (const char* text = stateText(state)) NRV_LOG_TRACE("%s", text);
}

void Session::enterSubstate(Substate substate) {
    m_substate = substate;
    // Substates are traced only during setup; status polling uses the same substates silently.
    if (m_state == STATE_SETUP) NRV_LOG_TRACE("%s", substateText(substate));
}

// ------------------------------------------------------------------ setup

void Session::tickSetup(TimePoint now) {
    // NONE sends requests, AWAIT_SEND waits for them to go out or for the round to end, and
    // AWAIT_ANS collects answers and may start a retry round.
    switch (m_substate) {
    case SUBSTATE_NONE:
        sendSetupRequests(now);
        break;
    case SUBSTATE_AWAIT_SEND:
        if (now <= m_roundEnd && !allSent()) {
            processAwaiting(steadyDeadline(m_roundEnd), false);
        } else {
            enterSubstate(SUBSTATE_AWAIT_ANS);
        }
        break;
    case SUBSTATE_AWAIT_ANS:
        // Keeps waiting while the overall deadline is ahead and some device has neither succeeded
        // nor failed. Once every outcome is known, setup ends early.
        if (now < m_deadline && anyRecord(setupPending)) {
            // Three rounds in all: the last one runs to the deadline.
            if (m_retryRound + 1 < SETUP_ROUNDS && now > m_roundEnd) {
                // Going back to NONE makes the next tick resend only to devices still pending
                // without unsent downlinks.
                enterSubstate(SUBSTATE_NONE);
                ++m_retryRound;
                processAwaiting(steadyDeadline(m_roundEnd), false);
                NRV_LOG_INFO("Frag|Setup retry round #%d", m_retryRound);
            } else {
                processAwaiting(steadyDeadline(m_roundEnd), false);
            }
        } else {
            endSetup(now);
        }
        break;
    }
}

void Session::sendSetupRequests(TimePoint now) {
    const FragmentSlice& slice = *m_slicer->currentSlice();
    NRV_LOG_INFO("Frag|Session setup -> index: %d, NbFrag: %d, FragSize: %d, Padding: %d", slice.index,
                 slice.fragmentCount, slice.fragmentSize, slice.padding);
    m_sessionIndex = slice.index;
    // Unicast or group id 8 and above give 0; group 2 on multicast gives 0x04.
    const uint8_t groupMask =
        m_unicast || m_groupId >= NO_GROUP_MASK_FROM ? 0 : static_cast<uint8_t>(1u << m_groupId);

    for (std::size_t index = 0; index < m_devices.size(); ++index) {
        DeviceRecord record;
        {
            Lock guard(m_recordsLock);
            record = m_devices[index];
        }
        // Devices with a request still queued get no second one in the same round.
        if (!setupPending(record) || hasUnsentFor(record.eui)) continue;
        auto request = std::make_unique<Msg::FragSessionSetupReq>();
        request->groupMask = groupMask;
        request->sessionIndex = static_cast<uint8_t>(m_sessionIndex);
        request->fragmentCount = slice.fragmentCount;
        request->fragmentSize = static_cast<uint8_t>(slice.fragmentSize);
        request->padding = static_cast<uint8_t>(slice.padding);
        request->blockAckDelay = static_cast<uint8_t>(m_blockAckDelay);
        request->fragmentationMatrix = static_cast<uint8_t>(m_generator != nullptr ? m_generator->matrixCode : 0);
        request->descriptor = m_settings->getFotaDescriptor();
        queueDownlink(std::move(request));
        {
            Lock guard(m_recordsLock);
            // A fresh request resets the device's setup result and missing count, so only an
            // answer to this request can mark it complete.
            m_devices[index].flags &= static_cast<uint8_t>(~SETUP_COMPLETE);
            m_devices[index].missing = 0;
        }
        // A downlink that cannot be queued fails the device for good, which takes it out of
        // setupPending and of later rounds.
        if (flushDownlinks(record.eui)) {
            changeFlags(index, AWAITING, 0);
        } else {
            changeFlags(index, SETUP_FAILED, 0);
            m_report->deviceReport(record.eui).setFailureReason("Fragmenation session setup downlink not queued.");
            NRV_LOG_WARNING("Frag|Setup downlink not queued for %s", record.eui.toString().c_str());
        }
    }

    // The total setup wait is the configured wait plus the margin from settings or the default.
    const seconds wait(uint64_t{m_settings->getSetupWaitTime()} + setupMarginSeconds(*m_settings));
    // The overall deadline is fixed in the first round only, so retries never extend it.
    if (m_retryRound == 0) m_deadline = now + wait;
    // Each round gets an equal share of the wait. For example, with 90 s and SETUP_ROUNDS of 3,
    // each round ends 30 s after its send.
    if (m_retryRound < SETUP_ROUNDS) m_roundEnd = now + seconds(wait.count() / SETUP_ROUNDS);
    enterSubstate(SUBSTATE_AWAIT_SEND);
}

void Session::endSetup(TimePoint now) {
    // A last pass with the final flag set, up to the overall deadline, before waiting is given up.
    processAwaiting(steadyDeadline(m_deadline), true);
    clearAwaiting();
    std::vector<Eui64> silent;
    {
        Lock guard(m_recordsLock);
        for (DeviceRecord& record : m_devices) {
            // Devices still pending are dropped and reported failed here. AWAITING is cleared on
            // every record so status polling starts clean.
            if (setupPending(record)) {
                record.flags |= REMOVED;
                silent.push_back(record.eui);
            }
            record.flags &= static_cast<uint8_t>(~AWAITING);
        }
    }
    for (const Eui64& eui : silent) {
        m_report->deviceReport(eui).setFailureReason("No response to fragmentation session setup from end-device.");
        m_report->markFailed(eui);
    }
    enterSubstate(SUBSTATE_NONE);
    enterState(STATE_SEND_FRAGMENTS);
    m_retryRound = 0;
    // The first data fragment waits one sleep time after setup ends.
    m_nextSend = now + milliseconds(m_settings->getSleepTime());
}

// ------------------------------------------------------------------ sending

bool Session::windowClosed(TimePoint now) {
    // Past the session end this moves to FINISH and reports true, so callers stop sending.
    if (now <= m_sessionEnd) return false;
    NRV_LOG_WARNING("Frag|Session timeout %lld > %lld", unixSeconds(now), unixSeconds(m_sessionEnd));
    enterState(STATE_FINISH);
    return true;
}

bool Session::burstFull(TimePoint now) {
    // After m_burstLimit fragments, sending pauses. The count resets only once every queued
    // downlink has gone out; until then each tick only checks the session end.
    if (m_burstCount < m_burstLimit) return false;
    if (allSent()) {
        m_burstCount = 0;
    } else {
        windowClosed(now);
    }
    return true;
}

void Session::sendFragment() {
    auto fragment = std::make_unique<Msg::DataFragment>();
    fragment->sessionIndex = static_cast<uint8_t>(m_sessionIndex);
    fragment->fragmentNumber = m_slicer->currentFragmentNumber();
    const std::size_t size = m_slicer->currentSlice()->fragmentSize;
    // Fragment size is clamped to the buffer, so a larger slice setting sends at most 255 bytes.
    fragment->setData(m_fragment.data(), size < m_fragment.size() ? size : m_fragment.size());
    NRV_LOG_INFO("Frag|Sending fragment #%d...", fragment->fragmentNumber);
    queueDownlink(std::move(fragment));
    // Fragments go to the multicast EUI; whether flushing succeeded is not checked.
    flushDownlinks(m_multicastEui);
    ++m_burstCount;
}

void Session::tickSendFragments(TimePoint now) {
    if (burstFull(now) || now <= m_nextSend) return;
    if (m_slicer->nextFragment(m_fragment)) {
        // Taken after each fragment, so m_fileChecksum always covers the fragments sent so far.
        m_fileChecksum = m_slicer->checksum();
        sendFragment();
        m_report->countFragment();
        m_nextSend = now + milliseconds(m_settings->getSsleepTime());
    } else if (allSent()) {
        m_report->setCrc64(m_slicer->checksum());
        m_parityLeft = PARITY_BATCH;
        enterState(STATE_SEND_PARITY);
        m_nextSend = now + milliseconds(PARITY_PAUSE_MS);
    } else {
        windowClosed(now);
    }
}

void Session::beginTeardown() {
    enterState(STATE_WAIT_FOR_COMPLETION);
    // Expected teardown messages equal the devices not removed.
    m_report->setTeardownMessageCount(static_cast<uint16_t>(notRemovedCount()));
}

void Session::tickSendParity(TimePoint now) {
    if (burstFull(now) || now <= m_nextSend) return;
    // A finished batch starts a status check from round 0. The pause set below still applies
    // before the first poll.
    if (m_parityLeft < 1) {
        m_retryRound = 0;
        enterState(STATE_CHECK_STATUS);
        enterSubstate(SUBSTATE_NONE);
    } else if (m_slicer->nextParity(m_fragment)) {
        sendFragment();
        --m_parityLeft;
    } else if (allSent()) {
        beginTeardown();
    } else if (windowClosed(now)) {
        return;
    }
    m_nextSend = now + milliseconds(m_settings->getPsleepTime());
}

// ------------------------------------------------------------------ status

void Session::tickCheckStatus(TimePoint now) {
    // One poll round lasts statusWaitSeconds of the block-ack delay, for example 21 s at delay 0.
    const seconds roundLength(statusWaitSeconds(m_blockAckDelay));
    switch (m_substate) {
    case SUBSTATE_NONE: {
        if (now <= m_nextSend) return;
        // Only the first round marks every non-removed, incomplete device as AWAITING and fixes
        // the deadline at three round lengths. Retries keep the flags, so only devices still
        // silent matter.
        if (m_retryRound == 0) {
            Lock guard(m_recordsLock);
            for (DeviceRecord& record : m_devices) {
                if (record.has(REMOVED)) continue;
                if (record.has(COMPLETE)) {
                    record.flags &= static_cast<uint8_t>(~AWAITING);
                } else {
                    record.flags |= AWAITING;
                }
            }
            m_deadline = now + 3 * roundLength;
        }
        auto request = std::make_unique<Msg::FragSessionStatusReq>();
        request->sessionIndex = static_cast<uint8_t>(m_sessionIndex);
        // The request is sent to the multicast EUI with participants cleared.
        request->participants = false;
        queueDownlink(std::move(request));
        flushDownlinks(m_multicastEui);
        enterSubstate(SUBSTATE_AWAIT_SEND);
        // Round ends advance only for rounds 0-2; a later round keeps the old end and runs to the
        // deadline.
        if (m_retryRound <= 2) m_roundEnd = now + roundLength;
        break;
    }
    case SUBSTATE_AWAIT_SEND:
        // Moves on once the poll has gone out, or once the deadline has passed even if it never
        // did.
        if (now > m_deadline || allSent()) enterSubstate(SUBSTATE_AWAIT_ANS);
        break;
    case SUBSTATE_AWAIT_ANS:
        if (now < m_deadline && anyRecord(awaitingStatus)) {
            // Rounds retry while m_retryRound is at most 2 and the round end has passed; an answer
            // from every awaited device ends polling early.
            if (m_retryRound <= 2 && now > m_roundEnd) {
                enterSubstate(SUBSTATE_NONE);
                ++m_retryRound;
            }
        } else {
            endStatusRound(now);
        }
        break;
    }
}

void Session::endStatusRound(TimePoint now) {
    enterSubstate(SUBSTATE_NONE);
    m_retryRound = 0;
    {
        // Devices that never answered take no further part.
        Lock guard(m_recordsLock);
        for (DeviceRecord& record : m_devices) {
            if (!record.has(AWAITING)) continue;
            record.flags &= static_cast<uint8_t>(~AWAITING);
            record.flags |= REMOVED;
        }
    }
    // Any active device still missing a fragment triggers another parity batch; otherwise teardown
    // begins.
    if (anyRecord(missesFragments)) {
        m_parityLeft = PARITY_BATCH;
        enterState(STATE_SEND_PARITY);
        m_nextSend = now + milliseconds(m_settings->getPsleepTime());
    } else {
        beginTeardown();
    }
}

void Session::tickWaitForCompletion(TimePoint now) {
    // Waits for every device to be removed or complete, but no later than the session end.
    if (anyRecord(isActive)) {
        if (now <= m_sessionEnd) return;
        NRV_LOG_WARNING("Frag|Session timeout %lld > %lld", unixSeconds(now), unixSeconds(m_sessionEnd));
    } else {
        NRV_LOG_INFO("Frag|All complete");
    }
    enterState(STATE_FINISH);
}

void Session::finish() {
    const std::vector<DeviceRecord> devices = records();
    for (const DeviceRecord& record : devices) {
        DeviceReport& report = m_report->deviceReport(record.eui);
        // A correct checksum counts as success even without a complete request, which is only
        // noted in the report.
        if (record.has(CHECKSUM_CORRECT)) {
            m_report->markSucceeded(record.eui);
            if (!record.has(COMPLETE)) report.addMessage("Did not receive fragmentation session complete from end-device.");
        } else if (record.has(COMPLETE) && record.has(NOT_ENOUGH_MEMORY)) {
            report.setFailureReason("End-device did not have enough memory.");
            m_report->markFailed(record.eui);
        } else if (!record.has(SETUP_COMPLETE) || record.has(CHECKSUM_RECEIVED)) {
            // A removed device was reported when it was removed; a wrong
            // checksum always fails the device, removed or not.
            if (!record.has(REMOVED) || record.has(CHECKSUM_RECEIVED)) m_report->markFailed(record.eui);
        } else {
            // Setup succeeded and nothing removed the device, yet no checksum request ever came.
            report.setFailureReason("Did not receive CRC request from end-device.");
            m_report->markFailed(record.eui);
        }
    }
    // Idle makes tick return false and abort do nothing.
    enterState(STATE_IDLE);
}

// ------------------------------------------------------------------ answers

void Session::onAnswer(Messages::DownlinkMessage& message) {
    std::size_t index = 0;
    // Answers for devices outside the session are ignored.
    if (!findRecord(message.deviceEui, index)) return;
    // Any answer clears AWAITING. Only setup answers, command id 0x02, need more handling.
    changeFlags(index, 0, AWAITING);
    if (message.cid() != 0x02) return;
    onSetupAnswer(index, message);
}

void Session::onSetupAnswer(std::size_t index, Messages::DownlinkMessage& message) {
    // A message with that id that is not a setup request is ignored.
    auto* request = dynamic_cast<Msg::FragSessionSetupReq*>(&message);
    if (request == nullptr) return;
    const Msg::FragSessionSetupAns& answer = request->answer;
    const std::string eui = message.deviceEui.toString();
    if (answer.isOk()) {
        changeFlags(index, SETUP_COMPLETE, 0);
        NRV_LOG_INFO("Frag|Device %s setup complete", eui.c_str());
        return;
    }
    DeviceReport& report = m_report->deviceReport(message.deviceEui);
    // Each set error bit adds its own report message and warning. A not-ok answer with none of
    // these bits set is reported as invalid.
    const struct {
        bool set;
        const char* message;
        const char* warning;
    } errors[] = {
        {answer.wrongDescriptor, "Fragmenation session setup had wrong descriptor.",
         "Frag|Session setup had wrong descriptor reported by %s"},
        {answer.indexNotSupported, "Fragmenation session index not supported.",
         "Frag|Session index not supported reported by %s"},
        {answer.notEnoughMemory, "Fragmenation session did not have enough memory.",
         "Frag|Session not enough memory reported by %s"},
        {answer.encodingUnsupported, "Fragmenation session encoding unsupported.",
         "Frag|Session encoding unsupported reported by %s"},
    };
    bool anyBit = false;
    for (const auto& error : errors) {
        if (!error.set) continue;
        anyBit = true;
        report.addMessage(error.message);
        NRV_LOG_WARNING(error.warning, eui.c_str());
    }
    if (anyBit) {
        report.setFailureReason("Fragmenation session setup error reported by end-device.");
    } else {
        report.setFailureReason("Fragmenation session setup answer was invalid.");
        NRV_LOG_WARNING("Frag|Session setup answer was invalid reported by %s", eui.c_str());
    }
    // A failed setup takes the device out of setupPending, so it gets no retry.
    changeFlags(index, SETUP_FAILED, 0);
}

// Walks the payload one command at a time, each handler reporting the bytes it consumed. An
// unknown command id or a failed decode stops the walk, and the bytes handled so far are returned.
// For example, a 2-byte complete request followed by a 5-byte status answer returns 7.
uint32_t Session::onUplinkRequest(const Eui64& device, const uint8_t* data, uint32_t length, time_t) {
    std::size_t index = 0;
    if (!findRecord(device, index)) return 0;
    uint32_t position = 0;
    while (position < length) {
        uint32_t consumed = 0;
        const uint8_t* command = data + position;
        const uint32_t left = length - position;
        switch (command[0]) {
        case 0x01:
            onStatusAnswer(index, command, left, consumed);
            break;
        case 0x80:
            onChecksumRequest(index, command, left, consumed);
            break;
        case 0x90:
            onCompleteRequest(index, command, left, consumed);
            break;
        default:
            break;
        }
        if (consumed == 0) break;
        position += consumed;
    }
    return position;
}

void Session::onStatusAnswer(std::size_t index, const uint8_t* data, uint32_t length, uint32_t& consumed) {
    Msg::FragSessionStatusAns answer;
    consumed = answer.decode(data, length);
    // Consumed is set before the session check, so a command for another session is skipped and
    // the walk continues.
    if (consumed == 0 || !answer.valid || answer.sessionIndex != m_sessionIndex) return;
    const std::string eui = m_devices[index].eui.toString();
    {
        Lock guard(m_recordsLock);
        DeviceRecord& record = m_devices[index];
        record.flags &= static_cast<uint8_t>(~AWAITING);
        if (answer.isOk()) {
            // Counts are taken only from an ok answer; an answer that is not ok only clears
            // AWAITING.
            record.received = static_cast<int16_t>(answer.receivedCount);
            record.missing = static_cast<int16_t>(answer.missingCount);
        }
        // Marking the device COMPLETE makes isActive false, so it no longer holds up parity or
        // completion; finish reports the memory failure.
        if (answer.notEnoughMemory) record.flags |= COMPLETE | NOT_ENOUGH_MEMORY;
    }
    if (answer.isOk()) {
        NRV_LOG_DEBUG("FRAG|SESSION_STATUS answer from %s => index: %d, frag_rcvd: %d, frag_missing: %d",
                      eui.c_str(), answer.sessionIndex, answer.receivedCount, answer.missingCount);
    }
    if (answer.notEnoughMemory) NRV_LOG_WARNING("Frag|Session not enough memory reported by %s", eui.c_str());
}

void Session::onChecksumRequest(std::size_t index, const uint8_t* data, uint32_t length, uint32_t& consumed) {
    Msg::ChecksumReq request;
    consumed = request.decode(data, length);
    if (consumed == 0 || !request.valid || request.sessionIndex != m_sessionIndex) return;
    const Eui64 eui = m_devices[index].eui;
    // The checksum of what has been sent: the whole file once every data
    // fragment is out.
    const uint64_t localChecksum = m_fileChecksum;
    request.answer.sessionIndex = request.sessionIndex;
    // The comparison is against the checksum of fragments sent so far, so a request that comes
    // before the last data fragment is answered as incorrect.
    request.answer.correct = request.checksum == localChecksum;
    NRV_LOG_DEBUG("FRAG|CHECKSUM request from %s => checksum: %llu, local_crc: %llu, correct: %d",
                  eui.toString().c_str(), static_cast<unsigned long long>(request.checksum),
                  static_cast<unsigned long long>(localChecksum), request.answer.correct ? 1 : 0);
    // The answer is sent straight away and counted as a teardown message.
    sendNow(eui, request.answer);
    m_report->countTeardownMessage();

    bool wasWrong = false;
    {
        Lock guard(m_recordsLock);
        DeviceRecord& record = m_devices[index];
        // Notes whether the previous checksum from this device was wrong, so its failure reason
        // can be cleared.
        wasWrong = record.has(CHECKSUM_RECEIVED) && !record.has(CHECKSUM_CORRECT);
        record.flags |= CHECKSUM_RECEIVED;
        if (request.answer.correct) {
            record.flags |= CHECKSUM_CORRECT;
        } else {
            record.flags &= static_cast<uint8_t>(~CHECKSUM_CORRECT);
        }
    }
    DeviceReport& report = m_report->deviceReport(eui);
    // The old reason is cleared first. A now-correct checksum leaves no reason, and a still-wrong
    // one sets it again below.
    if (wasWrong) report.setFailureReason("");
    if (!request.answer.correct) report.setFailureReason("File CRC was incorrect.");
}

void Session::onCompleteRequest(std::size_t index, const uint8_t* data, uint32_t length, uint32_t& consumed) {
    Msg::CompleteReq request;
    consumed = request.decode(data, length);
    if (consumed == 0 || !request.valid || request.sessionIndex != m_sessionIndex) return;
    NRV_LOG_DEBUG("FRAG|COMPLETE request from %s", m_devices[index].eui.toString().c_str());
    // Marks the device complete; finish still needs a correct checksum for success.
    changeFlags(index, COMPLETE, 0);
}

// ------------------------------------------------------------------ records

bool Session::findRecord(const Eui64& device, std::size_t& index) const {
    const auto found = m_deviceIndex.find(device);
    if (found == m_deviceIndex.end()) return false;
    index = found->second;
    return true;
}

void Session::changeFlags(std::size_t index, uint8_t set, uint8_t clear) {
    Lock guard(m_recordsLock);
    // Clear is applied before set, so a bit named in both ends up set.
    m_devices[index].flags = static_cast<uint8_t>((m_devices[index].flags & ~clear) | set);
}

// The test runs under the records lock for every record; tests are plain functions of a single
// record.
bool Session::anyRecord(bool (*test)(const DeviceRecord&)) const { return countRecords(test) > 0; }

std::size_t Session::countRecords(bool (*test)(const DeviceRecord&)) const {
    Lock guard(m_recordsLock);
    std::size_t count = 0;
    for (const DeviceRecord& record : m_devices) count += test(record) ? 1 : 0;
    return count;
}

std::vector<Session::DeviceRecord> Session::records() const {
    Lock guard(m_recordsLock);
    // Returns a copy made under the lock, so callers can read it without holding the lock.
    return m_devices;
}

bool Session::anyAwaiting() const { return anyRecord(isAwaiting); }
std::size_t Session::activeCount() const { return countRecords(isActive); }
std::size_t Session::notRemovedCount() const { return countRecords(isNotRemoved); }
bool Session::anyMissingFragments() const { return anyRecord(missesFragments); }
bool Session::setupOutcomeKnown() const { return !anyRecord(setupPending); }

}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
