#pragma once
// Notification records: what a monitor hands to AlertServer::notify. A
// monitor builds one as a local object; notify only reads it during the call.
#include <cstdint>
#include <string>

#include "nrv/SecurityEvent.h"

class Notify {
public:
    static constexpr int32_t DEVICE_BOOT = 1;
    static constexpr int32_t DATA_USAGE = 2;
    static constexpr int32_t SIGNAL_STRENGTH = 3;
    static constexpr int32_t ETHERNET_FAILURE = 5;
    static constexpr int32_t WIFI_WAN_FAILURE = 6;
    static constexpr int32_t CELLULAR_FAILURE = 7;
    static constexpr int32_t PING_FAILURE = 8;
    static constexpr int32_t WAN_FAILOVER = 9;
    static constexpr int32_t ETHERNET_TRAFFIC = 10;
    static constexpr int32_t WIFI_TRAFFIC = 11;
    static constexpr int32_t CELLULAR_TRAFFIC = 12;
    static constexpr int32_t SECURITY_VIOLATION = 13;
    static constexpr int32_t MEM_RESOURCES = 14;
    static constexpr int32_t CPU_RESOURCES = 15;
    static constexpr int32_t FMC_VIOLATION = 16;
    static constexpr int32_t USER_EVENT = 17;
    static constexpr int32_t SYSTEM_EVENT = 18;

    explicit Notify(int32_t type) : type(type) {}
    virtual ~Notify() = default;

    const int32_t type;
};

struct NotifyDeviceBoot : Notify {
    NotifyDeviceBoot() : Notify(DEVICE_BOOT) {}
};

struct NotifyDataUsage : Notify {
    NotifyDataUsage() : Notify(DATA_USAGE) {}
    uint64_t usageBytes = 0;
    uint64_t thresholdBytes = 0;
    uint64_t allowanceBytes = 0;
    uint32_t alertOnPercent = 0;
};

struct NotifySignalStrength : Notify {
    NotifySignalStrength() : Notify(SIGNAL_STRENGTH) {}
};

struct NotifyEthernetFailure : Notify {
    NotifyEthernetFailure() : Notify(ETHERNET_FAILURE) {}
};

struct NotifyWifiWanFailure : Notify {
    NotifyWifiWanFailure() : Notify(WIFI_WAN_FAILURE) {}
};

struct NotifyCellularFailure : Notify {
    NotifyCellularFailure() : Notify(CELLULAR_FAILURE) {}
};

struct NotifyPingFailure : Notify {
    NotifyPingFailure() : Notify(PING_FAILURE) {}
    int32_t pingResult = 0;  // the number the ping script wrote
};

struct NotifyWanFailover : Notify {
    NotifyWanFailover() : Notify(WAN_FAILOVER) {}
    std::string previousInterface;
    std::string currentInterface;
};

struct NotifyEthernetTraffic : Notify {
    NotifyEthernetTraffic() : Notify(ETHERNET_TRAFFIC) {}
    int32_t periodStart = 0;  // seconds since the epoch
    int32_t periodEnd = 0;
    // eth0, eth1, eth2
    uint64_t receivedBytes[3] = {0, 0, 0};
    uint64_t sentBytes[3] = {0, 0, 0};
};

struct NotifyWifiTraffic : Notify {
    NotifyWifiTraffic() : Notify(WIFI_TRAFFIC) {}
    int32_t periodStart = 0;
    int32_t periodEnd = 0;
    uint64_t receivedBytes = 0;  // wlan0
    uint64_t sentBytes = 0;
};

struct NotifyCellularTraffic : Notify {
    NotifyCellularTraffic() : Notify(CELLULAR_TRAFFIC) {}
    int32_t periodStart = 0;
    int32_t periodEnd = 0;
    uint64_t receivedBytes = 0;  // ppp0
    uint64_t sentBytes = 0;
};

struct NotifySecurityViolation : Notify {
    NotifySecurityViolation() : Notify(SECURITY_VIOLATION) {}
    std::string message;
};

struct NotifyMemResources : Notify {
    NotifyMemResources() : Notify(MEM_RESOURCES) {}
    std::string message;
    std::string memoryGroup;  // the group's directory
    uint64_t maxUsageBytes = 0;
};

struct NotifyCpuResources : Notify {
    NotifyCpuResources() : Notify(CPU_RESOURCES) {}
    std::string message;
    std::string processList;  // the listing lines of the same tick
};

struct NotifyFmcViolation : Notify {
    NotifyFmcViolation() : Notify(FMC_VIOLATION) {}
    std::string reason;
};

// The five numbers that describe how an event is reported.
struct EventDescriptor {
    int32_t severity = 7;  // priority = severity + facility
    int32_t facility = 8;
    int32_t category = 0;  // events-socket tag (eventCategoryName)
    int32_t ledLevel = 0;  // 1 alarm-minor, 2 alarm-on
    int32_t trapNumber = 0;  // 0: no trap request
};

// A user or system event: a copy of the 392-byte record and the questions
// the dispatcher asks about it. No event code is described in this build,
// so every question answers "not described"; the questions are virtual so
// that a described event can be supplied (tests reach the LED, the
// events-socket line and the accounting hand-off that way).
class NotifySecurityEvent : public Notify {
public:
    NotifySecurityEvent(int32_t type, const void* record);

    const NRV::SecurityEvent& record() const { return record_; }

    virtual bool isDescribed() const { return false; }
    virtual EventDescriptor descriptor() const { return EventDescriptor(); }
    virtual int32_t eventGroupId() const { return 0; }
    virtual std::string eventName() const { return std::string(); }
    virtual std::string eventText() const { return std::string(); }
    virtual bool hasSyslogLine() const { return false; }
    virtual bool hasAccountingRecord() const { return false; }
    virtual bool hasSmsText() const { return false; }
    virtual bool hasMailText() const { return false; }

private:
    NRV::SecurityEvent record_;
};

class NotifyUserEvent : public NotifySecurityEvent {
public:
    explicit NotifyUserEvent(const void* record) : NotifySecurityEvent(USER_EVENT, record) {}
};

class NotifySystemEvent : public NotifySecurityEvent {
public:
    explicit NotifySystemEvent(const void* record) : NotifySecurityEvent(SYSTEM_EVENT, record) {}
    // A system event raised by the daemon itself: kind 18, `code`, rest zero.
    static NRV::SecurityEvent makeRecord(int32_t code);
};
