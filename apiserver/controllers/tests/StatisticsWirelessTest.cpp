// The wireless tools' output as the Wi-Fi statistics read it: the country
// of "iw reg get" and the link or stations of "iw ... link" and
// "iw ... station dump".
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/monitoring/StatisticsController.h"

using NRV::GWX::StatisticsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// Each case starts from an answer that already holds "other", so the parse must add countryCode
// beside it. The "global" case shows the country line need not come first. "country00:" has no
// blank before its colon and still sets an empty code. Output with no country line adds nothing at
// all.
TEST(StatisticsWireless, CountryCodeIsTheWordAfterTheFirstBlankBeforeTheColon) {
    const struct {
        const char* output;
        const char* answer;
    } cases[] = {
        {"country US: DFS-FCC\n\t(2402 - 2472 @ 40), (N/A, 30), (N/A)\n", R"({"other": 1, "countryCode": "US"})"},
        {"global\ncountry DE: DFS-ETSI\n", R"({"other": 1, "countryCode": "DE"})"},
        {"country00: DFS-UNSET\n", R"({"other": 1, "countryCode": ""})"},
        {"no regulatory domain\n", R"({"other": 1})"},
        {"", R"({"other": 1})"},
    };
    for (const auto& c : cases) {
        // A fresh answer for each case keeps one case's code from showing up in the next.
        Json::Value answer = parseJson(R"({"other": 1})");
        StatisticsController::parseCountryCode(c.output, answer);
        EXPECT_EQ(parseJson(c.answer), answer) << c.output;
    }
}

// Tab-indented "key: value" lines become members. The key has its blanks turned into underscores,
// and the value is trimmed and ends at its next colon, so "last ack: 12:30" gives "12". Blank
// lines and lines without a colon give nothing. A first line that is neither a link nor a station
// sets link to the error text, yet the stations below it are still read. A Station line without an
// address drops its members with it.
TEST(StatisticsWireless, IwOutputBecomesTheLinkOrTheStations) {
    const struct {
        const char* label;
        const char* output;
        const char* answer;
    } cases[] = {
        {"not connected", "Not connected.\n", R"({"link": null})"},
        {"nothing printed", "", R"({"link": null})"},
        {"client link",
         "Connected to 00:11:22:33:44:55 (on wlan0)\n\tSSID: office\n\tfreq: 2437\n\n"
         "\ttx bitrate: 72.2 MBit/s MCS 7 short GI\n\tbss flags:\tshort-slot-time\n\tlast ack: 12:30\n\tno colon\n",
         R"({"link": {"mac": "00:11:22:33:44:55", "SSID": "office", "freq": "2437",
             "tx_bitrate": "72.2 MBit/s MCS 7 short GI", "bss_flags": "short-slot-time", "last_ack": "12"}})"},
        {"client line too short for an address", "Connected\n\tSSID: x\n", R"({"link": {"mac": "", "SSID": "x"}})"},
        {"stations",
         "Station 0a:4e:52:10:20:30 (on wlan1)\n\tinactive time:\t1200 ms\n\tsignal avg:\t-54 dBm\n"
         "Station AA:BB:CC:00:00:01 (on wlan1)\n\tsignal avg:\t-60 dBm\n",
         R"({"clients": {"0a:4e:52:10:20:30": {"inactive_time": "1200 ms", "signal_avg": "-54 dBm"},
                         "AA:BB:CC:00:00:01": {"signal_avg": "-60 dBm"}}})"},
        {"unexpected first line", "command failed: No such device (-19)\nStation x (on wlan1)\n\trx bytes: 5\n",
         R"({"link": "Error reading wlan0 stats", "clients": {"x": {"rx_bytes": "5"}}})"},
        {"station line without an address", "Station\n\trx bytes: 5\n", R"({})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The answer starts as an empty object, so a case that finds nothing compares equal to {}.
        Json::Value answer(Json::objectValue);
        StatisticsController::parseIwStations(c.output, answer);
        EXPECT_EQ(parseJson(c.answer), answer) << compactJson(answer);
    }
}

}  // namespace
