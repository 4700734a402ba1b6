/*
 * Keeps the state of one transmission run: its phase, device lists, message and fragment counters,
 * CRC and per-device notes. It publishes that state as a progress JSON file, a progress datagram
 * sent through the relay client, and a final result written to a file or stdout. Every mutator
 * takes m_guard, which the DeviceReports created here share, and sets the dirty flags
 * m_fileChanged and m_relayChanged. writeProgress builds the JSON under the lock, sends it after
 * releasing the lock, and sets the flag again when output fails so that a later call retries.
 */
#include "LoraApp/RunReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "LoraApp/KelpUdpClient.h"
#include "LoraApp/TimeText.h"
#include "LoraApp/ToolSettings.h"
#include "RunReportJson.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

// Shared by every RunReport in the process and read without the lock; with the default of 0, every
// updateProgressIfDue call writes.
uint32_t progressIntervalSeconds = 0;
// Starts at the clock's epoch, so the first updateProgressIfDue call writes for any clock time
// after the epoch.
std::chrono::system_clock::time_point nextProgressDue{};

namespace {

using Guard = std::lock_guard<std::mutex>;

std::string lastPathElement(const std::string& path) {
    // "fw/app.bin" gives "app.bin"; a path without a slash is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inputFileNameOf(const ToolSettings& settings) {
    // FOTA runs name the firmware file and other runs name the message payload file; an unset file
    // gives an empty name.
    if (settings.getTransmissionType() == TransmissionType::FOTA) {
        return settings.hasFotaFile() ? lastPathElement(settings.getFotaFile()) : std::string();
    }
    return settings.hasMessagePayloadFile() ? lastPathElement(settings.getMessagePayloadFile()) : std::string();
}

// A device report made outside a run report has no lock to take.
std::unique_lock<std::mutex> lockOf(std::mutex* guard) {
    // The empty unique_lock owns no mutex, so it locks and unlocks nothing.
    return guard != nullptr ? std::unique_lock<std::mutex>(*guard) : std::unique_lock<std::mutex>();
}

uint32_t percentOf(uint64_t part, uint64_t whole) {
    // Takes the integer share, rounded down and capped at 100: 3 of 7 gives 42, and a zero total
    // gives 0 instead of dividing.
    if (whole == 0 || part == 0) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(part * 100 / whole, 100));
}

}  // namespace

// ---- DeviceReport

void DeviceReport::addMessage(const std::string& text) {
    const auto lock = lockOf(m_guard);
    m_messages.push_back(text);
}

void DeviceReport::setFailureReason(const std::string& text) {
    const auto lock = lockOf(m_guard);
    m_failureReason = text;
}

DeviceReport::Eui64 DeviceReport::eui() const { return m_eui; }

std::vector<std::string> DeviceReport::messages() const {
    const auto lock = lockOf(m_guard);
    return m_messages;
}

std::string DeviceReport::failureReason() const {
    const auto lock = lockOf(m_guard);
    return m_failureReason;
}

std::string DeviceReport::toJson() const {
    const auto lock = lockOf(m_guard);
    return toJsonUnlocked();
}

// resultJsonLocked calls this while it already holds m_guard; toJson would lock the same
// std::mutex twice on one thread.
std::string DeviceReport::toJsonUnlocked() const {
    ReportJson json;
    json.startObject();
    json.text("eui", m_eui.toString());
    json.text("failure_reason", m_failureReason);
    json.key("messages");
    json.startArray();
    for (const std::string& message : m_messages) json.text(message);
    json.endArray();
    json.endObject();
    return json.str();
}

// ---- RunReport

const char* RunReport::phaseText(Phase phase) {
    switch (phase) {
        case Phase::BLOCKED: return "BLOCKED";
        case Phase::SETUP: return "SETUP";
        case Phase::BROADCASTING: return "BROADCASTING";
        case Phase::TEARDOWN: return "TEARDOWN";
        case Phase::COMPLETE: return "COMPLETE";
    }
    // Reached only for a value outside the named phases.
    return "BLOCKED";
}

// The file paths go through Paths::map, but the result file name is taken from the unmapped path.
RunReport::RunReport(const std::string& progressPath, const std::string& resultPath, const ToolSettings& settings,
                     NRV::LoRa::KelpUdpClient* relay, Clock clock)
    : m_progressPath(NRV::Paths::map(progressPath)),
      m_resultPath(NRV::Paths::map(resultPath)),
      m_resultFileName(lastPathElement(resultPath)),
      m_inputFileName(inputFileNameOf(settings)),
      m_settings(settings),
      m_relay(relay),
      m_clock(std::move(clock)) {
    // Both start times come from the injected clock, so any setup time before SETUP is entered
    // counts from construction.
    m_runStart = m_clock();
    m_phaseStart = m_runStart;
}

void RunReport::markChanged() {
    m_fileChanged = true;
    m_relayChanged = true;
}

void RunReport::addDevice(const Eui64& eui) {
    Guard lock(m_guard);
    // A repeated EUI changes nothing and leaves the dirty flags alone.
    if (std::find(m_devices.begin(), m_devices.end(), eui) != m_devices.end()) return;
    m_devices.push_back(eui);
    // The report gets the run's own mutex, so its methods lock m_guard. A report made earlier by
    // deviceReport is kept, because emplace does not overwrite.
    m_deviceReports.emplace(eui, DeviceReport(eui, &m_guard));
    markChanged();
}

DeviceReport& RunReport::deviceReport(const Eui64& eui) {
    Guard lock(m_guard);
    // Returns the existing report or creates one, without adding the EUI to m_devices; the
    // reference is used after this lock is released, and the report's own methods take the lock
    // again.
    return m_deviceReports.emplace(eui, DeviceReport(eui, &m_guard)).first->second;
}

void RunReport::mark(std::vector<Eui64>& list, const Eui64& eui) {
    Guard lock(m_guard);
    // Adds the EUI at most once per list and does not remove it from the other outcome lists; both
    // flags are set even when the EUI was already present.
    if (std::find(list.begin(), list.end(), eui) == list.end()) list.push_back(eui);
    markChanged();
}

void RunReport::markSucceeded(const Eui64& eui) { mark(m_succeeded, eui); }
void RunReport::markFailed(const Eui64& eui) { mark(m_failed, eui); }
void RunReport::markSkipped(const Eui64& eui) { mark(m_skipped, eui); }

// Each generated setter marks only the progress file dirty, so these totals do not cause the relay
// report to be rebuilt.
#define NRV_REPORT_COUNTER_SETTER(name, member) \
    void RunReport::name(uint16_t count) {      \
        Guard lock(m_guard);                    \
        member = count;                         \
        m_fileChanged = true;                   \
    }
NRV_REPORT_COUNTER_SETTER(setTotalMessages, m_totalMessages)
NRV_REPORT_COUNTER_SETTER(setTotalFragments, m_totalFragments)
NRV_REPORT_COUNTER_SETTER(setFragmentsPerSession, m_fragmentsPerSession)
NRV_REPORT_COUNTER_SETTER(setFragmentSessionCount, m_fragmentSessionCount)
NRV_REPORT_COUNTER_SETTER(setTeardownMessageCount, m_teardownMessageCount)
#undef NRV_REPORT_COUNTER_SETTER

void RunReport::setFragmentSession(uint16_t index) {
    Guard lock(m_guard);
    // Fragment counts are per session, so a new session starts again at fragment 0.
    m_currentFragmentSession = index;
    m_currentFragment = 0;
    m_fileChanged = true;
}

void RunReport::countMessage() {
    Guard lock(m_guard);
    ++m_currentMessage;
    m_fileChanged = true;
}

void RunReport::countFragment() {
    Guard lock(m_guard);
    ++m_currentFragment;
    m_fileChanged = true;
}

void RunReport::countTeardownMessage() {
    Guard lock(m_guard);
    ++m_teardownMessagesSent;
    m_fileChanged = true;
}

void RunReport::setCrc64(uint64_t value) {
    Guard lock(m_guard);
    m_crc64 = value;
    m_fileChanged = true;
}

void RunReport::setResultMessage(const std::string& text) {
    Guard lock(m_guard);
    // No flag is set, because the result message appears only in the result JSON.
    m_resultMessage = text;
}

void RunReport::enterPhase(Phase phase) {
    // Publishes the outgoing phase's last state before switching; writeProgress takes m_guard
    // itself, so both calls stay outside the locked block.
    writeProgress();
    {
        Guard lock(m_guard);
        const auto now = m_clock();
        m_phaseStart = now;
        m_phase = phase;
        markChanged();
        // Entering a phase clears the counters that phase reports, so re-entering it starts the
        // counters from zero.
        switch (phase) {
            case Phase::BLOCKED: break;
            case Phase::SETUP:
                m_resultMessage.clear();
                m_setupElapsed = 0;
                break;
            case Phase::BROADCASTING:
                m_currentMessage = 0;
                m_currentFragment = 0;
                m_currentFragmentSession = 0;
                break;
            case Phase::TEARDOWN: m_teardownMessagesSent = 0; break;
            case Phase::COMPLETE:
                m_completionTime = now;
                // A result message set earlier is kept; otherwise the result message reads
                // COMPLETE.
                if (m_resultMessage.empty()) m_resultMessage = phaseText(Phase::COMPLETE);
                break;
        }
    }
    // Publishes the new phase at once instead of waiting for the next timed update.
    writeProgress();
}

void RunReport::enterBlockedPhase() { enterPhase(Phase::BLOCKED); }
void RunReport::enterSetupPhase() { enterPhase(Phase::SETUP); }
void RunReport::enterBroadcastingPhase() { enterPhase(Phase::BROADCASTING); }
void RunReport::enterTeardownPhase() { enterPhase(Phase::TEARDOWN); }
void RunReport::enterCompletePhase() { enterPhase(Phase::COMPLETE); }

RunReport::Percentages RunReport::computePercentages() {
    // Runs with m_guard held; the elapsed setup time is refreshed only while in SETUP, so it keeps
    // its last value once the phase moves on.
    if (m_phase == Phase::SETUP) {
        m_setupElapsed = std::chrono::duration_cast<std::chrono::seconds>(m_clock() - m_phaseStart).count();
        m_fileChanged = true;
    }
    Percentages percent;
    const uint32_t setupWait = m_settings.getSetupWaitTime();
    const uint64_t elapsed = m_setupElapsed > 0 ? static_cast<uint64_t>(m_setupElapsed) : 0;
    // Once the setup phase is over its share is complete, however early the
    // devices answered.
    const bool setupOver = m_phase >= Phase::BROADCASTING;
    // For a 60 s wait after 15 s the setup share is 25; a wait of 0 counts as finished at once.
    percent.setup = setupOver || setupWait == 0 || elapsed >= setupWait ? 100 : percentOf(elapsed, setupWait);
    // Setup is worth 10 of the overall 100. FOTA multicast adds 80 and teardown 10, while other
    // runs add 90 for multicast. Example: a FOTA run in teardown, with setup done, 50 of 100
    // fragments sent and 1 of 4 teardown messages sent, gives 10 + 40 + 2 = 52.
    percent.overall = percent.setup / 10;
    if (m_phase >= Phase::BROADCASTING) {
        if (m_settings.getTransmissionType() == TransmissionType::FOTA) {
            percent.multicast = percentOf(m_currentFragment, m_totalFragments);
            percent.overall += percent.multicast * 8 / 10;
            if (m_phase >= Phase::TEARDOWN) {
                percent.teardown = percentOf(m_teardownMessagesSent, m_teardownMessageCount);
                percent.overall += percent.teardown / 10;
            }
        } else {
            percent.multicast = percentOf(m_currentMessage, m_totalMessages);
            percent.overall += percent.multicast * 9 / 10;
        }
    }
    // The weights already stay within 100 when each share does; the cap guards the sum anyway.
    percent.overall = std::min<uint32_t>(percent.overall, 100);
    return percent;
}

std::string RunReport::fileTime(std::chrono::system_clock::time_point time) const {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // Times before the epoch are printed as the epoch.
    return NRV::LoRa::formatFileTime(nanoseconds > 0 ? static_cast<uint64_t>(nanoseconds) : 0);
}

std::string RunReport::progressJsonLocked(const Percentages& percent) const {
    const bool fota = m_settings.getTransmissionType() == TransmissionType::FOTA;
    ReportJson json;
    json.startObject();
    json.text("multicast_eui", m_settings.getMulticastDeveui().toString());
    json.text("transmission_type", m_settings.getTransmissionTypeText());
    json.text("input_filename", m_inputFileName);
    json.text("current_phase", phaseText(m_phase));
    json.key("setup");
    json.startObject();
    json.number("percent_complete", percent.setup);
    // Counts every known device not marked skipped as responded, and never goes below zero.
    json.number("num_devices_responded", m_devices.size() > m_skipped.size() ? m_devices.size() - m_skipped.size() : 0);
    json.number("total_devices_considered", m_devices.size());
    json.number("elapsed_setup_seconds", m_setupElapsed > 0 ? static_cast<uint64_t>(m_setupElapsed) : 0);
    json.number("total_setup_seconds", m_settings.getSetupWaitTime());
    json.endObject();
    json.key("multicast");
    json.startObject();
    json.number("percent_complete", percent.multicast);
    // FOTA runs report fragment and session counters and a teardown block; other runs report
    // message counters only.
    if (fota) {
        json.number("current_frag_of_session", m_currentFragment);
        json.number("total_frags_per_session", m_fragmentsPerSession);
        json.number("current_frag_session", m_currentFragmentSession);
        json.number("total_frag_sessions", m_fragmentSessionCount);
    } else {
        json.number("current_message", m_currentMessage);
        json.number("total_messages", m_totalMessages);
    }
    json.endObject();
    if (fota) {
        json.key("teardown");
        json.startObject();
        json.number("percent_complete", percent.teardown);
        json.number("num_success_fail_messages_sent", m_teardownMessagesSent);
        json.number("total_teardown_messages", m_teardownMessageCount);
        json.endObject();
    }
    json.number("overall_percent_complete", percent.overall);
    json.endObject();
    return json.str();
}

namespace {

void euiArray(ReportJson& json, const char* key, const std::vector<NRV::LoRa::Eui64>& euis) {
    json.key(key);
    json.startArray();
    for (const NRV::LoRa::Eui64& eui : euis) json.text(eui.toString());
    json.endArray();
}

// The operation's id: the element after "operations" when the path ends
// there ("m1/gateways/G/operations/7" gives "7"), else the third element
// from the end.
std::string operationId(const std::string& kelpPath) {
    const std::vector<std::string> elements = NRV::Text::split(kelpPath, '/');
    const std::size_t count = elements.size();
    if (count >= 2 && elements[count - 2] == "operations") return elements[count - 1];
    // A path with fewer than four elements that doesn't end in an operation id gives an empty id.
    return count >= 4 ? elements[count - 3] : std::string();
}

}  // namespace

std::string RunReport::relayJsonLocked(uint32_t overallPercent) const {
    ReportJson json;
    json.startObject();
    json.text("method", "PUT");
    json.text("path", m_settings.getKelpPath());
    json.key("request");
    json.startObject();
    json.key("data");
    json.startObject();
    json.key("attributes");
    json.startObject();
    // Indexed by the numeric value of the transmission type; a value of 3 or more falls back to
    // "Unknown".
    static const char* const DESCRIPTIONS[] = {"Unknown", "Multicast Message Progress", "FOTA Progress"};
    const auto type = static_cast<std::size_t>(m_settings.getTransmissionType());
    json.text("description", DESCRIPTIONS[type < 3 ? type : 0]);
    json.text("status_message", phaseText(m_phase));
    json.key("completed_at");
    // completed_at stays JSON null until the run is COMPLETE.
    if (m_phase == Phase::COMPLETE) {
        json.text(fileTime(m_completionTime));
    } else {
        json.null();
    }
    json.text("started_at", fileTime(m_runStart));
    euiArray(json, "listeners", m_devices);
    json.number("percent_complete", overallPercent);
    json.key("results");
    json.startObject();
    json.text("crc64", NRV::Text::formatHex(m_crc64));
    euiArray(json, "success", m_succeeded);
    euiArray(json, "failed", m_failed);
    euiArray(json, "skipped", m_skipped);
    json.endObject();
    json.endObject();
    json.text("type", "operations");
    json.text("id", operationId(m_settings.getKelpPath()));
    json.endObject();
    json.endObject();
    json.endObject();
    return json.str();
}

std::string RunReport::resultJsonLocked() const {
    ReportJson json;
    json.startObject();
    json.text("result_filename", m_resultFileName);
    json.text("input_filename", m_inputFileName);
    json.text("result_message", m_resultMessage);
    json.text("multicast_eui", m_settings.getMulticastDeveui().toString());
    json.text("schedule_source", m_settings.getScheduleSourceText());
    json.text("complete_time", fileTime(m_completionTime));
    json.text("transmission_type", m_settings.getTransmissionTypeText());
    json.text("crc64", NRV::Text::formatHex(m_crc64));
    euiArray(json, "success", m_succeeded);
    euiArray(json, "failed", m_failed);
    euiArray(json, "skipped", m_skipped);
    json.key("reports");
    json.startArray();
    // Each device report is embedded as finished JSON, using the unlocked form because m_guard is
    // already held.
    for (const auto& entry : m_deviceReports) json.raw(entry.second.toJsonUnlocked());
    json.endArray();
    json.endObject();
    return json.str();
}

void RunReport::writeProgress() {
    std::string progress;
    std::string relayReport;
    {
        Guard lock(m_guard);
        // During SETUP this marks the file dirty, so the progress file is rewritten on every call
        // in that phase.
        const Percentages percent = computePercentages();
        if (m_fileChanged) {
            progress = progressJsonLocked(percent);
            m_fileChanged = false;
        }
        // While the relay is missing or closed, or no Kelp path is set, m_relayChanged stays set,
        // and the pending report goes out on a later call once all of these hold.
        if (m_relayChanged && m_relay != nullptr && m_relay->isOpen() && m_settings.hasKelpPath()) {
            relayReport = relayJsonLocked(percent.overall);
            m_relayChanged = false;
        }
    }
    // The files and the datagram go out without the lock, so the network
    // thread never waits on them.
    if (!progress.empty() && !m_progressPath.empty() && !NRV::System::writeFileAtomic(m_progressPath, progress)) {
        NRV_LOG_WARNING("Could not write progress file %s", m_progressPath.c_str());
        Guard lock(m_guard);
        // Setting the flag again makes the next call retry the write.
        m_fileChanged = true;
    }
    // relayReport is non-empty only when m_relay was non-null, so this dereference is covered.
    if (!relayReport.empty() && !m_relay->send(relayReport)) {
        NRV_LOG_ERROR("Failed to transmit progress update datagram to KELP server");
        Guard lock(m_guard);
        // The datagram follows the same retry rule as the file.
        m_relayChanged = true;
    }
}

void RunReport::updateProgressIfDue() {
    const auto now = m_clock();
    // The next due time is counted from this call, not from when the previous write was due.
    if (now < nextProgressDue) return;
    writeProgress();
    nextProgressDue = now + std::chrono::seconds(progressIntervalSeconds);
}

void RunReport::writeResultFile() {
    const std::string result = resultJson();
    if (!m_resultPath.empty()) {
        // On success nothing goes to stdout.
        if (NRV::System::writeFileAtomic(m_resultPath, result)) return;
        // Keep the outcome where the caller can still see it.
        NRV_LOG_ERROR("Could not write result file %s", m_resultPath.c_str());
    }
    // When there is no result path, or the write failed, the JSON is printed as one line on
    // stdout.
    std::fputs((result + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void RunReport::removeProgressFile() {
    if (m_progressPath.empty()) return;
    // No warning is given for a progress file that is already gone.
    if (::unlink(m_progressPath.c_str()) != 0 && errno != ENOENT) {
        NRV_LOG_WARNING("Could not remove progress file %s", m_progressPath.c_str());
    }
}

std::string RunReport::progressJson() {
    Guard lock(m_guard);
    // Not const, because computing percentages can refresh the setup time and set m_fileChanged.
    return progressJsonLocked(computePercentages());
}

std::string RunReport::resultJson() {
    Guard lock(m_guard);
    return resultJsonLocked();
}

std::string RunReport::relayJson() {
    Guard lock(m_guard);
    return relayJsonLocked(computePercentages().overall);
}

RunReport::Phase RunReport::phase() const {
    Guard lock(m_guard);
    return m_phase;
}

std::string RunReport::resultMessage() const {
    Guard lock(m_guard);
    return m_resultMessage;
}

// Each list is returned as a copy taken under the lock, so callers can read it while other threads
// keep marking devices.
#define NRV_REPORT_LIST_GETTER(name, member)            \
    std::vector<RunReport::Eui64> RunReport::name() const { \
        Guard lock(m_guard);                            \
        return member;                                  \
    }
NRV_REPORT_LIST_GETTER(devices, m_devices)
NRV_REPORT_LIST_GETTER(succeeded, m_succeeded)
NRV_REPORT_LIST_GETTER(failed, m_failed)
NRV_REPORT_LIST_GETTER(skipped, m_skipped)
#undef NRV_REPORT_LIST_GETTER
