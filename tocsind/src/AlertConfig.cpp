/*
 * Builds the process-wide alert settings from a series of API resources: system identity and
 * capabilities, recipient groups, wifi and cellular state, self-diagnostic switches, the per-event
 * alert list, RADIUS accounting, SNMP traps and notification event groups. load() reads each
 * resource through a ResourceReader in a fixed order and returns false at the first required read
 * that fails; the live reader goes to apiGet, while loadFromAnswers serves canned answers from a
 * map. Small helpers read JSON members leniently, so a missing or mistyped member becomes false, 0
 * or empty instead of an error. findEventGroup searches the event-group catalogue that load
 * rebuilds and falls back to an "Invalid" entry.
 */
#include "AlertConfig.h"

#include <algorithm>
#include <iterator>

#include "ApiClient.h"
#include "nrv/Logger.h"

// Platform value that selects the partner product text in productTextFor.
const char* const AlertConfig::PARTNER_PLATFORM = "TVK";

namespace {

// Missing or mistyped members read as false, 0 or empty, without a report.
bool flag(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return false;
    const Json::Value& value = object[key];
    return value.isBool() ? value.asBool() : false;
}

int32_t number(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return 0;
    const Json::Value& value = object[key];
    // isInt() accepts only values that fit an int, so a member holding 3000000000 reads as 0.
    return value.isInt() ? value.asInt() : 0;
}

uint32_t unsignedNumber(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return 0;
    const Json::Value& value = object[key];
    // isUInt() rejects negatives, so "timeout": -5 reads as 0.
    return value.isUInt() ? value.asUInt() : 0;
}

std::string text(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return std::string();
    const Json::Value& value = object[key];
    return value.isString() ? value.asString() : std::string();
}

// Returns a reference to a static null value for a non-object, so member(member(x, "a"), "b") can
// be chained on any input without indexing a non-object.
const Json::Value& member(const Json::Value& object, const char* key) {
    static const Json::Value none;
    return object.isObject() ? object[key] : none;
}

// Phones first, then addresses, of the first group with that name.
void addRecipients(const Json::Value& groups, const std::string& name, std::vector<Recipient>& recipients) {
    if (!groups.isArray())
        return;
    for (const Json::Value& group : groups) {
        if (text(group, "name") != name)
            continue;
        const Json::Value& phones = member(group, "phones");
        if (phones.isArray())
            for (const Json::Value& phone : phones)
                recipients.push_back({Recipient::PHONE, text(phone, "phone")});
        const Json::Value& emails = member(group, "emails");
        if (emails.isArray())
            for (const Json::Value& email : emails)
                recipients.push_back({Recipient::EMAIL, text(email, "email")});
        return;
    }
}

// Appends the recipients of the named group to whatever the settings already hold; a notifyGroup
// that no group carries adds none.
void readSettings(const Json::Value& element, const Json::Value& groups, AlertSettings& settings) {
    settings.enabled = flag(element, "enabled");
    settings.snmp = flag(element, "snmp");
    settings.email = flag(element, "email");
    settings.sms = flag(element, "sms");
    settings.notifyGroup = text(element, "notifyGroup");
    addRecipients(groups, settings.notifyGroup, settings.recipients);
}

// Fills only the diagnostic switches; readSettings later fills the notification part of the same
// object from the alerts list.
void readViolation(const Json::Value& diagnostic, ViolationAlert& alert) {
    alert.diagnosticEnabled = flag(diagnostic, "enabled");
    alert.disableWans = flag(diagnostic, "disableWans");
    alert.disableUserFirewallRules = flag(diagnostic, "disableUserFirewallRules");
}

// Unknown platforms get an empty text; for QLP the choice between the two texts depends on whether
// productId contains "BRSAP".
std::string productTextFor(const std::string& platform, const std::string& productId) {
    if (platform == "QLP")
        return productId.find("BRSAP") != std::string::npos ? "Norvane Zentra Tessera Brisal AP."
                                                             : "Norvane Zentra Tessera Brisal.";
    if (platform == "GWX")
        return "Norvane Zentra Tessera Vyra.";
    if (platform == AlertConfig::PARTNER_PLATFORM)
        return "TVK-2840.";
    return std::string();
}

// Reads through member(), so a non-object parent also reads as 0.
int64_t signed64(const Json::Value& object, const char* key) {
    const Json::Value& value = member(object, key);
    return value.isInt64() ? value.asInt64() : 0;
}

uint64_t unsigned64(const Json::Value& object, const char* key) {
    const Json::Value& value = member(object, key);
    return value.isUInt64() ? value.asUInt64() : 0;
}

}  // namespace

AlertConfig::AlertConfig() {
    // The catalogue starts with the Invalid entry, so findEventGroup has an entry to fall back on
    // before any load.
    eventGroups.push_back({"Invalid", NotificationEventGroup::INVALID, AlertSettings()});
}

AlertConfig& AlertConfig::instance() {
    // Function-local static: built on the first call and shared by every caller after it.
    static AlertConfig config;
    return config;
}

void AlertConfig::resetForTest() {
    // Assigning a freshly built object returns every member to its constructor value, including
    // the one-entry catalogue.
    instance() = AlertConfig();
}

const NotificationEventGroup& AlertConfig::findEventGroup(int32_t id) const {
    // The first entry with a matching id wins; otherwise the last INVALID entry seen is returned.
    // Since load can append a second "Invalid" entry from the events list, with [Invalid default,
    // Invalid loaded] id 99 returns the loaded entry while INVALID itself returns the default
    // first one.
    const NotificationEventGroup* invalid = nullptr;
    for (const NotificationEventGroup& group : eventGroups) {
        if (group.id == id)
            return group;
        if (group.id == NotificationEventGroup::INVALID)
            invalid = &group;
    }
    // The catalogue always starts with "Invalid"; the fallback is only for
    // an object nobody loaded.
    static const NotificationEventGroup none{"Invalid", NotificationEventGroup::INVALID, AlertSettings()};
    return invalid ? *invalid : none;
}

bool AlertConfig::load() {
    // The live reader passes each resource path to apiGet, and apiGet's result decides whether the
    // read counts as successful.
    return load([](const std::string& resource, Json::Value& result) { return apiGet(resource, &result); });
}

bool AlertConfig::loadFromAnswers(const std::map<std::string, Json::Value>& answers) {
    return load([&answers](const std::string& resource, Json::Value& result) {
        // A resource missing from the map counts as a failed read, so leaving out a required path
        // makes load return false, while leaving out "/snmp" only skips the traps.
        auto found = answers.find(resource);
        if (found == answers.end())
            return false;
        result = found->second;
        return true;
    });
}

bool AlertConfig::load(const ResourceReader& read) {
    // Required reads go through get, which logs its failure text; /snmp is read directly and may
    // fail without a log.
    auto get = [&read](const char* resource, const char* failureText, Json::Value& result) {
        if (read(resource, result))
            return true;
        NRV_LOG_ERROR("%s", failureText);
        return false;
    };

    Json::Value system;
    // Every required read that fails returns false at once, and members already set before it keep
    // their new values.
    if (!get("/system", "get system info failed", system))
        return false;
    productId = text(system, "productId");
    deviceId = text(system, "deviceId");
    firmware = text(system, "firmware");
    platform = text(system, "platform");
    // productText depends on both platform and productId, so it is derived only after both have
    // been read.
    productText = productTextFor(platform, productId);
    const Json::Value& capabilities = member(system, "capabilities");
    const bool hasWifi = flag(capabilities, "wifi");
    const bool hasCell = flag(capabilities, "cell");

    Json::Value notifyGroups;
    if (!get("/alert/groups", "get alert groups failed", notifyGroups))
        return false;

    Json::Value wifi;
    // Wifi and cellular resources are read only when the system reports that capability; otherwise
    // their Json stays null and every flag read from it is false.
    if (hasWifi && !get("/wifi", "get wifi info failed", wifi))
        return false;
    const Json::Value& wifiClient = member(wifi, "client");
    // For example, an enabled client in mode "LAN" gives wifiClientOn true but wifiWan false.
    const bool wifiWan = hasWifi && flag(wifiClient, "enabled") && text(wifiClient, "mode") == "WAN";
    const bool wifiClientOn = hasWifi && flag(wifiClient, "enabled");

    Json::Value ppp;
    if (hasCell && !get("/ppp", "get cellular info failed", ppp))
        return false;
    const bool cellOn = hasCell && flag(ppp, "enabled");

    Json::Value diagnostic;
    if (!get("/selfDiagnostic", "get self-diagnostic info failed", diagnostic))
        return false;
    // The diagnostic switches are read before the alerts list; readSettings later sets the other
    // members of these same objects.
    readViolation(member(diagnostic, "securityViolation"), securityViolation);
    readViolation(member(diagnostic, "flashMemoryViolation"), flashMemoryViolation);
    const Json::Value& overuse = member(diagnostic, "resourceOveruse");
    resourcesOveruse.diagnosticEnabled = flag(overuse, "enabled");
    resourcesOveruse.rebootDevice = flag(overuse, "rebootDevice");

    Json::Value alerts;
    if (!get("/alert/alerts", "get alert conf failed", alerts))
        return false;
    // A non-array answer leaves every event's settings as they were; elements are matched on the
    // exact event text, and unknown texts are logged and skipped.
    if (alerts.isArray()) {
        for (const Json::Value& element : alerts) {
            const std::string event = text(element, "event");
            if (event == "Device Reboot") {
                readSettings(element, notifyGroups, deviceReboot);
            } else if (event == "Signal Strength") {
                readSettings(element, notifyGroups, signalStrength);
                signalStrength.interval = number(element, "interval");
                signalStrength.minWaitTimeAfterAlarm = number(element, "minWaitTimeAfterAlarm");
                signalStrength.signalStrength = number(element, "signalStrength");
            } else if (event == "Data Usage") {
                readSettings(element, notifyGroups, dataUsage);
                // A missing, mistyped, zero or negative allowance disables the alert and zeroes
                // the byte figures.
                if (signed64(element, "dataAllowedPerMonth") <= 0) {
                    dataUsage.enabled = false;
                    dataUsage.thresholdBytes = 0;
                    dataUsage.allowanceBytes = 0;
                    dataUsage.alertOnPercent = 0;
                } else {
                    // Shifting left by 20 multiplies by 1048576: an allowance of 100 with alertOn
                    // 80 gives 104857600 bytes and a threshold of 104857600 × 80 / 100 = 83886080.
                    dataUsage.allowanceBytes = unsigned64(element, "dataAllowedPerMonth") << 20;
                    dataUsage.alertOnPercent = unsignedNumber(element, "alertOn");
                    dataUsage.thresholdBytes = dataUsage.allowanceBytes * dataUsage.alertOnPercent / 100;
                }
                // Any plan type other than the exact text "Monthly", including none at all, sets
                // notMonthly.
                dataUsage.notMonthly = text(element, "dataPlanType") != "Monthly";
                dataUsage.dataPlanStartDate = number(element, "dataPlanStartDate");
                dataUsage.interval = number(element, "interval");
                dataUsage.intervalStartDate = text(element, "intervalStartDate");
            } else if (event == "Ethernet Failure") {
                readSettings(element, notifyGroups, ethernetFailure);
                ethernetFailure.interval = number(element, "interval");
                ethernetFailure.minWaitTimeAfterAlarm = number(element, "minWaitTimeAfterAlarm");
            } else if (event == "WifiWan Failure") {
                readSettings(element, notifyGroups, wifiWanFailure);
                // Stays enabled only when the wifi client is on and in WAN mode.
                wifiWanFailure.enabled = wifiWanFailure.enabled && wifiWan;
                wifiWanFailure.interval = number(element, "interval");
                wifiWanFailure.minWaitTimeAfterAlarm = number(element, "minWaitTimeAfterAlarm");
            } else if (event == "Cellular Failure") {
                readSettings(element, notifyGroups, cellularFailure);
                cellularFailure.enabled = cellularFailure.enabled && cellOn;
                cellularFailure.interval = number(element, "interval");
                cellularFailure.minWaitTimeAfterAlarm = number(element, "minWaitTimeAfterAlarm");
            } else if (event == "WAN Failover") {
                readSettings(element, notifyGroups, wanFailover);
                wanFailover.minWaitTimeAfterStart = number(element, "minWaitTimeAfterStart");
                const std::string change = text(element, "failoverEvent");
                // Any other failoverEvent text, or none, maps to ANY_CHANGE.
                wanFailover.failoverEvent = change == "Interface went down" ? WanFailoverAlert::WENT_DOWN
                                            : change == "Interface came up" ? WanFailoverAlert::CAME_UP
                                                                            : WanFailoverAlert::ANY_CHANGE;
            } else if (event == "Ping Failure") {
                readSettings(element, notifyGroups, pingFailure);
                pingFailure.pingInterval = number(element, "pingInterval");
                pingFailure.count = number(element, "count");
                pingFailure.failThreshold = number(element, "failThreshold");
                pingFailure.ipAddress = text(element, "ipAddress");
                pingFailure.netIface = text(element, "netIface");
            } else if (event == "Ethernet Traffic") {
                readSettings(element, notifyGroups, ethernetTraffic);
                // Traffic alerts never send SNMP, whatever the element says.
                ethernetTraffic.snmp = false;
                ethernetTraffic.periodicInterval = number(element, "periodicInterval");
            } else if (event == "Wifi Traffic") {
                readSettings(element, notifyGroups, wifiTraffic);
                wifiTraffic.enabled = wifiTraffic.enabled && wifiClientOn;
                wifiTraffic.snmp = false;
                wifiTraffic.periodicInterval = number(element, "periodicInterval");
            } else if (event == "Cellular Traffic") {
                readSettings(element, notifyGroups, cellularTraffic);
                cellularTraffic.enabled = cellularTraffic.enabled && cellOn;
                cellularTraffic.snmp = false;
                cellularTraffic.periodicInterval = number(element, "periodicInterval");
            } else if (event == "Security Violation") {
                readSettings(element, notifyGroups, securityViolation);
            } else if (event == "Flash Memory Violation") {
                readSettings(element, notifyGroups, flashMemoryViolation);
            } else if (event == "Resources Overuse") {
                readSettings(element, notifyGroups, resourcesOveruse);
            } else {
                NRV_LOG_WARNING("Unsupported alert type");
            }
        }
    }

    Json::Value radiusAnswer;
    if (!get("/radius", "get radius info failed", radiusAnswer))
        return false;
    radius.enabled = flag(radiusAnswer, "acctEnabled");
    radius.secret = text(radiusAnswer, "secret");
    radius.host = text(radiusAnswer, "host");
    // Ports are kept as decimal text, so a missing port becomes "0".
    radius.port = std::to_string(unsignedNumber(radiusAnswer, "acctPort"));
    radius.secondaryHost = text(radiusAnswer, "secondaryHost");
    radius.secondaryPort = std::to_string(unsignedNumber(radiusAnswer, "secondaryAcctPort"));
    radius.timeout = unsignedNumber(radiusAnswer, "timeout");
    radius.retries = unsignedNumber(radiusAnswer, "retries");
    // Built from the /system identity; the partner branch below rebuilds it from the other
    // identity members.
    radius.nasIdentity = productId + " " + deviceId;

    // Traps are optional: no answer leaves them off.
    Json::Value snmpAnswer;
    if (read("/snmp", snmpAnswer)) {
        const Json::Value& traps = member(snmpAnswer, "traps");
        bool anyReceiver = false;
        const Json::Value& receivers = member(traps, "receivers");
        if (receivers.isArray())
            for (const Json::Value& receiver : receivers)
                anyReceiver = anyReceiver || flag(receiver, "enabled");
        // Traps are wanted only when the traps switch is on and at least one receiver is enabled;
        // an empty receiver list gives false.
        snmpTrapsWanted = flag(traps, "enabled") && anyReceiver;
    }

    Json::Value eventNotifyGroups;
    if (!get("/notificationEventGroup/groups", "get notification event groups failed", eventNotifyGroups))
        return false;
    // The catalogue is rebuilt here, after the notify groups are read; if the next read fails, the
    // catalogue holds only the Invalid entry.
    eventGroups.clear();
    eventGroups.push_back({"Invalid", NotificationEventGroup::INVALID, AlertSettings()});

    Json::Value eventsGroups;
    if (!get("/notificationEventGroup/eventsGroups", "get notificationEventGroup conf failed", eventsGroups))
        return false;
    // These are the names the events list may use; any other name is logged and skipped.
    static const struct {
        const char* name;
        int32_t id;
    } KNOWN_GROUPS[] = {
        {"Invalid", NotificationEventGroup::INVALID},
        {"Authentication", NotificationEventGroup::AUTHENTICATION},
        {"Chassis", NotificationEventGroup::CHASSIS},
        {"Configuration", NotificationEventGroup::CONFIGURATION},
        {"Link", NotificationEventGroup::LINK},
        {"Security", NotificationEventGroup::SECURITY},
        {"Wan", NotificationEventGroup::WAN},
    };
    if (eventsGroups.isArray()) {
        for (const Json::Value& element : eventsGroups) {
            const std::string name = text(element, "eventGroup");
            const auto* known = std::find_if(std::begin(KNOWN_GROUPS), std::end(KNOWN_GROUPS),
                                             [&name](const auto& group) { return name == group.name; });
            if (known == std::end(KNOWN_GROUPS)) {
                NRV_LOG_WARNING("Unsupported notificationEventGroup type");
                continue;
            }
            NotificationEventGroup group;
            group.name = name;
            group.id = known->id;
            // Recipients come from the notification event groups read above, not from
            // /alert/groups.
            readSettings(element, eventNotifyGroups, group.settings);
            eventGroups.push_back(group);
        }
    }

    // When isPartnerEdition() holds, identity comes from other /system members, and the ethernet
    // failure timings and failover mode are fixed, overriding what the alerts list gave.
    if (isPartnerEdition()) {
        productId = text(system, "oemString1");
        deviceId = text(system, "oemString2");
        firmware = text(system, "firmwareRelease");
        radius.nasIdentity = productId + " " + deviceId;
        ethernetFailure.minWaitTimeAfterAlarm = 2;
        ethernetFailure.interval = 60;
        wanFailover.minWaitTimeAfterStart = 60;
        wanFailover.failoverEvent = WanFailoverAlert::ANY_CHANGE;
    }
    return true;
}
