/*
 * Builds the SMS text and the e-mail subject and body for each notification type, using only the
 * facts and the local time zone. Each composer switches on the type to choose a type-specific part
 * and then adds the device identity. The SMS puts smsIdentity before the tail. The e-mail puts the
 * product text, or the partner serial-number line, before the body and an edition prefix before
 * the subject. Types 1 to 3 and 5 to 16 have fixed texts, and 17 and 18 quote the event name. Any
 * other type returns false and leaves the outputs untouched.
 */
#include "AlertTexts.h"

#include <string>

namespace {

std::string number(long long value) { return std::to_string(value); }
std::string unsignedNumber(unsigned long long value) { return std::to_string(value); }

// The traffic types name their interface family; index by type - 10.
const char* const TRAFFIC_SMS_TITLES[] = {"Ethernet Traffic, ", "WiFi Traffic, ", "Cellular Traffic, "};
// Same order as the SMS titles; only the 10 to 12 cases index these arrays, so type - 10 stays
// within 0 to 2.
const char* const TRAFFIC_MAIL_TITLES[] = {"Ethernet Data Traffic Stats", "Wi-Fi Data Traffic Stats",
                                           "Cellular Data Traffic Stats"};

// Failover texts name both ends unless neither is a known WAN.
bool failoverHasEnds(const std::string& previous, const std::string& current) {
    // Both names have already gone through interfaceDisplayName, so any unknown interface reads
    // None. The text says the transport is down only when both sides are None; ppp0 to an unknown
    // name still reads Cellular to None.
    return previous != "None" || current != "None";
}

// Part of dated, and appended directly by the traffic and transport-down bodies, which build their
// own date handling.
std::string mailIdentityLines(const AlertTextFacts& facts) {
    return "\nProduct ID: " + facts.productId + "\nDevice ID: " + facts.deviceId;
}

}  // namespace

// Returns an empty string when the time cannot be converted. The 64-byte buffer easily holds
// year-month-day hours:minutes.
std::string localTimeText(time_t seconds) {
    struct tm local {};
    char text[64] = "";
    if (localtime_r(&seconds, &local) == nullptr) return std::string();
    strftime(text, sizeof(text), "%F %R", &local);
    return text;
}

// Only the first three characters are compared, so eth0, eth1 and eth10 all read Ethernet; a
// shorter or empty name falls through to None.
std::string interfaceDisplayName(const std::string& interface, bool forMail) {
    if (interface == "ppp0") return "Cellular";
    if (interface == "wlan0") return forMail ? "Wi-Fi" : "WiFi";
    if (interface.compare(0, 3, "eth") == 0) return "Ethernet";
    return "None";
}

// Shifting by 20 divides by 1,048,576 and truncates, so 5,767,168 bytes (5.5 MiB) print as 5.
std::string megabytesText(uint64_t bytes) { return unsignedNumber(bytes >> 20); }

// The partner edition drops the product ID and calls the device ID the serial number.
std::string smsIdentity(const AlertTextFacts& facts) {
    if (facts.partner) return facts.productText + " Serial Number: " + facts.deviceId;
    return facts.productText + " Product ID: " + facts.productId + ", Device ID: " + facts.deviceId;
}

bool composeSmsText(const AlertTextFacts& facts, std::string& text) {
    const std::string& date = facts.date;
    std::string tail;
    switch (facts.type) {
    case 1: tail = "Device rebooted. " + date; break;
    case 2:
        tail = "Data usage limit exceeded. " + megabytesText(facts.usageBytes) + "Mb of " +
               megabytesText(facts.allowanceBytes) + "Mb is used. " + date;
        break;
    case 3:
        tail = "Signal strength is below " + number(facts.signalStrength) + "dBm for more than " +
               number(facts.interval) + "s. " + date;
        break;
    case 5: tail = "Ethernet interface failure detected. " + date; break;
    case 6: tail = "WiFi interface failure detected. " + date; break;
    case 7: tail = "Cellular interface failure detected. " + date; break;
    case 8:
        tail = "Ping Failure. Ping " + facts.ipAddress + ": Transmitted (" + number(facts.count) + ") Received (" +
               number(facts.pingResult) + ") " + date;
        break;
    case 9: {
        const std::string previous = interfaceDisplayName(facts.previousInterface, false);
        const std::string current = interfaceDisplayName(facts.currentInterface, false);
        tail = failoverHasEnds(previous, current)
                   ? "WAN failover. WAN Transport changed from " + previous + " to " + current + ". " + date
                   : "WAN failover. WAN Transport is down. " + date;
        break;
    }
    case 10:
    case 11:
    case 12:
        // The traffic types quote the period bounds instead of the composition date.
        tail = std::string(TRAFFIC_SMS_TITLES[facts.type - 10]) + "bytes: RX/TX " + unsignedNumber(facts.receivedBytes) +
               "/" + unsignedNumber(facts.sentBytes) + ". " + facts.periodStart + " - " + facts.periodEnd;
        break;
    case 13: tail = "Security Violation. " + date; break;
    case 14: tail = "Memory Overuse. " + date; break;
    case 15: tail = "CPU Overuse. " + date; break;
    case 16: tail = "Flash Memory Violation. " + date; break;
    case 17:
    case 18:
        // Without an SMS text, or with an empty event name, the tail stays empty. The function
        // still returns true, and the text is just the identity followed by ". ".
        if (facts.hasSmsText && !facts.eventName.empty()) tail = facts.eventName + ": " + date;
        break;
    default: return false;
    }
    text = smsIdentity(facts) + ". " + tail;
    return true;
}

// Unlike the SMS, the date appears twice: in the subject's title and again in the body's Date
// line.
bool composeEmailText(const AlertTextFacts& facts, std::string& subject, std::string& body) {
    const std::string& date = facts.date;
    // Each edition uses its own subject prefix. head is the product text alone for the standard
    // edition and gains the serial-number sentence for the partner edition.
    const std::string prefix = facts.partner ? "TVK-2840 Notification. " : "Norvane Notification - ";
    const std::string head =
        facts.partner ? facts.productText + " Serial Number: " + facts.deviceId + ". " : facts.productText;
    // The shared ending of most bodies: a Date line followed by the Product ID and Device ID
    // lines.
    const std::string dated = "\nDate: " + date + mailIdentityLines(facts);

    std::string title;
    std::string text;
    switch (facts.type) {
    case 1:
        title = "Device Rebooted (" + date + ")";
        text = " Device rebooted." + dated;
        break;
    case 2:
        title = "Data Usage Limit Exceeded (" + date + ")";
        // alertOn is quoted as a percentage of the data plan, while the usage figures are
        // truncated megabytes.
        text = " Data usage limit which is set to " + unsignedNumber(facts.alertOn) +
               "% of the data plan exceeded. Current data usage is about " + megabytesText(facts.usageBytes) +
               " Mb of " + megabytesText(facts.allowanceBytes) + " Mb." + dated;
        break;
    case 3:
        title = "Low Signal Strength (" + date + ")";
        text = " Signal strength is below " + number(facts.signalStrength) + " dBm for more than " +
               number(facts.interval) + "s." + dated;
        break;
    case 5:
        title = "Ethernet Interface Failure (" + date + ")";
        text = " Ethernet interface failure detected." + dated;
        break;
    case 6:
        title = "Wi-Fi Interface Failure (" + date + ")";
        text = " Wi-Fi interface failure detected." + dated;
        break;
    case 7:
        title = "Cellular Interface Failure (" + date + ")";
        text = " Cellular interface failure detected." + dated;
        break;
    case 8:
        title = "Ping Failure (" + date + ")";
        text = " Ping failure occurred. Ping " + facts.ipAddress + " results: Transmitted (" + number(facts.count) +
               ") Received (" + number(facts.pingResult) + ")." + dated;
        break;
    case 9: {
        const std::string previous = interfaceDisplayName(facts.previousInterface, true);
        const std::string current = interfaceDisplayName(facts.currentInterface, true);
        title = "WAN Failover (" + date + ")";
        text = failoverHasEnds(previous, current)
                   ? " WAN failover occurred. The WAN transport changed from " + previous + " to " + current +
                         ". Current WAN: " + current + "." + dated
                   : " WAN failover occurred. WAN Transport is down.\nDate:" + date + mailIdentityLines(facts);
        break;
    }
    case 10:
    case 11:
    case 12: {
        const std::string family = TRAFFIC_MAIL_TITLES[facts.type - 10];
        const std::string period = facts.periodStart + " - " + facts.periodEnd;
        title = family + " (" + period + ")";
        text = "\n" + family + ":\nRx (bytes): " + unsignedNumber(facts.receivedBytes) +
               "\nTx (bytes): " + unsignedNumber(facts.sentBytes) + "\nInterval: " + period + mailIdentityLines(facts);
        break;
    }
    case 13:
        title = "Security Violation (" + date + ")";
        text = " Security Violation. " + facts.message + dated;
        break;
    case 14:
        title = "Memory Overuse (" + date + ")";
        text = " Resource Overuse - " + facts.message + dated;
        break;
    case 15:
        title = "CPU Overuse (" + date + ")";
        // The process table header is fixed text, and facts.processList is inserted as given
        // beneath it.
        text = " Resource Overuse - " + facts.message +
               "  PID USER      PR  NI    VIRT    RES    SHR S %CPU %MEM     TIME+ COMMAND\n" + facts.processList + dated;
        break;
    case 16:
        title = "Flash Memory Violation (" + date + ")";
        text = " Resource Overuse - " + facts.message + dated;
        break;
    case 17:
    case 18:
        // As with the SMS, a missing text or an empty name leaves the subject as the prefix alone
        // and the body as head alone, and still returns true.
        if (facts.hasMailText && !facts.eventName.empty()) {
            title = facts.eventGroupName + " event: " + date;
            text = facts.eventName + ": " + date;
        }
        break;
    default: return false;
    }
    // Reached only for handled types, so the false returns above never touch subject or body.
    subject = prefix + title;
    body = head + text;
    return true;
}
