/*
 * Samples the busiest processes from a top listing on every tick and keeps up to 60 CPU
 * percentages per process id. It flags the program whose one-minute average is the highest, when
 * that average is above 20 %. Each tick runs sample, forgetStale and updateLoads in that order and
 * then reacts at most once. The timer is re-armed only after this work, so ticks are a second plus
 * the listing's run time apart. The raw listing is kept for the notification.
 */
#include "MonitorCPUResources.h"

#include <cstdio>
#include <memory>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "ApiClient.h"
#include "MonitorFactories.h"
#include "Notify.h"
#include "nrv/Logger.h"
#include "nrv/System.h"

const char* const MonitorCPUResources::LISTING_COMMAND = "top -b -o +%CPU -n 1| head -n 15|tail -n 8";

namespace {

// Programs that are busy by design on the board.
const char* const EXEMPT_PROGRAMS[] = {"lighttpd", "md5sum", "tar",     "openssl", "c_rehash",
                                       "sshd",     "node",   "stunnel", "vantrod"};

// One listing line: PID USER PR NI VIRT RES SHR S %CPU %MEM TIME+ COMMAND.
// False when the line does not reach the program name.
bool readListingLine(const std::string& line, int& pid, float& cpu, std::string& name) {
    int priority = 0, nice = 0, virt = 0, res = 0, shr = 0;
    char user[500], state[500], time[500], command[500];
    float memory = 0;
    // Header and blank lines fail on the first %d. A column carrying a unit suffix stops the scan
    // short of 12 fields, and the line is dropped. Only the first word of the command is kept.
    const int fields = std::sscanf(line.c_str(), "%d %499s %d %d %d %d %d %499s %f %f %499s %499s", &pid, user,
                                   &priority, &nice, &virt, &res, &shr, state, &cpu, &memory, time, command);
    if (fields != 12) return false;
    name = command;
    return true;
}

// A percentage as one byte: a multi-core process above 255 % stays at the top
// instead of wrapping round to a small value.
uint8_t percentByte(float cpu) {
    // The negated test also sends NaN to 0. Fractions are cut off: 37.9 gives 37, and 312.5 gives
    // 255.
    if (!(cpu > 0)) return 0;
    if (cpu >= 255) return 255;
    return static_cast<uint8_t>(cpu);
}

}  // namespace

MonitorCPUResources::MonitorCPUResources(AlertServer& server)
    : server_(server), exemptAndNotified_(std::begin(EXEMPT_PROGRAMS), std::end(EXEMPT_PROGRAMS)) {}

bool MonitorCPUResources::init() {
    NRV_LOG_DEBUG("CPU Monitor Resources module init");
    server_.addTimer(this, FIRST_TICK_MS, 0);
    return true;
}

void MonitorCPUResources::onMessage(const void*) {
    NRV_LOG_ERROR("CPU Monitor Resources onMessage");
}

void MonitorCPUResources::onAlarm(int32_t) {
    const int64_t now = server_.wallTime();
    // Sampling comes first, so every process in the current listing has lastSeen == now before
    // stale entries are dropped.
    sample(now);
    forgetStale(now);
    if (const Process* busiest = updateLoads()) {
        if (busiest->load > OVERUSE_LOAD && exemptAndNotified_.count(busiest->name) == 0) react(*busiest);
    }
    server_.addTimer(this, TICK_MS, 0);
}

int MonitorCPUResources::runListing(std::string& output) {
    return NRV::System::runShell(LISTING_COMMAND, output);
}

void MonitorCPUResources::sample(int64_t now) {
    lastListing_.clear();
    std::string output;
    const int status = runListing(output);
    if (status < 0) {
        NRV_LOG_ERROR("Error opening pipe!\n");
        return;
    }
    std::size_t begin = 0;
    while (begin < output.size()) {
        std::size_t end = output.find('\n', begin);
        // The line feed stays in the line, so lastListing_ repeats the output exactly.
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(begin, end - begin);
        begin = end;
        lastListing_ += line;
        int pid = 0;
        float cpu = 0;
        std::string name;
        if (readListingLine(line, pid, cpu, name)) store(static_cast<uint16_t>(pid), name, percentByte(cpu), now);
    }
    if (status != 0) NRV_LOG_ERROR("Command not found or exited with error status\n");
}

void MonitorCPUResources::store(uint16_t pid, const std::string& name, uint8_t percent, int64_t now) {
    auto known = processes_.find(pid);
    if (known == processes_.end()) {
        Process process;
        process.name = name;
        process.samples.push_back(percent);
        process.lastSeen = now;
        processes_.emplace(pid, std::move(process));
        return;
    }
    Process& process = known->second;
    process.samples.push_back(percent);
    // After the 61st sample the oldest one is dropped, which keeps one minute of samples.
    if (process.samples.size() > SAMPLES_PER_AVERAGE) process.samples.pop_front();
    process.lastSeen = now;
}

void MonitorCPUResources::forgetStale(int64_t now) {
    for (auto it = processes_.begin(); it != processes_.end();) {
        // With now at 100, an entry last seen at 95 stays and one last seen at 94 goes.
        if (it->second.lastSeen < now - FORGET_AFTER_SECONDS) it = processes_.erase(it);
        else ++it;
    }
}

const MonitorCPUResources::Process* MonitorCPUResources::updateLoads() {
    const Process* busiest = nullptr;
    for (auto& entry : processes_) {
        Process& process = entry.second;
        unsigned sum = 0;
        // The sum is at most 60 * 255 = 15300, well within unsigned.
        for (uint8_t sample : process.samples) sum += sample;
        // Always a one-minute average: a process seen for less than a minute
        // weighs less.
        process.load = static_cast<uint8_t>(sum / SAMPLES_PER_AVERAGE);
        NRV_LOG_DEBUG("[CPURSRC] PID %i process [%s] load:%i", entry.first, process.name.c_str(), process.load);
        // Because of >=, a tie goes to the process later in the map, that is, the one with the
        // higher id.
        if (busiest == nullptr || process.load >= busiest->load) busiest = &process;
    }
    return busiest;
}

void MonitorCPUResources::react(const Process& busiest) {
    const ResourcesAlert& settings = AlertConfig::instance().resourcesOveruse;
    std::string message = "App: " + busiest.name + "\n";
    if (settings.rebootDevice) message += " Device will be rebooted.";
    if (settings.enabled) {
        NotifyCpuResources record;
        record.message = message;
        record.processList = lastListing_;
        server_.notify(record);
    }
    // The name is inserted even when notifications are off, so each program reacts once per run.
    exemptAndNotified_.insert(busiest.name);
    if (settings.rebootDevice) requestRestart();
}

std::unique_ptr<Monitor> makeMonitorCPUResources(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorCPUResources(server));
}
