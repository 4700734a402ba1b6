/*
 * Checks the SMS text and e-mail subject and body that composeSmsText and composeEmailText build
 * for each alert type. Each case starts from shared base facts and has its fill add that type's
 * fields. The table holds only the part after the fixed lead-in, and the test puts the identity,
 * prefix or product text back before comparing. Separate tests cover the partner edition, which
 * names a serial number, and types with no text, which both functions refuse without touching
 * their outputs.
 */
#include "AlertTexts.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

// The date is a ready-made string and appears in the texts exactly as given.
const char* const TEXT_DATE = "2026-12-14 20:05";
// The SMS lead-in: product text, then product and device IDs, ending in a space.
const char* const IDENTITY = "Vyra. Product ID: P-1, Device ID: D-9. ";
// Most e-mail bodies end with these two ID lines; the described user event does not.
const char* const MAIL_LINES = "\nProduct ID: P-1\nDevice ID: D-9";
const char* const PREFIX = "Norvane Notification - ";

AlertTextFacts baseFacts(int type) {
    AlertTextFacts facts;
    facts.type = type;
    facts.date = TEXT_DATE;
    facts.productText = "Vyra.";
    facts.productId = "P-1";
    facts.deviceId = "D-9";
    return facts;
}

// Each expected string leaves out the lead-in named in its comment.
struct TextCase {
    const char* name;
    int type;
    std::function<void(AlertTextFacts&)> fill;
    std::string sms;  // after the identity
    std::string subject;  // after the prefix
    std::string body;  // after the product text
};

const std::string D = TEXT_DATE;
const std::string L = MAIL_LINES;

// Types 1 to 3 and 5 to 18 each have a row; 4 has none and is checked as refused below.
const TextCase TEXT_CASES[] = {
    {"boot", 1, [](AlertTextFacts&) {}, "Device rebooted. " + D, "Device Rebooted (" + D + ")",
     " Device rebooted.\nDate: " + D + L},
    // Megabytes are truncated: 1.5 MB prints 1.
    {"data usage", 2,
     [](AlertTextFacts& f) {
         // 1572864 bytes is 1.5 × 1048576 and prints as 1 Mb; 104857600 is exactly 100 × 1048576.
         // alertOn shows up as "80%" in the mail.
         f.usageBytes = 1572864;
         f.allowanceBytes = 104857600;
         f.alertOn = 80;
     },
     "Data usage limit exceeded. 1Mb of 100Mb is used. " + D, "Data Usage Limit Exceeded (" + D + ")",
     " Data usage limit which is set to 80% of the data plan exceeded. Current data usage is about 1 Mb of 100 Mb.\n"
     "Date: " + D + L},
    {"signal", 3,
     [](AlertTextFacts& f) {
         // The SMS writes "-95dBm" with no space, while the mail writes "-95 dBm".
         f.signalStrength = -95;
         f.interval = 60;
     },
     "Signal strength is below -95dBm for more than 60s. " + D, "Low Signal Strength (" + D + ")",
     " Signal strength is below -95 dBm for more than 60s.\nDate: " + D + L},
    {"ethernet failure", 5, [](AlertTextFacts&) {}, "Ethernet interface failure detected. " + D,
     "Ethernet Interface Failure (" + D + ")", " Ethernet interface failure detected.\nDate: " + D + L},
    {"wifi failure", 6, [](AlertTextFacts&) {}, "WiFi interface failure detected. " + D,
     "Wi-Fi Interface Failure (" + D + ")", " Wi-Fi interface failure detected.\nDate: " + D + L},
    {"cellular failure", 7, [](AlertTextFacts&) {}, "Cellular interface failure detected. " + D,
     "Cellular Interface Failure (" + D + ")", " Cellular interface failure detected.\nDate: " + D + L},
    {"ping", 8,
     [](AlertTextFacts& f) {
         // count is printed as Transmitted and pingResult as Received.
         f.ipAddress = "8.8.8.8";
         f.count = 5;
         f.pingResult = 2;
     },
     "Ping Failure. Ping 8.8.8.8: Transmitted (5) Received (2) " + D, "Ping Failure (" + D + ")",
     " Ping failure occurred. Ping 8.8.8.8 results: Transmitted (5) Received (2).\nDate: " + D + L},
    // An unknown name is None; one known end is enough for the change text.
    {"failover wwan0 to ppp0", 9,
     [](AlertTextFacts& f) {
         // ppp0 is read as Cellular, and the mail names the current end again as Current WAN.
         f.previousInterface = "wwan0";
         f.currentInterface = "ppp0";
     },
     "WAN failover. WAN Transport changed from None to Cellular. " + D, "WAN Failover (" + D + ")",
     " WAN failover occurred. The WAN transport changed from None to Cellular. Current WAN: Cellular.\nDate: " + D + L},
    {"failover eth1 to wlan0", 9,
     [](AlertTextFacts& f) {
         // Both names are known here. The SMS spells the second one WiFi and the mail spells it
         // Wi-Fi.
         f.previousInterface = "eth1";
         f.currentInterface = "wlan0";
     },
     "WAN failover. WAN Transport changed from Ethernet to WiFi. " + D, "WAN Failover (" + D + ")",
     " WAN failover occurred. The WAN transport changed from Ethernet to Wi-Fi. Current WAN: Wi-Fi.\nDate: " + D + L},
    // Neither end known: the "is down" pair; the e-mail has no blank after "Date:".
    {"failover down", 9,
     [](AlertTextFacts& f) {
         // An empty current name counts as unknown too.
         f.previousInterface = "tun0";
         f.currentInterface = "";
     },
     "WAN failover. WAN Transport is down. " + D, "WAN Failover (" + D + ")",
     " WAN failover occurred. WAN Transport is down.\nDate:" + D + L},
    {"ethernet traffic", 10,
     [](AlertTextFacts& f) {
         // The traffic types print the period instead of the date. 5000000000 does not fit in 32
         // bits and must print whole. Their bodies start with a newline, not a space, after the
         // product text.
         f.periodStart = "2026-12-13 20:05";
         f.periodEnd = "2026-12-14 20:05";
         f.receivedBytes = 5000000000ULL;
         f.sentBytes = 42;
     },
     "Ethernet Traffic, bytes: RX/TX 5000000000/42. 2026-12-13 20:05 - 2026-12-14 20:05",
     "Ethernet Data Traffic Stats (2026-12-13 20:05 - 2026-12-14 20:05)",
     "\nEthernet Data Traffic Stats:\nRx (bytes): 5000000000\nTx (bytes): 42\n"
     "Interval: 2026-12-13 20:05 - 2026-12-14 20:05" + L},
    {"wifi traffic", 11,
     [](AlertTextFacts& f) {
         f.periodStart = "A";
         f.periodEnd = "B";
         f.receivedBytes = 1;
         f.sentBytes = 2;
     },
     "WiFi Traffic, bytes: RX/TX 1/2. A - B", "Wi-Fi Data Traffic Stats (A - B)",
     "\nWi-Fi Data Traffic Stats:\nRx (bytes): 1\nTx (bytes): 2\nInterval: A - B" + L},
    {"cellular traffic", 12,
     [](AlertTextFacts& f) {
         f.periodStart = "A";
         f.periodEnd = "B";
         f.receivedBytes = 3;
         f.sentBytes = 4;
     },
     "Cellular Traffic, bytes: RX/TX 3/4. A - B", "Cellular Data Traffic Stats (A - B)",
     "\nCellular Data Traffic Stats:\nRx (bytes): 3\nTx (bytes): 4\nInterval: A - B" + L},
    {"security", 13, [](AlertTextFacts& f) { f.message = "Tomoyo security violation: x"; },
     "Security Violation. " + D, "Security Violation (" + D + ")",
     " Security Violation. Tomoyo security violation: x\nDate: " + D + L},
    {"memory", 14, [](AlertTextFacts& f) { f.message = "REPORT"; }, "Memory Overuse. " + D,
     "Memory Overuse (" + D + ")", " Resource Overuse - REPORT\nDate: " + D + L},
    {"cpu", 15,
     [](AlertTextFacts& f) {
         // The message's own trailing newline puts the process table header on its own line,
         // followed by processList.
         f.message = "cpu 95%\n";
         f.processList = "  1 root ...";
     },
     "CPU Overuse. " + D, "CPU Overuse (" + D + ")",
     " Resource Overuse - cpu 95%\n  PID USER      PR  NI    VIRT    RES    SHR S %CPU %MEM     TIME+ COMMAND\n"
     "  1 root ...\nDate: " + D + L},
    {"flash", 16, [](AlertTextFacts& f) { f.message = "bad write"; }, "Flash Memory Violation. " + D,
     "Flash Memory Violation (" + D + ")", " Resource Overuse - bad write\nDate: " + D + L},
    {"described user event", 17,
     [](AlertTextFacts& f) {
         // With both text flags set, the SMS uses eventName, the subject uses eventGroupName, and
         // the body has no leading space and no ID lines.
         f.hasSmsText = f.hasMailText = true;
         f.eventName = "Login failed";
         f.eventGroupName = "Authentication";
     },
     "Login failed: " + D, "Authentication event: " + D, "Login failed: " + D},
    // Without texts only the fixed parts remain.
    {"plain system event", 18, [](AlertTextFacts& f) { f.eventName = "Boot"; }, "", "", ""},
};

// ASSERT inside the loop ends the whole test at the first type refused, not just that case.
// SCOPED_TRACE names the case in any failure. The last row shows that a type with no flags set
// leaves only the lead-ins.
TEST(AlertTextsTest, EveryTypeHasItsSmsAndMailText) {
    for (const TextCase& c : TEXT_CASES) {
        SCOPED_TRACE(c.name);
        AlertTextFacts facts = baseFacts(c.type);
        c.fill(facts);
        std::string sms;
        ASSERT_TRUE(composeSmsText(facts, sms));
        EXPECT_EQ(IDENTITY + c.sms, sms);
        std::string subject;
        std::string body;
        ASSERT_TRUE(composeEmailText(facts, subject, body));
        EXPECT_EQ(PREFIX + c.subject, subject);
        EXPECT_EQ("Vyra." + c.body, body);
    }
}

// In the partner edition the SMS and body give the device ID as Serial Number with no product ID.
// The subject drops the fixed prefix and uses the product text without its final dot. The body has
// two spaces before the alert text.
TEST(AlertTextsTest, PartnerEditionNamesTheSerialNumber) {
    AlertTextFacts facts = baseFacts(1);
    facts.partner = true;
    facts.productText = "TVK-2840.";
    std::string sms;
    ASSERT_TRUE(composeSmsText(facts, sms));
    EXPECT_EQ("TVK-2840. Serial Number: D-9. Device rebooted. " + D, sms);
    std::string subject;
    std::string body;
    ASSERT_TRUE(composeEmailText(facts, subject, body));
    EXPECT_EQ("TVK-2840 Notification. Device Rebooted (" + D + ")", subject);
    EXPECT_EQ("TVK-2840. Serial Number: D-9.  Device rebooted.\nDate: " + D + L, body);
}

TEST(AlertTextsTest, TypesWithoutTextAreRefused) {
    // 0, 4 and 19 (just past the table's last type, 18) have no text, and refusing them must leave
    // both outputs as they were.
    for (int type : {0, 4, 19}) {
        SCOPED_TRACE(type);
        std::string text = "untouched";
        std::string subject = "untouched";
        EXPECT_FALSE(composeSmsText(baseFacts(type), text));
        EXPECT_FALSE(composeEmailText(baseFacts(type), subject, text));
        EXPECT_EQ("untouched", text);
        EXPECT_EQ("untouched", subject);
    }
}

}  // namespace
