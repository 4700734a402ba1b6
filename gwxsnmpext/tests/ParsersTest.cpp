/*
 * Tests the text parsers used by the modules: IPv4, MAC, domain and inet addresses; 64-bit
 * counters, tower ids and integers; and the enumerations read from stored words. Each case feeds
 * one text and checks both the success flag and the value stored. Enumeration parsers go through
 * the parsed template, which turns a failed parse into -1 so that it differs from a successful 0.
 */
#include <gtest/gtest.h>

#include "NrvParsers.h"

using namespace gwxsnmp;
using namespace gwxsnmp::nrvmib;
using namespace gwxsnmp::nrvroutermib;

// "-0" is accepted because it reads as zero, while "-3" is out of range. A part too long to fit, a
// hex prefix, a blank at either end and an empty part are all rejected.
TEST(Addresses, Ipv4TextsAreCheckedPartByPart) {
    // Each part is an integer as the base library reads one: a sign and
    // leading zeros are part of a number, blanks and other bases are not.
    const struct {
        const char* text;
        bool valid;
        unsigned char bytes[4];
    } cases[] = {{"192.168.2.1", true, {192, 168, 2, 1}},
                 {"0.0.0.0", true, {0, 0, 0, 0}},
                 {"+192.168.2.1", true, {192, 168, 2, 1}},
                 {"10.+0.-0.255", true, {10, 0, 0, 255}},
                 {"010.001.000.009", true, {10, 1, 0, 9}},
                 {"192.168.2", false, {}},
                 {"192.168.2.256", false, {}},
                 {"a.b.c.d", false, {}},
                 {"1.2.3.4.5", false, {}},
                 {"1.2.-3.4", false, {}},
                 {"1.2.3.99999999999999999999", false, {}},
                 {"0x1.2.3.4", false, {}},
                 {" 1.2.3.4", false, {}},
                 {"1.2.3.4 ", false, {}},
                 {"1.2.3.", false, {}},
                 {"", false, {}},
                 {"1..2.3", false, {}}};
    for (const auto& c : cases) {
        // The bytes are zeroed for each case, and only valid cases are compared. What a failed
        // parse leaves behind is not checked.
        unsigned char bytes[4] = {};
        EXPECT_EQ(c.valid, isValidIpAddress(c.text, bytes)) << c.text;
        if (c.valid) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(c.bytes[i], bytes[i]) << c.text << " byte " << i;
        }
    }
    // parseIpAddress stores the parts in text order, so byte 0 is the first part.
    IpAddress address;
    ASSERT_TRUE(parseIpAddress("192.168.2.1", address));
    EXPECT_EQ(192, address.bytes[0]);
    EXPECT_EQ(1, address.bytes[3]);
}

// A MAC needs exactly six colon-separated parts, each of exactly two hex digits, and lower case is
// accepted. A one-digit part, a sign, a 0x prefix, dashes, five or seven parts and the empty text
// all fail.
TEST(Addresses, MacPartsAreTwoHexDigits) {
    MacAddress mac;
    ASSERT_TRUE(parseMacAddress("00:0a:95:9d:68:16", mac));
    EXPECT_EQ(0x0a, mac.bytes[1]);
    EXPECT_EQ(0x16, mac.bytes[5]);
    for (const char* bad : {"0:0a:95:9d:68:16", "00:0a:95:9d:68", "00:0a:95:9d:68:1g", "00-0a-95-9d-68-16", "",
                            "+0:0a:95:9d:68:16", "00:0a:95:9d:68:-1", "00:0a:95:9d:68:16:00", "0x:0a:95:9d:68:16"}) {
        EXPECT_FALSE(parseMacAddress(bad, mac)) << bad;
    }
}

// A label of 63 characters passes and one of 64 fails. A leading hyphen, an empty label and a
// blank are refused, while an underscore is allowed. A 256-character text is refused.
TEST(Addresses, DomainNameLabels) {
    const std::string label63(63, 'a');
    const struct {
        std::string text;
        bool valid;
    } cases[] = {{label63 + ".example", true},
                 {std::string(64, 'a') + ".example", false},
                 {"-bad.example", false},
                 {"host_name.example", true},
                 {"a..b", false},
                 {"with blank", false},
                 {std::string(256, 'a'), false}};
    for (const auto& c : cases) EXPECT_EQ(c.valid, isValidDomainName(c.text)) << c.text;
}

TEST(Addresses, InetAddressTypes) {
    InetAddress address;
    ASSERT_TRUE(parseInetAddress("10.0.0.5", address));
    EXPECT_EQ(INET_IPV4, address.type);
    EXPECT_EQ(5, address.ipv4[3]);
    ASSERT_TRUE(parseInetAddress("ntp.example.org", address));
    EXPECT_EQ(INET_DNS, address.type);
    EXPECT_EQ("ntp.example.org", address.name);
    // A text that is neither an IPv4 address nor a valid name still parses successfully. It gets
    // type INET_UNKNOWN and an empty name.
    EXPECT_TRUE(parseInetAddress("10.0.0.5 x", address));
    EXPECT_EQ(INET_UNKNOWN, address.type);
    EXPECT_EQ("", address.name);
}

// 4294967296 is 2^32, so it splits into high word 1 and low word 0. For the tower id, "1A2B" is
// 1·4096 + 10·256 + 2·16 + 11 = 6699, while "FFFFFFFF" and non-hex text are refused.
TEST(Numbers, CountersTowerIdsAndIntegers) {
    counter64 counter{};
    ASSERT_TRUE(parseCounter64("4294967296", counter));
    EXPECT_EQ(1u, counter.high);
    EXPECT_EQ(0u, counter.low);
    EXPECT_FALSE(parseCounter64("-1", counter));
    long tower = 0;
    ASSERT_TRUE(parseTowerIdHex("1A2B", tower));
    EXPECT_EQ(6699, tower);
    EXPECT_FALSE(parseTowerIdHex("FFFFFFFF", tower));
    EXPECT_FALSE(parseTowerIdHex("xyz", tower));
    long long wide = 0;
    ASSERT_TRUE(parseInt64("-42", wide));
    EXPECT_EQ(-42, wide);
}

// One row per (parser, text): the value stored, or -1 when the parse fails.
template <typename Enum>
int parsed(bool (*parser)(const std::string&, Enum&), const std::string& text) {
    // The enum is value-initialized, so it starts at zero before the parser runs.
    Enum value{};
    return parser(text, value) ? static_cast<int>(value) : -1;
}

// Longer words win over their prefixes: "WPA/WPA2-PSK" gives 5, not 4 or 3, and
// "DHCP-ADDRESSES-ONLY" gives 4, not 3 for "DHCP". Matching ignores case, as "egprs", "pap" and
// "off" show. Some parsers succeed with 0 on an unknown word (UMTS, DMZ, p2p, an empty client
// status). Others fail with -1 (an empty service, "LOUD", "dancing", "CHAP").
TEST(Enumerations, LongerWordsFirstAndNoMatchValues) {
    const struct {
        const char* what;
        int got;
        int expected;
    } cases[] = {
        {"egprs", parsed(parseRadioService, "egprs"), 2},
        {"GPRS", parsed(parseRadioService, "GPRS"), 1},
        {"LTE service", parsed(parseRadioService, "4G LTE"), 5},
        {"unknown service", parsed(parseRadioService, "UMTS"), 0},
        {"empty service", parsed(parseRadioService, ""), -1},
        {"empty radio", parsed(parseRadioType, ""), -1},
        {"gsm radio", parsed(parseRadioType, "gsm"), 2},
        {"WPA/WPA2-PSK", parsed(parseWifiApSecurityType, "WPA/WPA2-PSK"), 5},
        {"WPA2-PSK", parsed(parseWifiApSecurityType, "WPA2-PSK"), 4},
        {"WPA-PSK", parsed(parseWifiApSecurityType, "WPA-PSK"), 3},
        {"PPP-ADDRESSES-ONLY", parsed(parseNiIpAssignMode, "PPP-ADDRESSES-ONLY"), 6},
        {"DHCP-ADDRESSES-ONLY", parsed(parseNiIpAssignMode, "DHCP-ADDRESSES-ONLY"), 4},
        {"DHCP", parsed(parseNiIpAssignMode, "DHCP"), 3},
        {"LAN", parsed(parseNiLanWan, "LAN"), 1},
        {"WAN", parsed(parseNiLanWan, "WAN"), 2},
        {"neither", parsed(parseNiLanWan, "DMZ"), 0},
        {"UDP", parsed(parseSerialToProtocol, "UDP"), 1},
        {"TCP", parsed(parseSerialToProtocol, "TCP"), 2},
        {"SSL/TLS", parsed(parseSerialToProtocol, "SSL/TLS"), 3},
        {"pap", parsed(parseRadiusAuthType, "pap"), 1},
        {"PAP inside another word", parsed(parseRadiusAuthType, "CHAP"), -1},
        {"EAP-TTLS", parsed(parseRadiusAuthType, "EAP-TTLSv0/PAP"), 2},
        {"EAP-PEAP", parsed(parseRadiusAuthType, "eap-peapv0/mschapv2"), 3},
        {"Not connected", parsed(parseWifiClientConnStatus, "Not connected"), 2},
        {"Connected", parsed(parseWifiClientConnStatus, "Connected"), 4},
        {"Connecting...", parsed(parseWifiClientConnStatus, "Connecting..."), 3},
        {"No available network", parsed(parseWifiClientConnStatus, "No available network"), 2},
        {"No saved networks", parsed(parseWifiClientConnStatus, "No saved networks"), 2},
        {"not enabled", parsed(parseWifiClientConnStatus, "Wifi client is not enabled"), 1},
        {"empty client", parsed(parseWifiClientConnStatus, ""), 0},
        {"OpenVPN server", parsed(parseOpenVpnTynnelType, "server"), 2},
        {"OpenVPN unknown", parsed(parseOpenVpnTynnelType, "p2p"), 0},
        {"severity", parsed(parseRSyslogSeverity, "warning"), 4},
        {"severity unknown", parsed(parseRSyslogSeverity, "LOUD"), -1},
        {"PPP link up", parsed(parseCellularConnectionStatus, "PPP Link is up"), 5},
        {"link unknown", parsed(parseCellularConnectionStatus, "dancing"), -1},
        {"WIFI_AP", parsed(parseNiType, "WIFI_AP"), 4},
        {"OFF", parsed(parseOnOff, "off"), 2},
    };
    // The label names the failing case, because the values were computed when the table was built.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.got) << c.what;
}
