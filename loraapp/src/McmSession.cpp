/*
 * Runs one multicast session as a state machine that tick advances. start fixes the schedule.
 * Group setup then stages setup requests to the members over timed retry rounds, collects their
 * answers and may wait for clock sync. After that the session waits for its start, creates the
 * multicast device and session in the network server, and sends queued payloads one per tick, each
 * awaiting its packet_sent event. On DONE it deletes what it created. Member progress lives in the
 * McGroup's member flags and outcomes in the RunReport. Payloads are queued before start, and
 * start comes before tick.
 */
#include "LoraApp/Mcm/McmSession.h"

#include <ctime>
#include <stdexcept>

#include "LoraApp/Base64.h"
#include "LoraApp/ClkSync/ClkSyncService.h"
#include "LoraApp/Mcm/McmMessages.h"
#include "LoraApp/Mcm/McmSessionTiming.h"
#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/RunReport.h"
#include "LoraApp/ToolSettings.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace NRV {
namespace LoRa {
namespace MCM {

namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

constexpr int64_t GPS_EPOCH_UNIX_SECONDS = ClkSync::GPS_EPOCH_UNIX_SECONDS;
// Group setup rounds are numbered 0 to LAST_ROUND.
constexpr uint16_t LAST_ROUND = 2;
// Capacity of the buffer a queued payload is decoded into before sending.
constexpr std::size_t MAX_RAW_PAYLOAD = 255;

// Trace-log text for a state; unknown values log as NONE.
const char* stateText(uint16_t state) {
    switch (state) {
    case Session::STATE_GROUP_SETUP: return "MCM|SESSION_STATE_GROUP_SETUP";
    case Session::STATE_INACTIVE: return "MCM|SESSION_STATE_INACTIVE";
    case Session::STATE_ACTIVE: return "MCM|SESSION_STATE_ACTIVE";
    case Session::STATE_ACTIVE_READY: return "MCM|SESSION_STATE_ACTIVE_READY";
    case Session::STATE_ACTIVE_SENDING: return "MCM|SESSION_STATE_ACTIVE_SENDING";
    case Session::STATE_ACTIVE_SENDING_AWAIT_PACKET_SENT: return "MCM|SESSION_STATE_ACTIVE_SENDING_AWAIT_PACKET_SENT";
    case Session::STATE_DONE: return "MCM|SESSION_STATE_DONE";
    default: return "MCM|SESSION_STATE_NONE";
    }
}

const char* setupStateText(uint16_t state) {
    switch (state) {
    case Session::SETUP_SENDING_REQS: return "MCM|SESSION_SETUP_STATE_SENDING_REQS";
    case Session::SETUP_AWAIT_SEND: return "MCM|SESSION_SETUP_STATE_AWAIT_SEND";
    case Session::SETUP_AWAIT_ANS: return "MCM|SESSION_SETUP_STATE_AWAIT_ANS";
    case Session::SETUP_AWAIT_CLOCK_SYNC: return "MCM|SESSION_SETUP_STATE_AWAIT_CLOCK_SYNC";
    default: return "MCM|SESSION_SETUP_STATE_IDLE";
    }
}

// Whole seconds since the Unix epoch, with fractions dropped.
int64_t unixSeconds(Session::TimePoint time) {
    return std::chrono::duration_cast<seconds>(time.time_since_epoch()).count();
}

// UTC date text of a time, for the log.
std::string gmtText(Session::TimePoint time) {
    const time_t whole = static_cast<time_t>(unixSeconds(time));
    std::tm fields{};
    gmtime_r(&whole, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

// The endpoint measures its deadlines on the steady clock.
ApplicationEndpoint::Clock::time_point steadyDeadline(Session::TimePoint deadline) {
    // Shifts by the wall-clock time left: a deadline 30 s ahead becomes the steady now plus 30 s,
    // and a past deadline gives a steady time already passed.
    return ApplicationEndpoint::Clock::now() +
           std::chrono::duration_cast<ApplicationEndpoint::Clock::duration>(deadline - system_clock::now());
}

// Anything but 'B' or 'C' throws, so a bad setting stops construction.
char sessionClassOf(const ToolSettings& settings) {
    const char letter = settings.getMulticastSessionType();
    if (letter != 'B' && letter != 'C') throw std::out_of_range("Invalid session type");
    return letter;
}

}  // namespace

Session::Session(McGroup& group, ToolSettings& settings, ClkSync::Service& clockSync, RunReport& report)
    : ApplicationEndpoint("MCM", Messages::FPORT),
      m_group(group),
      m_settings(settings),
      m_clockSync(clockSync),
      m_report(report),
      m_sessionClass(sessionClassOf(settings)) {}

// Kept as base64 text and decoded only when sent.
void Session::queuePayload(const std::string& base64) { m_payloads.push_back(base64); }

void Session::enterState(State state) {
    m_state = state;
    NRV_LOG_TRACE("%s", stateText(state));
    // What the session created goes at once: a tool that stops after one
    // closing step (an abort) leaves nothing behind in the network server.
    if (state == STATE_DONE) tickDone();
}

void Session::enterSetupState(SetupState state) {
    m_setupState = state;
    NRV_LOG_TRACE("%s", setupStateText(state));
}

void Session::start() {
    // A multicast device that an earlier run left behind.
    NetworkServerQuery::deleteDevice(m_group.multicastEui());
    // The payload count is taken now, so the timeout and the report total see only payloads queued
    // before start.
    const uint32_t payloadCount = static_cast<uint32_t>(m_payloads.size());
    computeSessionTimeout(m_settings, payloadCount, m_sessionClass);
    m_report.setTotalMessages(static_cast<uint16_t>(payloadCount));

    // The start is the scheduled time plus the setup and launch offsets, in Unix seconds. The
    // local start is the same instant less the UTC offset.
    const int64_t startSeconds = static_cast<int64_t>(m_settings.getScheduledTimeSinceUnixEpoch()) +
                                 m_settings.getSetupTimeFromScheduledTime() + m_settings.getLaunchTimeFromSetupTime();
    m_sessionStart = TimePoint(seconds(startSeconds));
    m_sessionStartLocal = m_sessionStart - seconds(ClkSync::currentUtcOffsetSeconds());
    const TimePoint earliest = system_clock::now() + seconds(m_settings.getSetupWaitTime());
    // A start that is too soon is pushed back by the shortfall: a start scheduled 10 s from now
    // with a 60 s setup wait moves both starts 50 s later.
    if (m_sessionStart < earliest) {
        const seconds late = std::chrono::duration_cast<seconds>(earliest - m_sessionStart);
        m_sessionStart += late;
        m_sessionStartLocal += late;
    }
    m_sessionEnd = m_sessionStart + seconds(m_settings.getMaxSessionSeconds());

    NRV_LOG_INFO("MCM|Class %c session scheduled to start %s GMT", m_sessionClass, gmtText(m_sessionStart).c_str());
    NRV_LOG_INFO("MCM|Session will run for up to %u seconds, ending %s GMT", m_settings.getMaxSessionSeconds(),
                 gmtText(m_sessionEnd).c_str());
    for (const McGroupMember& member : m_group.members()) {
        NRV_LOG_INFO("MCM|Group %u contains %s", m_group.groupId(), member.deviceEui.toString().c_str());
    }
    // Only a fresh session enters group setup, so a second start leaves the state alone.
    if (m_state == STATE_NONE) enterState(STATE_GROUP_SETUP);
}

bool Session::tick() {
    const TimePoint now = system_clock::now();
    // 3 and 9 are never entered; they are handled like their neighbours.
    switch (static_cast<uint16_t>(m_state)) {
    case STATE_GROUP_SETUP:
    case 3:
        tickGroupSetup(now);
        break;
    case STATE_INACTIVE:
        // This state is reached after setup or after the session end. Past the end, or on a finish
        // request, the session closes; otherwise it waits for the start.
        if (m_finishRequested || now >= m_sessionEnd) {
            enterState(STATE_DONE);
        } else if (now >= m_sessionStart) {
            enterState(STATE_ACTIVE);
        }
        break;
    case STATE_ACTIVE:
    case STATE_ACTIVE_READY:
        tickActive(now);
        break;
    case STATE_ACTIVE_SENDING:
        tickSending(now);
        break;
    case STATE_ACTIVE_SENDING_AWAIT_PACKET_SENT:
        tickAwaitPacketSent(now);
        break;
    case STATE_DONE:
    case 9:
        tickDone();
        break;
    default:
        break;
    }
    return m_finished;
}

void Session::tickActive(TimePoint now) {
    if (m_finishRequested) {
        enterState(STATE_DONE);
        return;
    }
    // Passing the end goes through INACTIVE, which closes the session on the next tick.
    if (now >= m_sessionEnd) {
        enterState(STATE_INACTIVE);
        return;
    }
    // ACTIVE only waits for the start, then creates the network-server side.
    if (m_state == STATE_ACTIVE) {
        if (now >= m_sessionStart) {
            openNetworkServerSide();
            enterState(STATE_ACTIVE_READY);
        }
        return;
    }
    // READY marks the group ready on every tick and starts sending whenever payloads are queued.
    m_group.setReady(1);
    if (!m_payloads.empty()) {
        m_sending = true;
        enterState(STATE_ACTIVE_SENDING);
    }
}

void Session::openNetworkServerSide() {
    const Eui64& eui = m_group.multicastEui();
    // The device and session are created only when this session has not created them and the
    // server lacks them. The flags record only what was created here, so tickDone removes nothing
    // it did not add. A failed add stays unflagged and is tried again the next time ACTIVE reaches
    // the start.
    if (!m_multicastDeviceCreated && !NetworkServerQuery::deviceExists(eui)) {
        m_multicastDeviceCreated = NetworkServerQuery::addDevice(eui, m_sessionClass);
    }
    if (!m_multicastSessionCreated && !NetworkServerQuery::sessionExists(eui)) {
        const AesKey applicationKey = m_group.applicationSessionKey();
        const AesKey networkKey = m_group.networkSessionKey();
        m_multicastSessionCreated = NetworkServerQuery::addSession(
            eui, NRV::Text::formatHex(m_group.address(), 8), NRV::Text::formatHex(m_settings.getNetworkID(), 6),
            applicationKey.toText(), networkKey.toText(), true, m_sessionClass);
    }
}

// Sending goes on while payloads are queued, also after a finish request;
// only the session's end stops it (what is left then is not counted).
void Session::tickSending(TimePoint now) {
    if (now >= m_sessionEnd) {
        m_sending = false;
        enterState(STATE_INACTIVE);
        return;
    }
    if (m_payloads.empty()) {
        m_sending = false;
        enterState(STATE_ACTIVE);
        return;
    }
    m_sending = true;
    // One payload leaves per tick. It is removed before sending, so an empty decode or a failed
    // queue drops it and the next tick takes the next payload.
    uint8_t bytes[MAX_RAW_PAYLOAD];
    const std::size_t length = Base64::decode(bytes, m_payloads.front().c_str(), sizeof bytes);
    m_payloads.pop_front();
    if (length == 0) {
        NRV_LOG_WARNING("MCM|Payload skipped: it holds no bytes");
        return;
    }
    queueDownlink(DownlinkPtr(new NRV::LoRa::Messages::RawMessage<MAX_RAW_PAYLOAD>(bytes, length)));
    // Sent on the configured message port; handle rewrites that port's events back to this
    // endpoint's FPORT.
    if (!flushDownlinks(m_group.multicastEui(), static_cast<int>(m_settings.getMessagePort()))) {
        NRV_LOG_WARNING("MCM|Multicast downlink not queued for %s", m_group.multicastEui().toString().c_str());
        return;
    }
    enterState(STATE_ACTIVE_SENDING_AWAIT_PACKET_SENT);
}

void Session::tickAwaitPacketSent(TimePoint now) {
    // Only a confirmed send is counted; otherwise the wait lasts until the session end.
    if (allSent()) {
        m_report.countMessage();
        enterState(STATE_ACTIVE_SENDING);
    } else if (now >= m_sessionEnd) {
        m_sending = false;
        enterState(STATE_INACTIVE);
    }
}

void Session::tickDone() {
    // Deletes only what this session created and clears the flags, so repeated calls, such as tick
    // in DONE, only set m_finished again.
    const Eui64& eui = m_group.multicastEui();
    if (m_multicastSessionCreated) NetworkServerQuery::deleteSession(eui);
    if (m_multicastDeviceCreated) NetworkServerQuery::deleteDevice(eui);
    m_multicastSessionCreated = false;
    m_multicastDeviceCreated = false;
    m_finishRequested = false;
    m_sending = false;
    m_finished = true;
}

// ------------------------------------------------------------- group setup

void Session::tickGroupSetup(TimePoint now) {
    if (m_setupState == SETUP_IDLE) {
        // On entry the rounds are planned from the seconds left until the session start, which is
        // also the setup deadline.
        const SetupRounds rounds = setupRounds(unixSeconds(m_sessionStart) - unixSeconds(now));
        m_roundTimeoutSeconds = rounds.roundTimeoutSeconds;
        m_retryRound = rounds.firstRound;
        m_setupDeadline = m_sessionStart;
        enterSetupState(SETUP_SENDING_REQS);
    }
    switch (m_setupState) {
    case SETUP_SENDING_REQS:
        sendSetupRequests(now);
        break;
    case SETUP_AWAIT_SEND:
        // Answers are processed in every waiting state, so replies are taken in while requests are
        // still going out.
        if (now > m_roundEnd || allSent()) enterSetupState(SETUP_AWAIT_ANS);
        processAnswers(m_roundEnd, false);
        break;
    case SETUP_AWAIT_ANS: {
        bool allSettled = true;
        for (const McGroupMember& member : m_group.members()) {
            // A member is settled once it is complete or failed.
            if (!member.setupComplete && !member.failed) allSettled = false;
        }
        if (now > m_setupDeadline || allSettled) {
            endGroupSetup();
        } else if (m_retryRound <= LAST_ROUND && now > m_roundEnd && now < m_setupDeadline) {
            // After the last round the number passes LAST_ROUND: the round
            // then sends nothing and only waits for the deadline.
            ++m_retryRound;
            enterSetupState(SETUP_SENDING_REQS);
            processAnswers(m_roundEnd, false);
            NRV_LOG_INFO("MCM|Setup retry round #%d", m_retryRound);
        } else {
            processAnswers(m_roundEnd, false);
        }
        break;
    }
    case SETUP_AWAIT_CLOCK_SYNC:
        // Members still unsynced at the deadline, other than non-responders, get a report note,
        // and setup then ends either way.
        if (now > m_setupDeadline || clockSyncDone()) {
            for (const McGroupMember& member : m_group.members()) {
                if (member.needsClockSync && !member.noResponse) {
                    m_report.deviceReport(member.deviceEui).addMessage("Clock syncronization incomplete.");
                }
            }
            enterSetupState(SETUP_IDLE);
            enterState(STATE_INACTIVE);
        }
        break;
    default:
        break;
    }
}

void Session::sendSetupRequests(TimePoint now) {
    // Members whose earlier downlinks are still unsent, or that have nothing left to stage, are
    // skipped. A queue failure marks the member failed.
    if (m_retryRound <= LAST_ROUND) {
        for (McGroupMember& member : m_group.members()) {
            if (hasUnsentFor(member.deviceEui) || !stageMember(member)) continue;
            if (!flushDownlinks(member.deviceEui, -1)) {
                member.failed = true;
                m_report.deviceReport(member.deviceEui).setFailureReason("Multicast setup downlink failed to queue.");
                NRV_LOG_WARNING("MCM|Setup downlink not queued for %s", member.deviceEui.toString().c_str());
            }
        }
    }
    const TimePoint roundEnd = now + seconds(m_roundTimeoutSeconds);
    // A round ends after its timeout or at the deadline, whichever is sooner: a 60 s timeout with
    // the deadline 40 s away ends at the deadline.
    m_roundEnd = roundEnd < m_setupDeadline ? roundEnd : m_setupDeadline;
    enterSetupState(SETUP_AWAIT_SEND);
}

bool Session::stageMember(McGroupMember& member) {
    NRV_LOG_INFO("MCM|Stage requests for device %s => group: %d, session: %d", member.deviceEui.toString().c_str(),
                 member.groupSetupDone ? 1 : 0, member.sessionSetupDone ? 1 : 0);
    bool staged = false;
    // The group key is encrypted for each device with that device's key from the network server,
    // and the frame counters run from 0 to 0.
    if (!member.groupSetupDone) {
        AesKey deviceKey;
        NetworkServerQuery::getDeviceMcKEKey(member.deviceEui, deviceKey);
        const AesKey encrypted = m_group.encryptedKeyFor(deviceKey);
        auto request = std::make_unique<Messages::McGroupSetupReq>();
        request->groupId = static_cast<uint8_t>(m_group.groupId());
        request->multicastAddress = m_group.address();
        for (std::size_t i = 0; i < request->encryptedGroupKey.size(); ++i) {
            request->encryptedGroupKey[i] = encrypted[i];
        }
        request->minFrameCounter = 0;
        request->maxFrameCounter = 0;
        queueDownlink(std::move(request));
        staged = true;
    }
    if (!member.sessionSetupDone) {
        std::unique_ptr<Messages::McClassXSessionReq> request;
        if (m_sessionClass == 'B') {
            auto classB = std::make_unique<Messages::McClassBSessionReq>();
            classB->pingSlotPeriodicity = static_cast<uint8_t>(m_settings.getMulticastSessionPeriodicity());
            request = std::move(classB);
        } else {
            request = std::make_unique<Messages::McClassCSessionReq>();
        }
        request->groupId = static_cast<uint8_t>(m_group.groupId());
        // Session time is in GPS seconds: the Unix start less the Unix time of the GPS epoch.
        request->sessionTime = static_cast<uint32_t>(unixSeconds(m_sessionStart) - GPS_EPOCH_UNIX_SECONDS);
        request->sessionTimeout = static_cast<uint8_t>(m_settings.getMulticastSessionTimeout());
        // The frequency and data rate come from the network's RX2 settings.
        request->frequencyHz = static_cast<uint32_t>(NetworkSettings::instance().rx2Frequency);
        request->dataRate = static_cast<uint8_t>(NetworkSettings::instance().rx2Datarate);
        queueDownlink(std::move(request));
        staged = true;
    }
    // Returns false when both parts are already done, so no flush follows.
    return staged;
}

void Session::endGroupSetup() {
    // A last pass drops expired requests, after which nothing stays awaited. Members still
    // unsettled are marked noResponse, so the clock-sync wait skips them.
    processAnswers(m_setupDeadline, true);
    clearAwaiting();
    for (McGroupMember& member : m_group.members()) {
        if (!member.setupComplete && !member.failed) member.noResponse = true;
    }
    if (clockSyncDone()) {
        enterSetupState(SETUP_IDLE);
        enterState(STATE_INACTIVE);
    } else {
        enterSetupState(SETUP_AWAIT_CLOCK_SYNC);
    }
}

bool Session::clockSyncDone() {
    bool done = true;
    for (McGroupMember& member : m_group.members()) {
        // Non-responders and members that need no sync are skipped, so the result is true once
        // none is left waiting.
        if (!member.needsClockSync || member.noResponse) continue;
        if (m_clockSync.hasSynced(member.deviceEui)) {
            member.needsClockSync = false;
        } else {
            done = false;
        }
    }
    return done;
}

void Session::processAnswers(TimePoint deadline, bool dropExpired) {
    processAwaiting(steadyDeadline(deadline), dropExpired);
    std::vector<Eui64> resyncs;
    // Swapped out so that each resync queued by an answer is forced once.
    resyncs.swap(m_resyncsDue);
    for (const Eui64& device : resyncs) m_clockSync.forceResync(device);
}

// ------------------------------------------------------------------ answers

void Session::handle(const std::vector<std::string>& topic, const rapidjson::Document& document) {
    const int messagePort = static_cast<int>(m_settings.getMessagePort());
    // Multicast events on the message port are rewritten to FPORT so the base endpoint matches
    // them to its own downlinks. When the message port already is FPORT, no rewrite is needed.
    const bool groupEvent = !topic.empty() && (topic.back() == "down_queued" || topic.back() == "packet_sent") &&
                            messagePort != Messages::FPORT && document.IsObject();
    if (groupEvent) {
        const auto port = document.FindMember("port");
        const auto device = document.FindMember("deveui");
        Eui64 eui;
        if (port != document.MemberEnd() && port->value.IsInt() && port->value.GetInt() == messagePort &&
            device != document.MemberEnd() && device->value.IsString() && eui.parse(device->value.GetString()) &&
            eui == m_group.multicastEui()) {
            rapidjson::Document own;
            own.CopyFrom(document, own.GetAllocator());
            own["port"].SetInt(Messages::FPORT);
            ApplicationEndpoint::handle(topic, own);
            return;
        }
    }
    ApplicationEndpoint::handle(topic, document);
    // A sent packet may turn an earlier stored uplink into a valid answer, so the stored uplinks
    // are handed in again.
    if (!topic.empty() && topic.back() == "packet_sent") offerEarlyAnswersAgain();
}

void Session::offerEarlyAnswersAgain() {
    std::vector<EarlyAnswer> answers;
    {
        std::lock_guard<std::mutex> guard(m_earlyAnswersLock);
        answers.swap(m_earlyAnswers);
        // m_offeringAgain stops onUplinkRequest from storing the re-offered uplinks a second time
        // while they are handled.
        m_offeringAgain = true;
    }
    for (const EarlyAnswer& answer : answers) {
        // Each stored uplink is rebuilt as an uplink event with base64 data and local time. One
        // that fails to encode is dropped.
        char data[Base64::encodedCapacity(255)];
        if (Base64::encode(data, answer.bytes.data(), answer.bytes.size(), sizeof data) == 0) continue;
        std::tm fields{};
        localtime_r(&answer.uplinkTime, &fields);
        char time[32];
        std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &fields);
        const std::string eui = answer.device.toString();
        rapidjson::Document uplink(rapidjson::kObjectType);
        auto& allocator = uplink.GetAllocator();
        uplink.AddMember("port", Messages::FPORT, allocator);
        uplink.AddMember("deveui", rapidjson::Value(eui.c_str(), allocator), allocator);
        uplink.AddMember("data", rapidjson::Value(data, allocator), allocator);
        uplink.AddMember("time", rapidjson::Value(time, allocator), allocator);
        ApplicationEndpoint::handle({"lora", eui, "up"}, uplink);
    }
    std::lock_guard<std::mutex> guard(m_earlyAnswersLock);
    m_offeringAgain = false;
}

// The package takes no requests from devices; bytes that matched no awaited
// answer may be an answer that came before its request counted as sent.
uint32_t Session::onUplinkRequest(const Eui64& device, const uint8_t* data, uint32_t length, time_t uplinkTime) {
    constexpr std::size_t MOST_KEPT = 16;
    std::lock_guard<std::mutex> guard(m_earlyAnswersLock);
    // At most 16 uplinks from group members are kept; any more are dropped.
    if (!m_offeringAgain && m_earlyAnswers.size() < MOST_KEPT && m_group.isMember(device)) {
        m_earlyAnswers.push_back(EarlyAnswer{device, std::vector<uint8_t>(data, data + length), uplinkTime});
    }
    return 0;
}

void Session::onAnswer(Messages::DownlinkMessage& message) {
    try {
        McGroupMember& member = m_group.member(message.deviceEui);
        // 0x02 answers group setup; 0x04 and 0x05 answer class C and class B session setup.
        switch (message.cid()) {
        case 0x02:
            onGroupSetupAnswer(member, message);
            break;
        case 0x04:
        case 0x05:
            onSessionSetupAnswer(member, message);
            break;
        default:
            break;
        }
    } catch (const std::out_of_range&) {
        // Not a member of this group.
    }
}

void Session::completeIfBothDone(McGroupMember& member) {
    if (!member.groupSetupDone || !member.sessionSetupDone) return;
    member.setupComplete = true;
    // Completion overrides an earlier failure and clears its reason.
    member.failed = false;
    m_report.deviceReport(member.deviceEui).setFailureReason("");
    NRV_LOG_INFO("MCM|Device %s setup complete", member.deviceEui.toString().c_str());
}

void Session::onGroupSetupAnswer(McGroupMember& member, Messages::DownlinkMessage& message) {
    const auto& answer = static_cast<Messages::McGroupSetupReq&>(message).answer;
    // An answer for another group id is ignored.
    if (answer.groupId != m_group.groupId()) return;
    if (answer.isOk()) {
        member.groupSetupDone = true;
        completeIfBothDone(member);
        return;
    }
    if (answer.idError) {
        m_report.deviceReport(member.deviceEui).setFailureReason("Multicast group ID not supported by end-device.");
        NRV_LOG_WARNING("MCM|Session group specified in group setup not supported, reported by %s",
                        member.deviceEui.toString().c_str());
    } else {
        m_report.deviceReport(member.deviceEui).setFailureReason("Multicast group setup response was invalid.");
    }
    member.failed = true;
}

void Session::onSessionSetupAnswer(McGroupMember& member, Messages::DownlinkMessage& message) {
    const auto& request = static_cast<Messages::McClassXSessionReq&>(message);
    const Messages::McClassXSessionAns& answer =
        message.cid() == 0x04 ? static_cast<const Messages::McClassXSessionAns&>(
                                    static_cast<Messages::McClassCSessionReq&>(message).answer)
                              : static_cast<const Messages::McClassXSessionAns&>(
                                    static_cast<Messages::McClassBSessionReq&>(message).answer);
    if (answer.groupId != m_group.groupId()) return;
    const std::string eui = member.deviceEui.toString();
    if (answer.isOk()) {
        member.classLetter = answer.sessionClass;
        // The reported start is the receive time plus the time to start, compared with the local
        // start. For example, received at 900 with 150 to start gives 1050; against a local start
        // of 1000 that is later, so the device needs clock sync.
        const int64_t reportedStart = static_cast<int64_t>(answer.receiveTime) + answer.timeToStart;
        member.needsClockSync = reportedStart > unixSeconds(m_sessionStartLocal);
        const TimePoint reportedTime{seconds(reportedStart)};
        NRV_LOG_INFO("MCM|Device %s session start reported as %d seconds from now (%s GMT) %s", eui.c_str(),
                     answer.timeToStart, gmtText(reportedTime).c_str(),
                     member.needsClockSync ? ", needs clock sync" : "");
        if (member.needsClockSync) {
            m_report.deviceReport(member.deviceEui).addMessage("Multicast required clock sync.");
            m_resyncsDue.push_back(member.deviceEui);
        }
        // The duration comes from the request sent, not from the answer.
        member.sessionDurationSeconds = request.sessionDurationSeconds();
        member.timeToStartSeconds = answer.timeToStart;
        member.sessionSetupDone = true;
        completeIfBothDone(member);
        return;
    }
    DeviceReport& report = m_report.deviceReport(member.deviceEui);
    bool anyBit = false;
    if (answer.groupUndefined) {
        anyBit = true;
        report.addMessage("Multicast group specified in session setup has not been created in end-device.");
        NRV_LOG_WARNING("MCM|Session group specified in session setup has not been created, reported by %s",
                        eui.c_str());
    }
    if (answer.frequencyError) {
        anyBit = true;
        report.addMessage("Invalid multicast frequency specified in session setup.");
        NRV_LOG_WARNING("MCM|Session invalid frequency specified in session setup, reported by %s", eui.c_str());
    }
    if (answer.dataRateError) {
        anyBit = true;
        report.addMessage("Multicast data rate specified in session setup is not defined by the network.");
        NRV_LOG_WARNING("MCM|Session data rate specified in session setup is not defined by the network, reported by %s",
                        eui.c_str());
    }
    // The reason tells a reported error bit apart from an answer that set none.
    report.setFailureReason(anyBit ? "Multicast session setup error reported by end-device."
                                   : "Multicast session setup response was invalid.");
    member.failed = true;
}

}  // namespace MCM
}  // namespace LoRa
}  // namespace NRV
