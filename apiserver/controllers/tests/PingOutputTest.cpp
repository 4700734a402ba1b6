// Pings as the ping commands read them: the ping program's output as JSON,
// and the interface words of requests and SMS commands as Linux names.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/command/PingOutput.h"
#include "core/ConfigurationDatabase.h"

using namespace NRV::GWX;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::writeBoardFile;

namespace {

// A typical Linux ping run with two replies and the full statistics block. The tests below use it
// both as parser input and as the text fromPingHeader must hand back unchanged.
const char* const TWO_REPLIES =
    "PING 192.0.2.1 (192.0.2.1) 56(84) bytes of data.\n"
    "64 bytes from 192.0.2.1: icmp_seq=1 ttl=117 time=10.1 ms\n"
    "64 bytes from 192.0.2.1: icmp_seq=2 ttl=117 time=9.89 ms\n"
    "\n"
    "--- 192.0.2.1 ping statistics ---\n"
    "2 packets transmitted, 2 received, 0% packet loss, time 1001ms\n"
    "rtt min/avg/max/mdev = 9.894/10.010/10.126/0.116 ms\n";

}  // namespace

// Each reply line becomes a "pings" entry. Its bytes is a number, while icmp_seq, ttl and time
// stay strings as written. The statistics become numbers, and of the round trip only min, avg and
// max are kept, so the mdev of 0.116 does not appear.
TEST(PingOutput, TheUsualOutputGivesEveryMember) {
    // Parsed JSON values are compared, so member order and spacing in the expected text do not
    // matter, and 10.010 in the output equals 10.01 here as a number.
    EXPECT_EQ(parseJson(R"({
        "address": "192.0.2.1",
        "pings": [
            {"bytes": 64, "source": "192.0.2.1", "icmp_seq": "1", "ttl": "117", "time": "10.1"},
            {"bytes": 64, "source": "192.0.2.1", "icmp_seq": "2", "ttl": "117", "time": "9.89"}],
        "transmitted": 2, "received": 2, "lossPercentage": 0, "totalTime": 1001,
        "roundTrip": {"min": 9.894, "avg": 10.01, "max": 10.126}})"),
              parsePingOutput(TWO_REPLIES));
}

// Each row runs through parsePingOutput and is compared as JSON. The label is streamed into the
// failure message so a failing row names itself.
TEST(PingOutput, OtherFormsKeepWhatTheyHold) {
    const struct {
        const char* label;
        std::string output;
        const char* expected;
    } cases[] = {
        {"no statistics: the whole output is the error",
         "ping: nosuchhost: Name or service not known\n",
         R"({"error": "ping: nosuchhost: Name or service not known\n"})"},
        {"nothing at all", "", R"({"error": ""})"},
        {"three-part round trip (busybox), lines without a colon or a leading number skipped",
         "PING h (198.51.100.7): 56 data bytes\n"
         "64 bytes from 198.51.100.7 seq=0\n"
         "From 198.51.100.1 icmp_seq=1 Destination Host Unreachable\n"
         "64 bytes from 198.51.100.7: seq=1 ttl=64 time=0.5 ms\n"
         "--- h ping statistics ---\n"
         "2 packets transmitted, 1 packets received, 50% packet loss\n"
         "round-trip min/avg/max = 0.5/0.5/0.5 ms\n",
         R"({"address": "198.51.100.7", "transmitted": 2, "received": 1, "lossPercentage": 50,
             "pings": [{"bytes": 64, "source": "198.51.100.7", "seq": "1", "ttl": "64", "time": "0.5"}]})"},
        {"errors before the loss, no replies",
         "PING 192.0.2.9 (192.0.2.9) 56(84) bytes of data.\n"
         "\n"
         "--- 192.0.2.9 ping statistics ---\n"
         "4 packets transmitted, 0 received, +4 errors, 100% packet loss, time 3004ms\n"
         "\n",
         R"({"address": "192.0.2.9", "pings": [], "transmitted": 4, "received": 0, "lossPercentage": 100,
             "totalTime": 3004})"},
        {"a summary cut short keeps what was read; no header address",
         "PING somewhere\n--- x ping statistics ---\n3 packets transmitted, x\n",
         R"({"pings": [], "transmitted": 3})"},
    };
    // Without a statistics line the whole output, even an empty one, lands in "error". A summary
    // without a "time" part or without a four-part rtt line yields no totalTime or roundTrip
    // member. "+4 errors" before the loss does not displace the loss percentage.
    for (const auto& c : cases) EXPECT_EQ(parseJson(c.expected), parsePingOutput(c.output)) << c.label;
}

// Lines before the "PING" header, such as verbose socket details or a warning, are cut off so the
// parser starts at the header.
TEST(PingOutput, WhatComesBeforeTheHeaderIsDropped) {
    const std::string verbose =
        "ping: sock4.fd: 3 (socktype: SOCK_RAW), sock6.fd: 4 (socktype: SOCK_RAW)\n\n"
        "ai->ai_family: AF_INET, ai->ai_canonname: '192.0.2.1'\n";
    const std::string warning = "ping: Warning: source address might be selected on device other than: eth1.\n";
    EXPECT_EQ(TWO_REPLIES, fromPingHeader(verbose + TWO_REPLIES));
    EXPECT_EQ(TWO_REPLIES, fromPingHeader(warning + TWO_REPLIES));
    EXPECT_EQ(TWO_REPLIES, fromPingHeader(TWO_REPLIES));
    // Output with no header line at all comes back unchanged, so the error case of parsePingOutput
    // still sees the whole message.
    EXPECT_EQ("ping: unknown host\n", fromPingHeader("ping: unknown host\n"));
    // Only after trimming does the parser find the header address.
    EXPECT_EQ("192.0.2.1", parsePingOutput(fromPingHeader(verbose + TWO_REPLIES))["address"].asString());
}

// Upper-case words map to device names, and ANY maps to the empty string. Words it does not know
// pass through unchanged, including lower-case ones and SWI9, which lies beyond SWI1 to SWI8.
TEST(PingOutput, InterfaceWordsBecomeLinuxNames) {
    const struct {
        const char* word;
        const char* name;
    } cases[] = {
        {"ANY", ""},          {"CELLULAR", "ppp0"}, {"LAN", "br0"},        {"ETH0", "eth0"},   {"ETH2", "eth2"},
        {"SWI1", "swi1"},     {"SWI8", "swi8"},     {"WIFI", "wlan0"},     {"WIFI-WAN", "wlan0"},
        {"WIFI-AP", "wlan1"}, {"eth1", "eth1"},     {"WAN", "WAN"},        {"BLUETOOTH", "BLUETOOTH"},
        {"any", "any"},       {"SWI9", "SWI9"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.name, pingInterfaceName(c.word)) << c.word;
}

// filterInterfaceName upper-cases the SMS word and returns it only when it is one of the accepted
// words. LAN, WAN, ANY, SWI9, ETH3, BLUETOOTH and the empty word all give "".
TEST(PingOutput, SmsInterfaceWordsAreTakenInAnyCase) {
    const struct {
        const char* word;
        const char* filtered;
    } cases[] = {
        {"cellular", "CELLULAR"}, {"Eth0", "ETH0"}, {"eth2", "ETH2"},         {"swi1", "SWI1"},
        {"SWI8", "SWI8"},         {"wifi", "WIFI"}, {"wifi-wan", "WIFI-WAN"}, {"Wifi-Ap", "WIFI-AP"},
        {"lan", ""},              {"WAN", ""},      {"ANY", ""},              {"bluetooth", ""},
        {"swi9", ""},             {"eth3", ""},     {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filtered, filterInterfaceName(c.word)) << c.word;
}

// The port is looked up in the stored interface list. A port whose bridge member names a bridge is
// pinged through that bridge. A bridge of "--" or "", a name not in the list, and the empty name
// all come back as given.
TEST(PingOutput, ABridgedPortIsPingedThroughItsBridge) {
    Json::Value root = parseJson(R"({"ni": {"nis": [
        {"name": "eth0", "bridge": "--"}, {"name": "eth1", "bridge": "br0"}, {"name": "eth2", "bridge": ""}]}})");
    // The list is written as the board's database file and reloaded, so bridgeInterfaceName reads
    // this configuration and not one left by an earlier test.
    writeBoardFile("/var/config/db.json", compactJson(root), 0600);
    ASSERT_TRUE(Database::instance().reload());
    const struct {
        const char* name;
        const char* pinged;
    } cases[] = {{"eth1", "br0"}, {"eth0", "eth0"}, {"eth2", "eth2"}, {"wlan0", "wlan0"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(c.pinged, bridgeInterfaceName(c.name)) << c.name;
}

// Exactly the requested number of decimals is written. A float holding 9.894 still prints "9.894",
// and zero is padded to "0.000".
TEST(PingOutput, FixedPointKeepsTheGivenDecimals) {
    EXPECT_EQ("12.345", formatFixed(12.345, 3));
    EXPECT_EQ("9.894", formatFixed(static_cast<float>(9.894), 3));
    EXPECT_EQ("0.000", formatFixed(0, 3));
}
