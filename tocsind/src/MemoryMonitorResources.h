#pragma once
// Watches the memory control groups: the kernel signals an eventfd when a
// group's usage crosses 95 % of its limit, and the next tick turns that into
// a "Resources Overuse" notification (once per group) and, when configured,
// a reboot request (at every crossing).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Monitor.h"

class AlertServer;

class MemoryMonitorResources : public Monitor, public OnAlarm, public OnMessage {
public:
    // Lists the group directories, one per line, each ending in "/".
    static const char* const GROUPS_FOLDER;  // "/sys/fs/cgroup"
    static constexpr int32_t TICK_MS = 5000;
    // Limits at or above this are the kernel's "no limit" (2^31 - 1 pages of
    // 4 KiB on 32-bit kernels; 2^63 - 4096 or all ones on 64-bit ones): such a
    // group can never cross a threshold and is not watched.
    static constexpr uint64_t UNLIMITED = (uint64_t(1) << 43) - 4096;

    struct Group {
        int eventFd = -1;
        int usageFd = -1;        // kept open: the kernel watches through it
        std::string group;       // the directory as listed, ending in "/"
        uint64_t threshold = 0;  // bytes: 95 % of the limit
    };

    explicit MemoryMonitorResources(AlertServer& server);
    ~MemoryMonitorResources() override;
    MemoryMonitorResources(const MemoryMonitorResources&) = delete;
    MemoryMonitorResources& operator=(const MemoryMonitorResources&) = delete;

    bool init() override;
    void onAlarm(int32_t timerId) override;
    void onMessage(const void* record) override;

    const std::vector<Group>& groups() const { return groups_; }

private:
    void discoverGroups();
    bool registerThreshold(Group& group);
    void check(const Group& group);

    AlertServer& server_;
    std::vector<Group> groups_;
    // Groups that have notified in this run; each notifies once.
    std::set<std::string> notified_;
};
