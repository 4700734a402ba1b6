#pragma once
// The state of one multicast or firmware-update run: the devices taking
// part and how each fared, the run phase and the counters of the current
// phase. Written as the progress file (rewritten while the run goes on,
// removed at its end) and the result file (written once at the end), and
// sent as progress reports to the cloud relay when the cloud scheduled the
// run.
//
// Used from the tool's main thread (phases, file writes) and from the
// endpoints' message handling on the message queue's network thread (device
// reports, marks, counters). Every operation takes the report's own lock
// briefly; files are written and datagrams sent without it, so neither side
// waits on the other's I/O.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LoraApp/Eui64.h"

class ToolSettings;

namespace NRV {
namespace LoRa {
class KelpUdpClient;
}  // namespace LoRa
}  // namespace NRV

// Seconds between progress writes and when the next one is due. One of each
// per process; set and read by the tool's main thread only
// (RunReport::updateProgressIfDue reads and advances them).
extern uint32_t progressIntervalSeconds;
extern std::chrono::system_clock::time_point nextProgressDue;

// Notes and the failure reason of one device. Obtained from
// RunReport::deviceReport; its operations take the report's lock.
class DeviceReport {
public:
    using Eui64 = NRV::LoRa::Eui64;

    explicit DeviceReport(const Eui64& eui = Eui64(), std::mutex* guard = nullptr) : m_eui(eui), m_guard(guard) {}

    void addMessage(const std::string& text);
    // An empty text clears the reason.
    void setFailureReason(const std::string& text);

    Eui64 eui() const;
    std::vector<std::string> messages() const;
    std::string failureReason() const;

    // {"eui","failure_reason","messages"}, compact.
    std::string toJson() const;

private:
    friend class RunReport;
    std::string toJsonUnlocked() const;

    Eui64 m_eui;
    std::vector<std::string> m_messages;
    std::string m_failureReason;
    std::mutex* m_guard;
};

class RunReport {
public:
    using Eui64 = NRV::LoRa::Eui64;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    enum class Phase { BLOCKED = 0, SETUP = 1, BROADCASTING = 2, TEARDOWN = 3, COMPLETE = 4 };
    static const char* phaseText(Phase phase);

    // Either path may be empty: no progress file is kept then, and the
    // result goes to standard output. The relay client may be null; progress
    // reports go out only while it is open and the settings hold a kelpPath.
    // Nothing is written yet. `clock` stands in for the system clock in tests.
    RunReport(const std::string& progressPath, const std::string& resultPath, const ToolSettings& settings,
              NRV::LoRa::KelpUdpClient* relay, Clock clock = &std::chrono::system_clock::now);
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Adds the device once, in the order given, with its report.
    void addDevice(const Eui64& eui);
    // The device's report, created empty (EUI zero) when missing. The
    // reference stays valid for the report's life.
    DeviceReport& deviceReport(const Eui64& eui);

    // Each EUI at most once per list.
    void markSucceeded(const Eui64& eui);
    void markFailed(const Eui64& eui);
    void markSkipped(const Eui64& eui);

    void setTotalMessages(uint16_t count);
    void setTotalFragments(uint16_t count);
    void setFragmentsPerSession(uint16_t count);
    void setFragmentSessionCount(uint16_t count);
    void setTeardownMessageCount(uint16_t count);
    // Also restarts the fragment count of the session.
    void setFragmentSession(uint16_t index);
    void countMessage();
    void countFragment();
    void countTeardownMessage();
    void setCrc64(uint64_t value);
    void setResultMessage(const std::string& text);

    // Writes the progress of the old phase, switches, applies the phase's
    // resets and writes again.
    void enterBlockedPhase();
    void enterSetupPhase();        // result message emptied, setup time 0
    void enterBroadcastingPhase(); // message, fragment and session counts 0
    void enterTeardownPhase();     // teardown messages sent 0
    void enterCompletePhase();     // completion time; empty result message becomes "COMPLETE"

    // Rewrites the progress file when something changed, then sends a
    // progress report to the relay when a phase, device or mark changed
    // (a failed send is retried at the next write).
    void writeProgress();
    // writeProgress once nextProgressDue has passed, then moves it on by
    // progressIntervalSeconds.
    void updateProgressIfDue();
    // The result file, or standard output when no path was given.
    void writeResultFile();
    void removeProgressFile();

    // What the files and the relay report hold, for the writers and tests.
    std::string progressJson();
    std::string resultJson();
    std::string relayJson();

    Phase phase() const;
    std::string resultMessage() const;
    std::vector<Eui64> devices() const;
    std::vector<Eui64> succeeded() const;
    std::vector<Eui64> failed() const;
    std::vector<Eui64> skipped() const;

private:
    struct Percentages {
        uint32_t setup = 0;
        uint32_t multicast = 0;
        uint32_t teardown = 0;
        uint32_t overall = 0;
    };

    void enterPhase(Phase phase);
    void markChanged();  // both flags
    void mark(std::vector<Eui64>& list, const Eui64& eui);
    Percentages computePercentages();  // lock held
    std::string progressJsonLocked(const Percentages& percent) const;
    std::string relayJsonLocked(uint32_t overallPercent) const;
    std::string resultJsonLocked() const;
    std::string fileTime(std::chrono::system_clock::time_point time) const;

    mutable std::mutex m_guard;
    const std::string m_progressPath;
    const std::string m_resultPath;
    const std::string m_resultFileName;
    const std::string m_inputFileName;
    const ToolSettings& m_settings;
    NRV::LoRa::KelpUdpClient* m_relay;
    Clock m_clock;

    bool m_fileChanged = true;
    bool m_relayChanged = true;
    std::chrono::system_clock::time_point m_phaseStart;
    std::chrono::system_clock::time_point m_runStart;
    std::chrono::system_clock::time_point m_completionTime{};
    Phase m_phase = Phase::BLOCKED;
    int64_t m_setupElapsed = 0;
    uint16_t m_currentMessage = 0;
    uint16_t m_totalMessages = 0;
    uint16_t m_totalFragments = 0;
    uint16_t m_currentFragment = 0;
    uint16_t m_fragmentsPerSession = 0;
    uint16_t m_currentFragmentSession = 0;
    uint16_t m_fragmentSessionCount = 0;
    uint16_t m_teardownMessagesSent = 0;
    uint16_t m_teardownMessageCount = 0;
    std::string m_resultMessage;
    std::vector<Eui64> m_devices;
    std::vector<Eui64> m_succeeded;
    std::vector<Eui64> m_failed;
    std::vector<Eui64> m_skipped;
    std::map<Eui64, DeviceReport> m_deviceReports;
    uint64_t m_crc64 = 0;
};
