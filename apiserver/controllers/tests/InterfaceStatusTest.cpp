// Reading the live interface state: the classic ifconfig blocks, the IPv6
// address texts, the resolver files and the route look-ups through `ip`.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "RadioStandIns.h"
#include "TestRoot.h"
#include "controllers/network/InterfaceStatus.h"

using NRV::GWX::InterfaceStatus;
using NRV::GWX::ipv6Address;
using NRV::Testing::compactJson;
using NRV::Testing::recordedCalls;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// Blocks separated by blank lines. eth0's inet line uses single spaces, eth1 has no IPv4 address,
// ppp0 has a peer, and one eth1 prefix is not a number.
const char* const IFCONFIG_ALL =
    "br0       Link encap:Ethernet  HWaddr 00:08:00:4A:01:99  \n"
    "          inet addr:192.168.2.1  Bcast:192.168.2.255  Mask:255.255.255.0\n"
    "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
    "\n"
    "eth0      Link encap:Ethernet  HWaddr 00:08:00:4A:01:02  \n"
    "          inet addr:192.168.2.1 Bcast:192.168.2.255 Mask:255.255.255.0\n"
    "          inet6 addr: fe80::208:ff:fe4a:102/64 Scope:Link\n"
    "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
    "\n"
    "eth1      Link encap:Ethernet  HWaddr 00:08:00:4A:01:03  \n"
    "          inet6 addr: 2001:db8::7/64 Scope:Global\n"
    "          inet6 addr: fe80::1%eth1/64 Scope:Link\n"
    "          inet6 addr: 2001:db8::8/xx Scope:Global\n"
    "\n"
    "ppp0      Link encap:Point-to-Point Protocol  \n"
    "          inet addr:10.1.2.3  P-t-P:10.64.64.64  Mask:255.255.255.255\n"
    "\n"
    "wlan0     Link encap:Ethernet  HWaddr 00:08:00:4A:01:04  \n"
    "          inet addr:10.9.9.9  Mask:255.0.0.0\n"
    "\n";

class InterfaceStatusTest : public ::testing::Test {
protected:
    // Clears recorded calls, the interface and route files and the resolver files, then puts the
    // test's ip and ifconfig in place, so each test starts with no state.
    void SetUp() override {
        removeBoardPath("/calls");
        removeBoardPath("/sys/class/net");
        for (const char* file : {"/var/run/resolv_eth0.conf", "/var/run/resolv_ipv6_eth0.conf", "/var/run/resolv_.conf"}) {
            removeBoardPath(file);
        }
        RadioTesting::installStandIn("ip", "/usr/bin/ip");
        RadioTesting::installStandIn("ifconfig", "/usr/bin/ifconfig");
    }
};

TEST_F(InterfaceStatusTest, IfconfigBlocksGiveEachInterfaceItsOwnValues) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"eth0", R"({"MAC":"00:08:00:4A:01:02","ipv4":{"ip":"192.168.2.1","mask":"255.255.255.0"},)"
                 R"("ipv6":{"ip":[],"linkLocalIp":["fe80::208:ff:fe4a:102/64"]}})"},
        // The zone is cut from the address; a prefix that is no number is skipped.
        {"eth1", R"({"MAC":"00:08:00:4A:01:03","ipv4":{"ip":"","mask":""},)"
                 R"("ipv6":{"ip":["2001:db8::7/64"],"linkLocalIp":["fe80::1/64"]}})"},
        // The block ends at the blank line: ppp0's mask is not eth1's.
        {"ppp0", R"({"MAC":"","ipv4":{"ip":"10.1.2.3","mask":"255.255.255.255"},"ipv6":{"ip":[],"linkLocalIp":[]}})"},
        {"eth7", R"({"MAC":"","ipv4":{"ip":"","mask":""},"ipv6":{"ip":[],"linkLocalIp":[]}})"},
        // A plain substring search: the empty name is found at the start.
        {"", R"({"MAC":"00:08:00:4A:01:99","ipv4":{"ip":"192.168.2.1","mask":"255.255.255.0"},)"
             R"("ipv6":{"ip":[],"linkLocalIp":[]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // eth7 has no block and gets empty values of the same shape. The empty name matches the
        // first block, br0.
        EXPECT_EQ(c.expected, compactJson(InterfaceStatus::parseInterfaceStatus(IFCONFIG_ALL, c.name)));
    }
}

TEST_F(InterfaceStatusTest, Ipv6AddressSplitsZoneAndPrefix) {
    const struct {
        const char* text;
        const char* address;
        int32_t prefixLength;
    } cases[] = {
        {"fe80::1%eth0/64", "fe80::1", 64},
        {"2001:db8::1/48", "2001:db8::1", 48},
        {"fe80::2%eth1", "fe80::2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The text is kept whole. The zone after "%" is dropped and the number after "/" is the
        // prefix. Without "/" the prefix is 0.
        const ipv6Address parsed(c.text);
        EXPECT_EQ(c.text, parsed.text);
        EXPECT_EQ(c.address, parsed.address);
        EXPECT_EQ(c.prefixLength, parsed.prefixLength);
    }
    // A prefix that is not a number throws invalid_argument, and one too large for the integer
    // throws out_of_range.
    EXPECT_THROW(ipv6Address("fe80::1/x"), std::invalid_argument);
    EXPECT_THROW(ipv6Address("fe80::1/99999999999"), std::out_of_range);
}

TEST_F(InterfaceStatusTest, ResolverFilesGiveTheirServersInOrder) {
    // Type 0 reads resolv_<name>.conf and type 1 resolv_ipv6_<name>.conf. The comment, the bare
    // "nameserver" and the blank line are skipped, and file order is kept.
    writeBoardFile("/var/run/resolv_eth0.conf", "nameserver 8.8.8.8\n# a comment\nnameserver\n\nnameserver 1.1.1.1\n");
    writeBoardFile("/var/run/resolv_ipv6_eth0.conf", "nameserver 2001:4860:4860::8888\n");
    writeBoardFile("/var/run/resolv_.conf", "nameserver 9.9.9.9\n");
    EXPECT_EQ(R"(["8.8.8.8","1.1.1.1"])", compactJson(InterfaceStatus::ObtainDns("eth0", 0)));
    EXPECT_EQ(R"(["2001:4860:4860::8888"])", compactJson(InterfaceStatus::ObtainDns("eth0", 1)));
    // No resolver file for eth9 gives an empty list.
    EXPECT_EQ("[]", compactJson(InterfaceStatus::ObtainDns("eth9", 0)));
    // A name that is no interface name never reads a file.
    EXPECT_EQ("[]", compactJson(InterfaceStatus::ObtainDns("", 0)));
    EXPECT_EQ("[]", compactJson(InterfaceStatus::ObtainDns("../../etc/x", 0)));
    NRV::Testing::LogCapture log;
    EXPECT_EQ("[]", compactJson(InterfaceStatus::ObtainDns("eth0", 2)));
    // Type 2 is neither IPv4 nor IPv6, so it is logged and gives an empty list.
    EXPECT_NE(std::string::npos, log.text().find("[NI] ObtainDns() called with unsupported ip_type value"));

    Json::Value entry = NRV::Testing::parseJson(R"({"ipv4": {"dns1": "x", "dns2": "y"}, "ipv6": {}})");
    // dns1 and dns2 take the first two servers, replacing "x" and "y". IPv6 has one server, so its
    // dns2 is "".
    InterfaceStatus::fillIpv4Dns(entry, "eth0");
    InterfaceStatus::fillIpv6Dns(entry, "eth0");
    EXPECT_EQ(R"({"ipv4":{"dns1":"8.8.8.8","dns2":"1.1.1.1"},"ipv6":{"dns1":"2001:4860:4860::8888","dns2":""}})",
              compactJson(entry));
}

TEST_F(InterfaceStatusTest, GatewaysComeFromThePeerOrTheRoutes) {
    writeBoardFile("/sys/class/net/eth0/route4", "default via 192.168.2.254 proto static\n");
    writeBoardFile("/sys/class/net/eth0/route6",
                   "2001:db8::/64 proto kernel metric 256\ndefault via fe80::1 proto ra metric 1024\n");
    writeBoardFile("/sys/class/net/eth1/route-table", "default via 10.0.0.1 dev eth1\n");
    writeBoardFile("/sys/class/net/eth2/route6", "2001:db8::/64 proto kernel metric 256\n");

    EXPECT_EQ("192.168.2.254", InterfaceStatus::getIpv4DefaultGateway("eth0"));
    EXPECT_EQ("fe80::1", InterfaceStatus::getIpv6DefaultGateway("eth0"));
    // eth2 has routes but no default line, so its IPv6 gateway is empty.
    EXPECT_EQ("", InterfaceStatus::getIpv6DefaultGateway("eth2"));
    // eth1 has no peer in the ifconfig text, so its gateway comes from the route table named after
    // it.
    EXPECT_EQ("10.0.0.1", InterfaceStatus::getIpv4Gateway(IFCONFIG_ALL, "eth1"));
    EXPECT_EQ("", InterfaceStatus::getIpv4DefaultGateway("eth9"));
    // The names reach `ip` as one argument each.
    EXPECT_EQ("-4 route list dev eth0 0/0\n-6 route list dev eth0\n-6 route list dev eth2\n"
              "route show table eth1\n-4 route list dev eth9 0/0\n",
              recordedCalls("ip"));

    removeBoardPath("/calls");
    // A PPP link's gateway is its peer, read without running anything.
    EXPECT_EQ("10.64.64.64", InterfaceStatus::getIpv4Gateway(IFCONFIG_ALL, "ppp0"));
    // A name with ";" returns "" and, as the next check shows, never runs ip.
    EXPECT_EQ("", InterfaceStatus::getIpv4DefaultGateway("eth0;reboot"));
    EXPECT_EQ("", recordedCalls("ip"));
}

TEST_F(InterfaceStatusTest, MacAddressFromTheInterfaceOrTheDefault) {
    writeBoardFile("/sys/class/net/eth0/address", "00:08:00:4a:01:02\n");
    writeBoardFile("/sys/class/net/ppp0/flags", "0x10d1\n");
    // The sysfs address is given in upper case.
    EXPECT_EQ("00:08:00:4A:01:02", InterfaceStatus::getMacAddress("eth0"));
    EXPECT_EQ("00:00:00:00:00:00", InterfaceStatus::getMacAddress("ppp0"));
    EXPECT_EQ("00:00:00:00:00:00", InterfaceStatus::getMacAddress("eth5"));
    // ppp0, the unknown eth5 and a name with "$(" all give the all-zero default. Only the first
    // three names reach ifconfig, so "$(reboot)" never runs it.
    EXPECT_EQ("00:00:00:00:00:00", InterfaceStatus::getMacAddress("$(reboot)"));
    EXPECT_EQ("eth0\nppp0\neth5\n", recordedCalls("ifconfig"));
}

TEST_F(InterfaceStatusTest, AddressAndMaskOfOneInterface) {
    writeBoardFile("/sys/class/net/eth0/ipv4", "addr=1.2.3.4\nmask=255.0.0.0\n");
    EXPECT_EQ("1.2.3.4", InterfaceStatus::obtainIp("eth0"));
    EXPECT_EQ("255.0.0.0", InterfaceStatus::obtainMask("eth0"));
    // An interface without an address file gives "".
    EXPECT_EQ("", InterfaceStatus::obtainIp("eth3"));
}

}  // namespace
