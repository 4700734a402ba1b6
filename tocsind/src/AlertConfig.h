#pragma once
// The daemon's one picture of the alert settings, filled once at start-up
// from the management API and read-only afterwards. A configuration change
// reaches the daemon only through a restart.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

struct Recipient {
    static constexpr int32_t EMAIL = 1;
    static constexpr int32_t PHONE = 2;

    int32_t kind = 0;
    std::string address;
};

// What to do when an alert (or an event group) fires, and for whom.
struct AlertSettings {
    bool enabled = false;
    bool snmp = false;
    bool email = false;
    bool sms = false;
    std::string notifyGroup;
    std::vector<Recipient> recipients;
};

// Units are those of the monitor that reads the numbers; they are kept as
// the API gives them.
struct SignalStrengthAlert : AlertSettings {
    int32_t minWaitTimeAfterAlarm = 24;
    int32_t signalStrength = -200;
    int32_t interval = 60000;
};

struct DataUsageAlert : AlertSettings {
    uint64_t thresholdBytes = 0;
    uint64_t allowanceBytes = 0;
    uint32_t alertOnPercent = 0;
    bool notMonthly = false;
    int32_t dataPlanStartDate = 0;
    int32_t interval = 0;
    std::string intervalStartDate;
};

struct LinkFailureAlert : AlertSettings {
    int32_t minWaitTimeAfterAlarm = 24;
    int32_t interval = 60;
};

struct WanFailoverAlert : AlertSettings {
    static constexpr int32_t ANY_CHANGE = 0;
    static constexpr int32_t CAME_UP = 1;
    static constexpr int32_t WENT_DOWN = 2;

    int32_t minWaitTimeAfterStart = 60;
    int32_t failoverEvent = ANY_CHANGE;
};

struct PingFailureAlert : AlertSettings {
    int32_t pingInterval = 60;
    int32_t count = 10;
    int32_t failThreshold = 10;
    std::string ipAddress = "8.8.8.8";
    std::string netIface = "ANY";
};

struct TrafficAlert : AlertSettings {
    int32_t periodicInterval = 24;
};

// Security and flash-memory violations: the alert plus the self-diagnostic
// reaction (`diagnosticEnabled` is what creates the monitor).
struct ViolationAlert : AlertSettings {
    bool diagnosticEnabled = false;
    bool disableWans = false;
    bool disableUserFirewallRules = false;
};

struct ResourcesAlert : AlertSettings {
    bool diagnosticEnabled = false;
    bool rebootDevice = false;
};

struct RadiusAccounting {
    bool enabled = false;
    std::string nasIdentity;
    std::string secret;
    std::string host;
    std::string port;  // decimal text
    std::string secondaryHost;
    std::string secondaryPort;  // decimal text
    uint32_t timeout = 3;
    uint32_t retries = 1;
};

struct NotificationEventGroup {
    static constexpr int32_t INVALID = 0;
    static constexpr int32_t AUTHENTICATION = 1;
    static constexpr int32_t CHASSIS = 2;
    static constexpr int32_t CONFIGURATION = 3;
    static constexpr int32_t LINK = 4;
    static constexpr int32_t SECURITY = 5;
    static constexpr int32_t WAN = 6;

    std::string name;
    int32_t id = INVALID;
    AlertSettings settings;
};

class AlertConfig {
public:
    // Reads one API resource ("/system", ...) into its "result" value; false
    // when the request failed.
    using ResourceReader = std::function<bool(const std::string& resource, Json::Value& result)>;

    static const char* const PARTNER_PLATFORM;  // "TVK"

    static AlertConfig& instance();

    // Fills the object from the management API (apiGet). Logs the failing
    // resource's text and answers false at the first required one that fails.
    bool load();
    // The same from any reader; tests hand fixture answers through it.
    bool load(const ResourceReader& read);
    // Fixture answers keyed by resource ("/system", "/alert/groups", "/wifi",
    // "/ppp", "/selfDiagnostic", "/alert/alerts", "/radius", "/snmp",
    // "/notificationEventGroup/groups", "/notificationEventGroup/eventsGroups");
    // a missing key is a failed request.
    bool loadFromAnswers(const std::map<std::string, Json::Value>& answers);
    // Back to the empty object with its defaults (tests).
    static void resetForTest();

    // The catalogue entry with `id`; when none has it, the last "Invalid" one.
    const NotificationEventGroup& findEventGroup(int32_t id) const;
    bool isPartnerEdition() const { return platform == PARTNER_PLATFORM; }

    std::string productId;
    std::string deviceId;
    std::string firmware;
    std::string platform;
    std::string productText;
    bool snmpTrapsWanted = false;
    int32_t historyLimit = 100;

    AlertSettings deviceReboot;
    SignalStrengthAlert signalStrength;
    DataUsageAlert dataUsage;
    LinkFailureAlert ethernetFailure;
    LinkFailureAlert wifiWanFailure;
    LinkFailureAlert cellularFailure;
    WanFailoverAlert wanFailover;
    PingFailureAlert pingFailure;
    TrafficAlert ethernetTraffic;
    TrafficAlert wifiTraffic;
    TrafficAlert cellularTraffic;
    ViolationAlert securityViolation;
    ViolationAlert flashMemoryViolation;
    ResourcesAlert resourcesOveruse;

    RadiusAccounting radius;
    std::vector<NotificationEventGroup> eventGroups;

private:
    AlertConfig();
};
