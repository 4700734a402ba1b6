#pragma once
// The SMS and e-mail texts of every notification type. Pure composition: the
// caller gathers the facts (identity, alert settings, the record's payload,
// formatted dates) into AlertTextFacts, so the texts can be checked without a
// server, a clock or the API.
#include <cstdint>
#include <ctime>
#include <string>

struct AlertTextFacts {
    int type = 0;
    // The time of composition, "%F %R" local time.
    std::string date;

    // Device identity.
    bool partner = false;  // the partner edition names the serial number
    std::string productText;
    std::string productId;
    std::string deviceId;

    // Alert settings the texts quote.
    int signalStrength = 0;
    int interval = 0;
    uint32_t alertOn = 0;
    std::string ipAddress;
    int count = 0;

    // Record payload.
    uint64_t usageBytes = 0;
    uint64_t allowanceBytes = 0;
    int32_t pingResult = 0;
    std::string previousInterface;
    std::string currentInterface;
    std::string periodStart;  // formatted like `date`
    std::string periodEnd;
    uint64_t receivedBytes = 0;
    uint64_t sentBytes = 0;
    // Security message, memory report, CPU message or flash reason.
    std::string message;
    std::string processList;

    // User and system events: whether the event has a text for the medium,
    // its name and the name of its event group.
    bool hasSmsText = false;
    bool hasMailText = false;
    std::string eventName;
    std::string eventGroupName;
};

// Local time as the alert texts and the history print it: "%F %R".
std::string localTimeText(time_t seconds);

// How an interface is named to people: "ppp0" Cellular, "wlan0" WiFi (SMS) or
// Wi-Fi (e-mail), "eth…" Ethernet, anything else None.
std::string interfaceDisplayName(const std::string& interface, bool forMail);

// Whole megabytes of a byte count (truncated).
std::string megabytesText(uint64_t bytes);

// product text + " Product ID: …, Device ID: …" (partner: " Serial Number: …").
std::string smsIdentity(const AlertTextFacts& facts);

// The SMS text; false for a type that has no text.
bool composeSmsText(const AlertTextFacts& facts, std::string& text);

// The e-mail subject and body; false for a type that has no text.
bool composeEmailText(const AlertTextFacts& facts, std::string& subject, std::string& body);
