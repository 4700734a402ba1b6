// AlertServer's dispatcher: from a notification record to its trap request,
// SMS, e-mail and history line, plus the partner edition's alarm LED and
// events-socket line and the RADIUS accounting hand-off of events.
#include "AlertDispatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <locale.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "AlertHistory.h"
#include "AlertServer.h"
#include "AlertTexts.h"
#include "RadiusAcc.h"
#include "TrapRequest.h"

namespace {

const char* const EVENTS_SOCKET_PATH = "/var/run/events.sock";
// Longest events-socket line; a longer one is cut.
const size_t MAX_EVENT_LINE = 1023;

// History outcome texts. Each channel column starts as DISABLED and becomes SUCCESS or FAILURE
// only when the alert turns that channel on.
const char* const SUCCESS = "Success";
const char* const FAILURE = "Failure";
const char* const DISABLED = "Disabled";

// The alert, name and trap (0: none) of a fixed notification type; null
// settings for a type without an alert. User and system events are resolved
// from their descriptor instead.
const AlertSettings* settingsFor(const AlertConfig& config, int32_t type, const char** eventName,
                                 int32_t* trapNumber) {
    // Unknown types fall to the default case and leave all three results null or 0. This includes
    // user and system events. The out-pointers may be null when the caller wants only some of the
    // results.
    const AlertSettings* settings = nullptr;
    const char* name = nullptr;
    int32_t trap = 0;
    switch (type) {
    case Notify::DEVICE_BOOT: settings = &config.deviceReboot, name = "Device Reboots", trap = 2; break;
    case Notify::DATA_USAGE: settings = &config.dataUsage, name = "High Data Usage", trap = 3; break;
    case Notify::SIGNAL_STRENGTH: settings = &config.signalStrength, name = "Low Signal Strength", trap = 4; break;
    case Notify::ETHERNET_FAILURE:
        settings = &config.ethernetFailure, name = "Ethernet Interface Failure", trap = 5;
        break;
    case Notify::WIFI_WAN_FAILURE: settings = &config.wifiWanFailure, name = "Wi-Fi Interface Failure", trap = 6; break;
    case Notify::CELLULAR_FAILURE:
        settings = &config.cellularFailure, name = "Cellular Interface Failure", trap = 7;
        break;
    case Notify::PING_FAILURE: settings = &config.pingFailure, name = "Ping Failure", trap = 8; break;
    case Notify::WAN_FAILOVER: settings = &config.wanFailover, name = "WAN Interface Failover", trap = 9; break;
    // Traffic reports are statistics, never traps.
    case Notify::ETHERNET_TRAFFIC: settings = &config.ethernetTraffic, name = "Ethernet Data Traffic"; break;
    case Notify::WIFI_TRAFFIC: settings = &config.wifiTraffic, name = "Wi-Fi Data Traffic"; break;
    case Notify::CELLULAR_TRAFFIC: settings = &config.cellularTraffic, name = "Cellular Data Traffic"; break;
    case Notify::SECURITY_VIOLATION: settings = &config.securityViolation, name = "Security Violation", trap = 10; break;
    case Notify::MEM_RESOURCES:
    // Memory and CPU overuse share one alert, one name and trap 11, so their history lines and
    // traps look alike.
    case Notify::CPU_RESOURCES: settings = &config.resourcesOveruse, name = "Resources Overuse", trap = 11; break;
    case Notify::FMC_VIOLATION: settings = &config.flashMemoryViolation, name = "Flash Memory Violation", trap = 12; break;
    default: break;
    }
    if (eventName != nullptr) *eventName = name;
    if (trapNumber != nullptr) *trapNumber = trap;
    return settings;
}

bool isSecurityEventType(int32_t type) { return type == Notify::USER_EVENT || type == Notify::SYSTEM_EVENT; }

// The event questions of a user or system event record; null for any other.
const NotifySecurityEvent* asSecurityEvent(const Notify& record) {
    // The type is checked before the cast, so a record of any other type never counts as an event.
    // A record with a matching type but a different dynamic class also yields null.
    if (!isSecurityEventType(record.type)) return nullptr;
    return dynamic_cast<const NotifySecurityEvent*>(&record);
}

const NotifySecurityEvent* asDescribedEvent(const Notify& record) {
    const NotifySecurityEvent* event = asSecurityEvent(record);
    // Only events answering isDescribed() get a group, a name, a trap or an LED level. An
    // undescribed event passes none of these checks.
    return event != nullptr && event->isDescribed() ? event : nullptr;
}

const char* outcome(bool success) { return success ? SUCCESS : FAILURE; }

// "%h %e %T" in the C locale, whatever the process locale says.
std::string syslogTimeText(time_t seconds) {
    struct tm local {};
    char text[32] = "";
    // Any failure yields an empty time text instead of a partial one, and the events line is still
    // written with it.
    if (localtime_r(&seconds, &local) == nullptr) return std::string();
    // A fresh C locale is made on each call so month names stay the C ones whatever the process
    // locale is. It is freed right after formatting.
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0)) return std::string();
    strftime_l(text, sizeof(text), "%h %e %T", &local, cLocale);
    freelocale(cLocale);
    return text;
}

}  // namespace

std::string eventCategoryName(int32_t category) {
    static const char* const NAMES[] = {
        "Diagnostics", "UserConfig", "Login", "RADIUS", "RADIUSConfig", "AccessConfig", "Commissioning",
        "Config", "GlobalConfig", "DateTimeConfig", "NTPServerConfig", "PushbuttonReset", "Power", "Syslog",
        "SyslogConfig", "SNMPConfig", "NotificationConfig", "X509", "X509Config", "Network", "NetworkConfig",
        "Cellular", "CellularConfig", "SIM", "VPN", "VPNConfig", "Firewall", "FirewallConfig", "SerialConfig",
        "Firmware", "ImportExport", "LinkUpDown", "SMSConfig", "SMTPConfig"};
    const int32_t count = static_cast<int32_t>(sizeof(NAMES) / sizeof(NAMES[0]));
    // Categories are 1-based: 1 gives "Diagnostics" and 34 gives "SMTPConfig". Zero, negatives and
    // 35 or above give the empty tag.
    if (category < 1 || category > count) return std::string();
    return NAMES[category - 1];
}

bool AlertServer::notify(const Notify& record) {
    const AlertConfig& config = AlertConfig::instance();
    // The LED and the events-socket line run before the type check and the enabled check. They
    // therefore happen even for alerts that are switched off.
    if (config.isPartnerEdition()) {
        setAlarmLed(record);
        forwardEvent(record);
    }
    if (NRV::Logger::isPrintable(NRV::Logger::INFO_LEVEL)) NRV_LOG_INFO("notify %s", eventName(record).c_str());

    // Type 0 is refused here, after the partner hand-offs above have already run for it.
    if (record.type == 0) return false;
    const AlertSettings* settings = nullptr;
    std::string eventGroup;
    if (isSecurityEventType(record.type)) {
        const NotifySecurityEvent* event = asDescribedEvent(record);
        // RADIUS accounting gets every user or system event, described or not, whatever its alert
        // settings say.
        if (config.radius.enabled) forwardToRadius(record);
        if (event != nullptr) {
            // The group's settings decide for the event. An unknown group id resolves to the last
            // Invalid catalogue entry, whose settings then apply.
            const NotificationEventGroup& group = config.findEventGroup(event->eventGroupId());
            settings = &group.settings;
            eventGroup = group.name;
        }
    } else {
        settings = settingsFor(config, record.type, nullptr, nullptr);
    }
    // Null means an unknown fixed type or an undescribed security event. The record is logged,
    // answered false and gets no history line.
    if (settings == nullptr) {
        NRV_LOG_WARNING("notify: unsupported message");
        return false;
    }
    // A disabled alert counts as handled: the answer is true, but no message is sent and no
    // history line is written.
    if (!settings->enabled) return true;

    Json::Value entry(Json::objectValue);
    entry["datetime"] = localTimeText(currentWallTime());
    entry["eventGroup"] = eventGroup;
    entry["notifyGroup"] = settings->notifyGroup;
    entry["snmp"] = DISABLED;
    entry["sms"] = DISABLED;
    entry["email"] = DISABLED;
    entry["message"] = eventName(record);
    // Without an enabled trap receiver nobody would see the trap: no request.
    if (settings->snmp) entry["snmp"] = outcome(config.snmpTrapsWanted && sendTrap(record));
    // Each channel runs only when the alert asks for it, and its boolean result becomes the
    // Success or Failure text. The sends are attempted in the order trap, SMS, e-mail.
    if (settings->sms) entry["sms"] = outcome(sendSms(record, settings->recipients));
    if (settings->email) entry["email"] = outcome(sendEmail(record, settings->recipients));
    // The line is written whatever the channels' outcomes were, so failed sends are recorded too.
    AlertHistory::instance().append(entry);
    return true;
}

std::string AlertServer::eventName(const Notify& record) const {
    if (isSecurityEventType(record.type)) {
        const NotifySecurityEvent* event = asDescribedEvent(record);
        return event != nullptr ? event->eventName() : "unknown msg";
    }
    const char* name = nullptr;
    settingsFor(AlertConfig::instance(), record.type, &name, nullptr);
    return name != nullptr ? name : "unknown msg";
}

bool AlertServer::sendTrap(const Notify& record) {
    int32_t trap = 0;
    if (isSecurityEventType(record.type)) {
        const NotifySecurityEvent* event = asDescribedEvent(record);
        if (event != nullptr) trap = event->descriptor().trapNumber;
    } else {
        settingsFor(AlertConfig::instance(), record.type, nullptr, &trap);
    }
    // Trap 0 means there is no trap, as for the traffic types and undescribed events, and the
    // answer is true. A traffic alert with SNMP on is therefore recorded as Success without any
    // request.
    if (trap == 0) return true;
    NRV_LOG_DEBUG("sending message [%d] to snmp", trap);
    if (sendTrapRequest(trap) != 0) {
        // errno is saved at once, before the logging call can overwrite it.
        const int error = errno;
        NRV_LOG_DEBUG("Error sending a message to snmp (errno %d)", error);
        return false;
    }
    return true;
}

bool AlertServer::setAlarmLed(const Notify& record) {
    if (!isSecurityEventType(record.type)) return false;
    const NotifySecurityEvent* event = asDescribedEvent(record);
    // Undescribed events still count as handled. Only ledLevel 1 and 2 run the LED tool; any other
    // level leaves the LED as it is.
    if (event == nullptr) return true;
    // The LED tool runs in the background; its result is not waited for.
    switch (event->descriptor().ledLevel) {
    case 1: NRV::System::runShell("gwxe-leds alarm-minor 2>/dev/null &"); break;
    case 2: NRV::System::runShell("gwxe-leds alarm-on 2>/dev/null &"); break;
    default: break;
    }
    return true;
}

bool AlertServer::forwardEvent(const Notify& record) {
    // A socket that failed to open or to connect holds -1, so every record ends here with false.
    if (eventsSocket_ < 0) return false;
    const NotifySecurityEvent* event = asSecurityEvent(record);
    if (event == nullptr) return false;
    // Unlike on the alert path, undescribed events reach this point. The event's own hasSyslogLine
    // answer decides whether a line is due, and an empty text writes nothing.
    if (!event->hasSyslogLine()) return true;
    const EventDescriptor descriptor = event->descriptor();
    const std::string text = event->eventText();
    if (!text.empty()) {
        // The tag is the category name, which is empty for an unknown category.
        writeEventLine(descriptor.facility, descriptor.severity, eventCategoryName(descriptor.category), text);
        NRV_LOG_DEBUG("%s", NRV::Text::forLog(text).c_str());
    }
    return true;
}

void AlertServer::writeEventLine(int32_t severity, int32_t facility, const std::string& tag, const std::string& text) {
    if (text.empty() || eventsSocket_ < 0) return;
    // The priority is the plain sum of the two descriptor values, so the order in which they are
    // passed does not change it.
    const unsigned priority = static_cast<unsigned>(severity + facility);
    char line[MAX_EVENT_LINE + 1];
    // snprintf cuts the line to fit the buffer but returns the untruncated length. A
    // 1500-character line thus reports 1500 and is clamped to 1023 bytes below.
    const int length = snprintf(line, sizeof(line), "<%u>%s %s: %s", priority,
                                syslogTimeText(currentWallTime()).c_str(), tag.c_str(), text.c_str());
    if (length < 0) return;
    const size_t size = static_cast<size_t>(length) < MAX_EVENT_LINE ? static_cast<size_t>(length) : MAX_EVENT_LINE;
    // A refused datagram is dropped after a debug log, and nothing retries it.
    if (send(eventsSocket_, line, size, MSG_NOSIGNAL) < 0) {
        const int error = errno;
        NRV_LOG_DEBUG("events socket: %s", strerror(error));
    }
}

bool AlertServer::openEventsSocket() {
    if (!AlertConfig::instance().isPartnerEdition()) return true;
    const std::string path = NRV::Paths::map(EVENTS_SOCKET_PATH);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating null. A mapped path of sizeof(sun_path) characters
    // or more is therefore refused before any socket exists.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    eventsSocket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (eventsSocket_ < 0) return false;
    // The reader lies outside the system and must be there before us.
    if (connect(eventsSocket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(eventsSocket_);
        // Reset to -1 so that forwardEvent and writeEventLine treat the socket as absent from now
        // on.
        eventsSocket_ = -1;
        return false;
    }
    return true;
}

bool AlertServer::forwardToRadius(const Notify& record) {
    const NotifySecurityEvent* event = asSecurityEvent(record);
    if (event == nullptr) return false;
    // Events without an accounting record count as handled. Only a non-empty event text is queued
    // to RadiusAcc.
    if (!event->hasAccountingRecord()) return true;
    const std::string text = event->eventText();
    if (!text.empty()) RadiusAcc::instance().push(text);
    return true;
}
