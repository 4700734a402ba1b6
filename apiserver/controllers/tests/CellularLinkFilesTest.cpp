// The readers of the PPP link scripts' status files and of resolver files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/monitoring/CellularLinkFiles.h"

namespace Files = NRV::GWX::CellularLinkFiles;

namespace {

// Only lines whose first word is exactly "nameserver" count, even after a leading blank, and each
// gives its second word. Lines with only the keyword, "nameservers" lines and commented lines give
// nothing. A CR before the newline does not reach the server text.
TEST(CellularLinkFiles, NameserversTakeTheSecondFieldOfNameserverLinesInOrder) {
    const struct {
        const char* text;
        std::vector<std::string> servers;
    } cases[] = {
        {"nameserver 10.0.0.1\n\nsearch example.net\n", {"10.0.0.1"}},
        {"nameserver 10.0.0.1\nnameserver 10.0.0.2", {"10.0.0.1", "10.0.0.2"}},
        // Doubled blanks, tabs and CR LF line ends give no empty or marked server.
        {"nameserver  10.0.0.3\r\nnameserver\t10.0.0.4 extra\n", {"10.0.0.3", "10.0.0.4"}},
        {"nameserver\n nameserver 10.0.0.5\nnameservers 10.0.0.6\n# nameserver 10.0.0.7\n", {"10.0.0.5"}},
        {"", {}},
    };
    for (const auto& row : cases) EXPECT_EQ(row.servers, Files::readNameservers(row.text)) << row.text;
}

TEST(CellularLinkFiles, AddressLinesSetTheirMemberAndALaterLineWins) {
    const struct {
        const char* text;
        const char* localIp;
        const char* remoteIp;
        const char* localIp6;
        const char* remoteIp6;
    } cases[] = {
        {"local-ip=10.64.1.2\n", "10.64.1.2", "-", "-", "-"},
        {"local-ip=1.1.1.1\nremote-ip=2.2.2.2\nlocal-6ip=fe80::1\nremote-6ip=fe80::2\nlocal-ip=3.3.3.3\n", "3.3.3.3",
         "2.2.2.2", "fe80::1", "fe80::2"},
        // A marked line without "=" is left alone; nothing past the fields is read.
        {"local-ip\nremote-ip=\n", "-", "", "-", "-"},
        {"export local-ip=4.4.4.4=extra  \n", "4.4.4.4", "-", "-", "-"},
    };
    for (const auto& row : cases) {
        Json::Value answer(Json::objectValue);
        // Prefilled with "-", so a member a line never set stays visibly distinct from one set to
        // "".
        for (const char* member : {"localIp", "remoteIp", "localIp6", "remoteIp6"}) answer[member] = "-";
        Files::applyAddressLines(row.text, answer);
        EXPECT_EQ(row.localIp, answer["localIp"].asString()) << row.text;
        EXPECT_EQ(row.remoteIp, answer["remoteIp"].asString()) << row.text;
        EXPECT_EQ(row.localIp6, answer["localIp6"].asString()) << row.text;
        EXPECT_EQ(row.remoteIp6, answer["remoteIp6"].asString()) << row.text;
    }
}

// The uptime is the system uptime minus the mark, only when the link is up and the mark is above
// zero and below the uptime. For example, 1500 - 1000 = 500. A mark equal to or after the uptime,
// or zero or below, gives 0.
TEST(CellularLinkFiles, LinkUptimeCountsOnlyForAnUpLinkWithAPastMark) {
    const struct {
        bool up;
        int64_t since;
        uint64_t uptime;
        uint64_t expected;
    } cases[] = {
        {true, 1000, 1500, 500}, {false, 1000, 1500, 0}, {true, 0, 1500, 0},
        {true, -5, 1500, 0},     {true, 1600, 1500, 0},  {true, 1500, 1500, 0},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.expected, Files::linkUptime(row.up, row.since, row.uptime))
            << row.up << " " << row.since << " " << row.uptime;
}

// The integer part of the first field is kept: "4242.97" gives 4242. Empty, non-numeric, negative,
// overflowing ("1e40") and "nan" inputs return false and leave the output at its prior value of 7.
TEST(CellularLinkFiles, SystemUptimeIsTheWholeFirstField) {
    uint64_t seconds = 7;
    EXPECT_TRUE(Files::parseSystemUptime("4242.97 16000.02\n", seconds));
    EXPECT_EQ(4242u, seconds);
    for (const char* bad : {"", "x 1", "-3 1", "1e40 1", "nan"}) {
        seconds = 7;
        EXPECT_FALSE(Files::parseSystemUptime(bad, seconds)) << bad;
        EXPECT_EQ(7u, seconds);
    }
}

}  // namespace
