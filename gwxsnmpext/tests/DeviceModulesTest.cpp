/*
 * Checks how each router MIB module turns the local API's JSON answer into SNMP values: system
 * identity and uptime, capability flags, the radio modem and the cellular link. Most tests feed a
 * parsed result straight to a module's scalar specs through scalar() or readScalar(), so no API is
 * involved. The last test goes through the exported getters instead, which fetch over a Unix
 * socket and read from the module's cached query. The cases pin down the fallbacks: empty text,
 * zero, 99 for the signal, NO_VALUE for the cell id and noSuchInstance where no value is defined.
 */
#include <gtest/gtest.h>

#include <nrv/LocalApi.h>
#include <nrv/Paths.h>

#include "ModuleTestSupport.h"
#include "NrvJsonDb.h"
#include "UnixSocketStandIn.h"
#include "nrv_router_mib_capa.h"
#include "nrv_router_mib_cellular.h"
#include "nrv_router_mib_radio.h"
#include "nrv_router_mib_system.h"

using namespace gwxsnmp;
using gwxsnmp::testing::octets;
using gwxsnmp::testing::scalar;
using TestJson::parseJson;

namespace {

// The largest 32-bit signed integer; the radio module answers it for a cell id that cannot be
// read.
const long NO_VALUE = 2147483647;

}  // namespace

TEST(SystemModule, UptimeTextBecomesTicks) {
    const struct {
        const char* text;
        uint32_t ticks;
    } cases[] = {{"100.5", 10050}, {"0", 0},   {"3600", 360000}, {"12.25 s", 1225}, {"", 0},
                 {"abc", 0},       {"-5", 0},  {"1e30", 0},      {"nan", 0},        {"42949672.96", 0}};
    // Ticks are hundredths of a second, so "100.5" becomes 10050, and a leading number followed by
    // text, as in "12.25 s", still counts. Empty, non-numeric, negative, NaN and out-of-range
    // texts give 0. For example, 42949672.96 s would be 4294967296 ticks, one past the 32-bit
    // maximum.
    for (const auto& c : cases) EXPECT_EQ(c.ticks, systemmib::uptimeTicks(c.text)) << c.text;
}

TEST(SystemModule, ObjectsFromTheSystemAnswer) {
    const Json::Value result = parseJson(
        R"({"system": {"productId": "GWX-TZH1", "deviceId": "20304050", "firmware": "6.3.0", "uptime": "100.5"}})");
    const auto& scalars = systemmib::scalars();
    EXPECT_MIB_EQ(MibValue::octets("GWX-TZH1"), scalar(scalars, "nrvRouterModelId", result));
    EXPECT_MIB_EQ(MibValue::octets("20304050"), scalar(scalars, "nrvRouterSerialNumber", result));
    EXPECT_MIB_EQ(MibValue::octets("6.3.0"), scalar(scalars, "nrvRouterFirmware", result));
    EXPECT_MIB_EQ(MibValue::timeticks(10050), scalar(scalars, "nrvRouterUptime", result));

    // A non-string productId falls back to empty text and an unparseable uptime to zero ticks; an
    // array system member empties the firmware too.
    const Json::Value broken = parseJson(R"({"system": {"productId": {"name": "x"}, "uptime": "soon"}})");
    EXPECT_MIB_EQ(MibValue::octets(""), scalar(scalars, "nrvRouterModelId", broken));
    EXPECT_MIB_EQ(MibValue::timeticks(0), scalar(scalars, "nrvRouterUptime", broken));
    EXPECT_MIB_EQ(MibValue::octets(""), scalar(scalars, "nrvRouterFirmware", parseJson(R"({"system": []})")));
}

TEST(CapabilitiesModule, EachFlagAsTruthValue) {
    const Json::Value result = parseJson(
        R"({"system_capabilities": {"gps": true, "bluetooth": false, "wifi": "yes", "externalSerialPort": true}})");
    const auto& scalars = capamib::scalars();
    // Truth values: true is 1, false and a missing member (cell here) are 2, and a non-bool such
    // as "yes" is 0.
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvCapaGps", result));
    EXPECT_MIB_EQ(MibValue::integer(2), scalar(scalars, "nrvCapaBluetooth", result));
    EXPECT_MIB_EQ(MibValue::integer(2), scalar(scalars, "nrvCapaCell", result));
    EXPECT_MIB_EQ(MibValue::integer(0), scalar(scalars, "nrvCapaWiFi", result));
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvCapaExternalSerialPort", result));
}

TEST(RadioModule, ModemIdentityAndSignal) {
    const Json::Value result = parseJson(R"({
        "system_capabilities": {"cell": true},
        "stats_radio": {"type": "LTE", "meid": "A0000000000001", "imei": "350000000022418", "imsi": "Not Supported",
                        "model": "LE910C4-NF", "firmware": "Unknown", "network": "", "service": "egprs",
                        "carrier": "Verizon", "msid": "5551230000", "mdn": "5551234567",
                        "cid": "2A", "rssi": "21", "roaming": true}})");
    const auto& scalars = radiomib::scalars();
    // An LTE type maps to 3.
    EXPECT_MIB_EQ(MibValue::integer(3), scalar(scalars, "nrvRadioType", result));
    // The type is not CDMA, so the IMEI is served rather than the MEID.
    EXPECT_MIB_EQ(MibValue::octets("350000000022418"), scalar(scalars, "nrvRadioMEIDorIMEI", result));
    // The placeholders "Not Supported" for IMSI and "Unknown" for firmware are served as empty
    // text.
    EXPECT_MIB_EQ(MibValue::octets(""), scalar(scalars, "nrvRadioIMSI", result));
    EXPECT_MIB_EQ(MibValue::octets("LE910C4-NF"), scalar(scalars, "nrvRadioModel", result));
    EXPECT_MIB_EQ(MibValue::octets(""), scalar(scalars, "nrvRadioFirmware", result));
    EXPECT_MIB_EQ(MibValue::integer(21), scalar(scalars, "nrvRadioRSSI", result));
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvRadioRoaming", result));
    // The cid text is hexadecimal: "2A" is 42.
    EXPECT_MIB_EQ(MibValue::integer(42), scalar(scalars, "nrvRadioCellId", result));
    EXPECT_MIB_EQ(MibValue::octets(""), scalar(scalars, "nrvRadioNetwork", result));
    // The service text "egprs" maps to 2.
    EXPECT_MIB_EQ(MibValue::integer(2), scalar(scalars, "nrvRadioService", result));
    // The home network comes from the carrier member.
    EXPECT_MIB_EQ(MibValue::octets("Verizon"), scalar(scalars, "nrvRadioHomeNetwork", result));
    EXPECT_MIB_EQ(MibValue::octets("5551230000"), scalar(scalars, "nrvRadioMSID", result));
    EXPECT_MIB_EQ(MibValue::octets("5551234567"), scalar(scalars, "nrvRadioMDN", result));

    Json::Value cdma = result;
    cdma["stats_radio"]["type"] = "CDMA";
    // Only the exact type "CDMA" switches the identity to the MEID.
    EXPECT_MIB_EQ(MibValue::octets("A0000000000001"), scalar(scalars, "nrvRadioMEIDorIMEI", cdma));
    cdma["stats_radio"]["type"] = "cdma";  // the choice of member is case-sensitive
    EXPECT_MIB_EQ(MibValue::octets("350000000022418"), scalar(scalars, "nrvRadioMEIDorIMEI", cdma));
}

TEST(RadioModule, SignalCellIdAndServiceFallbacks) {
    const struct {
        const char* radio;
        long rssi;
        long cellId;
        long roaming;
        long service;
    } cases[] = {
        {R"({"rssi": 17, "cid": "1A2B", "roaming": false, "service": "LTE"})", 17, 6699, 2, 5},
        {R"({"rssi": "-5", "cid": "FFFFFFFF", "service": "HSDPA+"})", -5, NO_VALUE, 0, 4},
        {R"({"rssi": "21.5", "cid": "zz", "roaming": "yes", "service": ""})", 99, NO_VALUE, 0, 0},
        {R"({"rssi": "Not Supported", "cid": "Not Supported", "service": "1xRTT"})", 99, NO_VALUE, 0, 0},
        {R"({})", 99, NO_VALUE, 0, 0},
    };
    const auto& scalars = radiomib::scalars();
    // An rssi given as a number or as integer text is served as is, while "21.5", placeholders or
    // a missing rssi give 99. The cid "1A2B" is hex 6699, while "FFFFFFFF", non-hex or missing
    // give NO_VALUE. Roaming false is 2, but a non-bool or missing roaming is 0. Service "LTE" is
    // 5, "HSDPA+" is 4, and empty or unknown names are 0.
    for (const auto& c : cases) {
        Json::Value result;
        // The cell capability must be true, or every radio scalar answers its fallback regardless
        // of stats_radio.
        result["system_capabilities"]["cell"] = true;
        result["stats_radio"] = parseJson(c.radio);
        EXPECT_MIB_EQ(MibValue::integer(c.rssi), scalar(scalars, "nrvRadioRSSI", result)) << c.radio;
        EXPECT_MIB_EQ(MibValue::integer(c.cellId), scalar(scalars, "nrvRadioCellId", result)) << c.radio;
        EXPECT_MIB_EQ(MibValue::integer(c.roaming), scalar(scalars, "nrvRadioRoaming", result)) << c.radio;
        EXPECT_MIB_EQ(MibValue::integer(c.service), scalar(scalars, "nrvRadioService", result)) << c.radio;
    }
}

// A board without a modem answers the fallbacks whatever the statistics say.
TEST(CellularModules, WithoutCellularCapability) {
    const Json::Value result = parseJson(R"({
        "system_capabilities": {"cell": false},
        "stats_radio": {"type": "LTE", "imei": "350000000022418", "rssi": "21", "cid": "2A", "roaming": true},
        "ppp": {"enabled": true, "protocol": "PPP", "modem": {"apnString": "internet"},
                "keepAlive": {"enabled": true, "hostname": "8.8.8.8", "pingInterval": 600},
                "wakeUpOnCall": {"enabled": true, "onRing": true, "onCallerId": true, "onSms": true}},
        "stats_iface_ppp0": {"link": "PPP Link is up", "uptime": 120}})");
    // Each radio scalar must answer its fallback even though stats_radio holds real values.
    for (const ScalarSpec& spec : radiomib::scalars()) {
        const MibValue value = readScalar(spec, result);
        const std::string name = spec.name;
        if (name == "nrvRadioRSSI")
            EXPECT_MIB_EQ(MibValue::integer(99), value);
        else if (name == "nrvRadioCellId")
            EXPECT_MIB_EQ(MibValue::integer(NO_VALUE), value);
        else if (value.kind == MibValue::OCTET_STRING)
            EXPECT_EQ("", value.bytes) << name;
        else
            EXPECT_MIB_EQ(MibValue::integer(0), value) << name;
    }
    // The cellular scalars ignore the populated ppp and stats_iface_ppp0 members the same way:
    // mode has no instance at all and the uptime is zero ticks.
    for (const ScalarSpec& spec : cellularmib::scalars()) {
        const MibValue value = readScalar(spec, result);
        const std::string name = spec.name;
        if (name == "nrvCellularMode")
            EXPECT_MIB_EQ(MibValue::noSuchInstance(), value);
        else if (name == "nrvCellularUptime")
            EXPECT_MIB_EQ(MibValue::timeticks(0), value);
        else if (name == "nrvCellularAPN" || name == "nrvCellularKeepAliveCheckHostInetAddr")
            EXPECT_MIB_EQ(MibValue::octets(""), value) << name;
        else
            EXPECT_MIB_EQ(MibValue::integer(0), value) << name;
    }
}

TEST(CellularModule, LinkSettingsAndState) {
    const Json::Value result = parseJson(R"({
        "system_capabilities": {"cell": true},
        "ppp": {"enabled": true, "protocol": "PPP", "modem": {"apnString": "internet"},
                "keepAlive": {"enabled": false, "hostname": "8.8.8.8", "pingInterval": 600},
                "wakeUpOnCall": {"enabled": true, "onRing": false, "onCallerId": "no"}},
        "stats_iface_ppp0": {"link": "PPP Link is up", "uptime": 120}})");
    const auto& scalars = cellularmib::scalars();
    // enabled true together with the link text "PPP Link is up" gives connection status 5.
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvCellularEnabled", result));
    EXPECT_MIB_EQ(MibValue::integer(5), scalar(scalars, "nrvCellularConnectionStatus", result));
    EXPECT_MIB_EQ(MibValue::octets("internet"), scalar(scalars, "nrvCellularAPN", result));
    // The interface uptime is in seconds: 120 s becomes 12000 ticks.
    EXPECT_MIB_EQ(MibValue::timeticks(12000), scalar(scalars, "nrvCellularUptime", result));
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvCellularMode", result));
    // A disabled keep-alive is truth value 2, even though its host and interval are still served.
    EXPECT_MIB_EQ(MibValue::integer(2), scalar(scalars, "nrvCellularKeepAliveCheckEnabled", result));
    // A dotted IPv4 host is address type 1, with its four bytes as the address.
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvCellularKeepAliveCheckHostInetAddrType", result));
    EXPECT_MIB_EQ(octets({8, 8, 8, 8}), scalar(scalars, "nrvCellularKeepAliveCheckHostInetAddr", result));
    EXPECT_MIB_EQ(MibValue::integer(600), scalar(scalars, "nrvCellularKeepAliveCheckInterval", result));
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvCellularWakeUpOnCallEnabled", result));
    EXPECT_MIB_EQ(MibValue::integer(2), scalar(scalars, "nrvCellularWakeUpOnCallOnRing", result));
    // onCallerId "no" is not a bool, so it reads 0, while the missing onSms reads 2 like a false
    // flag.
    EXPECT_MIB_EQ(MibValue::integer(0), scalar(scalars, "nrvCellularWakeUpOnCallerId", result));
    EXPECT_MIB_EQ(MibValue::integer(2), scalar(scalars, "nrvCellularWakeUpOnSMS", result));

    Json::Value named = result;
    named["ppp"]["keepAlive"]["hostname"] = "ping.example.com";
    // A host name is address type 16, with the name as the address text.
    EXPECT_MIB_EQ(MibValue::integer(16), scalar(scalars, "nrvCellularKeepAliveCheckHostInetAddrType", named));
    EXPECT_MIB_EQ(MibValue::octets("ping.example.com"), scalar(scalars, "nrvCellularKeepAliveCheckHostInetAddr", named));
}

TEST(CellularModule, ConnectionStatusAndMode) {
    const struct {
        const char* enabled;
        const char* link;
        long status;
    } statuses[] = {{"false", "PPP Link is up", 9},
                    {"true", "PPP Link is up", 5},
                    {"true", "Idle timeout occurred, waiting for demand", 7},
                    {"true", "Dialing", 0},
                    {"\"on\"", "PPP Link is up", 0}};
    const auto& scalars = cellularmib::scalars();
    // Status is 9 when ppp.enabled is false, 5 for a link that is up and 7 for the idle-timeout
    // text. Any other link text, or a non-bool enabled such as "on", gives 0.
    for (const auto& c : statuses) {
        const Json::Value result = parseJson(std::string(R"({"system_capabilities": {"cell": true}, "ppp": {"enabled": )") +
                                             c.enabled + R"(}, "stats_iface_ppp0": {"link": ")" + c.link + "\"}}");
        EXPECT_MIB_EQ(MibValue::integer(c.status), scalar(scalars, "nrvCellularConnectionStatus", result)) << c.link;
    }
    const struct {
        Json::Value protocol;
        MibValue mode;
    } modes[] = {{"PPP", MibValue::integer(1)},           {"wwan", MibValue::integer(2)},
                 {"QMI-WWAN", MibValue::integer(2)},      {"ECM", MibValue::noSuchInstance()},
                 {Json::Value(), MibValue::noSuchInstance()}, {Json::Value(Json::arrayValue), MibValue::noSuchInstance()}};
    // Protocol "PPP" is mode 1, and "wwan" and "QMI-WWAN" are mode 2. Any other protocol, a
    // missing one or a non-string one gives noSuchInstance.
    for (const auto& c : modes) {
        Json::Value result;
        result["system_capabilities"]["cell"] = true;
        result["ppp"]["protocol"] = c.protocol;
        EXPECT_MIB_EQ(c.mode, scalar(scalars, "nrvCellularMode", result)) << c.protocol.toStyledString();
    }
}

// The exported getters read through the module's cached query.
TEST(CellularModule, WakeUpGettersFollowTheQuery) {
    // A still clock: every read below falls in one cache period.
    const StillUptime uptime;
    long value = -1;
    EXPECT_FALSE(nrvCellularWakeUpOnSMS(value));  // no API on the socket yet

    const std::string socket = NRV::Paths::map(NRV::LocalApi::SOCKET_PATH);
    ASSERT_TRUE(NRV::Paths::makeDirectories(socket.substr(0, socket.rfind('/'))));
    NRV::Testing::UnixSocketStandIn api(socket);
    ASSERT_TRUE(api.isListening());
    api.answer(200, R"({"code": 200, "result": {"system_capabilities": {"cell": true},
                        "ppp": {"wakeUpOnCall": {"enabled": true, "onRing": false, "onSms": 1}}}})");
    // The earlier failed fetch left the cache due, so this call fetches at once; onSms 1 counts as
    // true and reads 1.
    ASSERT_TRUE(nrvCellularWakeUpOnSMS(value));
    EXPECT_EQ(1, value);
    ASSERT_TRUE(nrvCellularWakeUpOnCallEnabled(value));
    EXPECT_EQ(1, value);
    // onRing false reads 2, and the absent onCallerId also reads 2.
    ASSERT_TRUE(nrvCellularWakeUpOnCallOnRing(value));
    EXPECT_EQ(2, value);
    ASSERT_TRUE(nrvCellularWakeUpOnCallerId(value));
    EXPECT_EQ(2, value);
    // All four getters share one request because the still clock keeps them within a single cache
    // period. The query names every field the cellular module reads.
    ASSERT_EQ(1u, api.targets().size());
    EXPECT_EQ("/api?fields=system/capabilities,ppp,stats/iface/ppp0", api.targets()[0]);
}
