/*
 * Finds the memory control groups under the cgroup folder and gives each group with a real limit a
 * threshold of 95 % of that limit. Each threshold is registered with the kernel through
 * cgroup.event_control, pairing an eventfd with an open memory.usage_in_bytes descriptor. init
 * runs discovery and registration before arming the first tick. Each tick then re-arms itself and
 * reads every group's eventfd, which holds a count only after a crossing. Both descriptors live in
 * the Group entries, and the destructor closes them.
 */
#include "MemoryMonitorResources.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "ApiClient.h"
#include "MonitorFactories.h"
#include "Notify.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

const char* const MemoryMonitorResources::GROUPS_FOLDER = "/sys/fs/cgroup";

namespace {

// A file holding one decimal byte count (64-bit); false when it cannot be
// read or holds no number.
bool readByteCount(const std::string& boardPath, uint64_t& value) {
    std::string text;
    if (!NRV::System::readFile(NRV::Paths::map(boardPath), text)) return false;
    text = NRV::Text::trim(text);
    // The digit check rejects a leading sign, which strtoull would otherwise accept and negate.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    // errno is cleared so that an out-of-range value shows up as ERANGE; the *end test rejects
    // trailing text such as "123k".
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = parsed;
    return true;
}

// The listed directory as a board path: the listing runs inside the root
// folder, so its prefix is taken off again.
std::string boardPathOf(const std::string& listed) {
    const std::string root = NRV::Paths::root();
    // Without this step the root would be added twice when the path is mapped again for reading.
    if (!root.empty() && listed.compare(0, root.size(), root) == 0) return listed.substr(root.size());
    return listed;
}

}  // namespace

MemoryMonitorResources::MemoryMonitorResources(AlertServer& server) : server_(server) {}

MemoryMonitorResources::~MemoryMonitorResources() {
    for (Group& group : groups_) {
        if (group.eventFd >= 0) ::close(group.eventFd);
        if (group.usageFd >= 0) ::close(group.usageFd);
    }
}

void MemoryMonitorResources::discoverGroups() {
    std::string output;
    const std::string line =
        "ls -d " + NRV::System::shellQuote(NRV::Paths::map(GROUPS_FOLDER)) + "/*/";
    const int status = NRV::System::runShell(line, output);
    if (status < 0) {
        NRV_LOG_DEBUG("Error opening pipe!\n");
        return;
    }
    std::size_t begin = 0;
    while (begin < output.size()) {
        std::size_t end = output.find('\n', begin);
        if (end == std::string::npos) end = output.size();
        const std::string listed = output.substr(begin, end - begin);
        begin = end + 1;
        if (listed.empty()) continue;
        Group group;
        group.group = boardPathOf(listed);
        uint64_t limit = 0;
        if (!readByteCount(group.group + "memory.limit_in_bytes", limit)) {
            NRV_LOG_DEBUG("Can't read memory limit for %s\n", group.group.c_str());
            // An unreadable limit ends discovery: the groups found so far stay, and the remaining
            // lines are not looked at.
            return;
        }
        if (limit >= UNLIMITED) {
            NRV_LOG_DEBUG("No memory limit for %s\n", group.group.c_str());
            continue;
        }
        // Limits below UNLIMITED (under 2^43) keep limit * 95 within 64 bits. Example: a 100 MiB
        // limit of 104857600 bytes gives 99614720.
        group.threshold = limit * 95 / 100;
        groups_.push_back(group);
    }
    if (status != 0) NRV_LOG_DEBUG("Command not found or exited with error status\n");
}

bool MemoryMonitorResources::registerThreshold(Group& group) {
    // The eventfd is non-blocking, so the read in check returns at once when no crossing is
    // pending.
    group.eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (group.eventFd < 0) {
        NRV_LOG_ERROR("Memory Monitor Resource can't create eventfd");
        return false;
    }
    const std::string control = NRV::Paths::map(group.group + "/cgroup.event_control");
    const int controlFd = ::open(control.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // On this failure and the later ones, the descriptors already stored in the group stay open
    // until the destructor closes them.
    if (controlFd < 0) {
        NRV_LOG_ERROR("Memory Monitor Resource can't open cgroup.event_control");
        return false;
    }
    const std::string usage = NRV::Paths::map(group.group + "/memory.usage_in_bytes");
    group.usageFd = ::open(usage.c_str(), O_RDONLY | O_CLOEXEC);
    if (group.usageFd < 0) {
        ::close(controlFd);
        NRV_LOG_ERROR("Memory Monitor Resource can't open memory.usage_in_bytes");
        return false;
    }
    char text[200];
    // The kernel reads "<eventfd> <usage fd> <threshold>" and signals the eventfd when usage
    // crosses the threshold.
    const int length = std::snprintf(text, sizeof text, "%d %d %" PRIu64, group.eventFd, group.usageFd,
                                     group.threshold);
    if (::write(controlFd, text, static_cast<std::size_t>(length)) != length) {
        ::close(controlFd);
        NRV_LOG_INFO("write cgroup.event_control");
        return false;
    }
    if (::close(controlFd) != 0) {
        NRV_LOG_INFO("close cgroup.event_control");
        return false;
    }
    return true;
}

bool MemoryMonitorResources::init() {
    NRV_LOG_DEBUG("Memory Monitor Resources module init");
    discoverGroups();
    for (Group& group : groups_) {
        // The first failure leaves the monitor idle: no tick is armed.
        if (!registerThreshold(group)) return true;
    }
    // The timer is armed even when no group was found; each tick then does nothing.
    server_.addTimer(this, TICK_MS, 0);
    return true;
}

void MemoryMonitorResources::onMessage(const void*) {
    NRV_LOG_ERROR("Memory Monitor Resources onMessage");
}

void MemoryMonitorResources::onAlarm(int32_t) {
    // The timer is re-armed before the checks, so the next tick comes TICK_MS later whatever check
    // does, including when it requests a reboot.
    server_.addTimer(this, TICK_MS, 0);
    for (const Group& group : groups_) check(group);
}

void MemoryMonitorResources::check(const Group& group) {
    uint64_t maxUsage = 0;
    if (readByteCount(group.group + "/memory.max_usage_in_bytes", maxUsage)) {
        // The share is of the threshold, not of the limit: a maximum equal to the threshold logs
        // 100 %.
        const uint64_t percent = group.threshold > 0 ? maxUsage * 100 / group.threshold : 0;
        NRV_LOG_DEBUG("[MEMRSRC] %s:%" PRIu64 " bytes, %" PRIu64 "%%\n", group.group.c_str(), maxUsage, percent);
    } else {
        NRV_LOG_ERROR("Can't read max memory limit for %s\n", group.group.c_str());
    }

    uint64_t crossings = 0;
    // Reading the 8-byte counter resets it, so each batch of crossings is handled once. With
    // nothing pending the read fails and the group is done.
    if (::read(group.eventFd, &crossings, sizeof crossings) != static_cast<ssize_t>(sizeof crossings)) return;

    const ResourcesAlert& settings = AlertConfig::instance().resourcesOveruse;
    std::string message = "Memory. Group: " + group.group;
    if (settings.rebootDevice) message += " Device will be rebooted.";
    NRV_LOG_INFO("Resource Overuse: %s", message.c_str());
    // insert returns false for a group that has already notified, so a later crossing only logs
    // and, when configured, reboots.
    if (settings.enabled && notified_.insert(group.group).second) {
        NotifyMemResources record;
        record.message = message;
        record.memoryGroup = group.group;
        // This is zero when the maximum could not be read above.
        record.maxUsageBytes = maxUsage;
        server_.notify(record);
    }
    if (settings.rebootDevice) {
        NRV_LOG_INFO("Device will be rebooted");
        requestRestart();
    }
}

std::unique_ptr<Monitor> makeMemoryMonitorResources(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MemoryMonitorResources(server));
}
