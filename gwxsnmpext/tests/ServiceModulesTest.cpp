// RADIUS, serial to IP, remote syslog, SMTP, SMS and SNTP read from fixture
// answers of the API.
#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "nrv_router_mib_radius.h"
#include "nrv_router_mib_remlog.h"
#include "nrv_router_mib_serialtoip.h"
#include "nrv_router_mib_sms.h"
#include "nrv_router_mib_smtp.h"
#include "nrv_router_mib_sntp.h"

using namespace gwxsnmp;
using namespace gwxsnmp::testing;

namespace {

// Known words match regardless of case. An unknown word such as "CHAP" or "PAP2", or an object in
// place of the word, gives noSuchInstance rather than 0.
TEST(Radius, AuthTypeHasNoFallback) {
    const struct {
        const char* authType;
        MibValue expected;
    } cases[] = {
        {R"("PAP")", MibValue::integer(1)},
        {R"("pap")", MibValue::integer(1)},
        {R"("EAP-TTLSv0/PAP")", MibValue::integer(2)},
        {R"("EAP-PEAPv0/MSCHAPv2")", MibValue::integer(3)},
        {R"("CHAP")", MibValue::noSuchInstance()},
        {R"("PAP2")", MibValue::noSuchInstance()},
        {R"({"type": "PAP"})", MibValue::noSuchInstance()},
    };
    for (const auto& c : cases) {
        // The value is spliced in as raw JSON, so a case can supply a non-string.
        const Json::Value result = answer(std::string(R"({"radius": {"authType": )") + c.authType + "}}");
        EXPECT_EQ(c.expected, scalar(radiusmib::scalars(), "nrvRadiusAuthType", result)) << c.authType;
    }
}

// The empty secondary host gives type 0 with empty octets.
TEST(Radius, HostsAndTimeout) {
    const Json::Value result = answer(R"({"radius": {"authEnabled": true, "acctEnabled": false,
        "host": "10.0.0.1", "secondaryHost": "", "timeout": 3}})");
    const struct {
        const char* object;
        MibValue expected;
    } cases[] = {
        {"nrvRadiusAuthEnabled", MibValue::integer(1)},
        {"nrvRadiusAccountingEnabled", MibValue::integer(2)},
        {"nrvRadiusPrimaryHostInetAddrType", MibValue::integer(1)},
        {"nrvRadiusPrimaryHostInetAddr", octets({10, 0, 0, 1})},
        {"nrvRadiusSecondaryHostInetAddrType", MibValue::integer(0)},
        {"nrvRadiusSecondaryHostInetAddr", MibValue::octets("")},
        {"nrvRadiusConnectTimeout", MibValue::integer(3)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, scalar(radiusmib::scalars(), c.object, result)) << c.object;
    // A negative timeout reads as 0.
    EXPECT_EQ(MibValue::integer(0),
              scalar(radiusmib::scalars(), "nrvRadiusConnectTimeout", answer(R"({"radius": {"timeout": -3}})")));
}

// "port" feeds both nrvSerialToIPPort and the primary server port. The name secondary host gives
// type 16. A tx of 2^32 needs the 64-bit counter. DCD "ON" gives 1, and a modbus flag of false
// gives 2.
TEST(SerialToIp, PipeSettingsCountersAndCarrier) {
    const Json::Value result = answer(R"({
        "ipPipes_SERIAL2IP": {"enabled": true, "mode": "CLIENT", "protocol": "SSL/TLS", "port": 2000,
                              "secondaryPort": 2001, "ip": "10.0.0.9", "secondaryIp": "backup.example.org"},
        "stats_serial": {"tx": 4294967296, "rx": 17, "dcd": "ON"},
        "serial": {"modbus": false}})");
    const struct {
        const char* object;
        MibValue expected;
    } cases[] = {
        {"nrvSerialToIPEnabled", MibValue::integer(1)},
        {"nrvSerialToIPMode", MibValue::integer(2)},
        {"nrvSerialToIPProtocol", MibValue::integer(3)},
        {"nrvSerialToIPPort", MibValue::gauge32(2000)},
        {"nrvSerialToIPPrimaryServerPort", MibValue::gauge32(2000)},
        {"nrvSerialToIPPrimaryServerAddrType", MibValue::integer(1)},
        {"nrvSerialToIPPrimaryServerAddr", octets({10, 0, 0, 9})},
        {"nrvSerialToIPSecondaryServerPort", MibValue::gauge32(2001)},
        {"nrvSerialToIPSecondaryServerAddrType", MibValue::integer(16)},
        {"nrvSerialToIPSecondaryServerAddr", MibValue::octets("backup.example.org")},
        {"nrvSerialToIPTx", MibValue::counter64(4294967296ull)},
        {"nrvSerialToIPRx", MibValue::counter64(17)},
        {"nrvSerialToIPDCD", MibValue::integer(1)},
        {"nrvSerialToIPModbusGatewayEnabled", MibValue::integer(2)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, scalar(serialtoipmib::scalars(), c.object, result)) << c.object;

    // The agent gets 2^32 as high word 1, low word 0.
    counter64 wide;
    // The value's wide field is passed to parseCounter64 to get the two 32-bit halves the agent
    // serves.
    ASSERT_TRUE(nrvmib::parseCounter64(scalar(serialtoipmib::scalars(), "nrvSerialToIPTx", result).wide, wide));
    EXPECT_EQ(1u, wide.high);
    EXPECT_EQ(0u, wide.low);
}

// Unknown or wrong-typed settings fall back to 0. For example, "SCTP", a mode given as a list, and
// a port given as a string all read as 0.
TEST(SerialToIp, StoredProtocolWordsAndBadValues) {
    const struct {
        const char* pipe;
        const char* object;
        MibValue expected;
    } cases[] = {
        {R"({"protocol": "UDP"})", "nrvSerialToIPProtocol", MibValue::integer(1)},
        {R"({"protocol": "TCP"})", "nrvSerialToIPProtocol", MibValue::integer(2)},
        {R"({"protocol": "SSL/TLS"})", "nrvSerialToIPProtocol", MibValue::integer(3)},
        {R"({"protocol": "SCTP"})", "nrvSerialToIPProtocol", MibValue::integer(0)},
        {R"({"mode": "SERVER"})", "nrvSerialToIPMode", MibValue::integer(1)},
        {R"({"mode": ["SERVER"]})", "nrvSerialToIPMode", MibValue::integer(0)},
        {R"({"port": "2000"})", "nrvSerialToIPPort", MibValue::gauge32(0)},
    };
    for (const auto& c : cases) {
        // Each case's object is the whole pipe, so every other setting is absent.
        const Json::Value result = answer(std::string(R"({"ipPipes_SERIAL2IP": )") + c.pipe + "}");
        EXPECT_EQ(c.expected, scalar(serialtoipmib::scalars(), c.object, result)) << c.pipe;
    }
    // A negative tx falls back to a zero counter, while DCD "OFF" reads as 2.
    const Json::Value badStats = answer(R"({"stats_serial": {"tx": -1, "dcd": "OFF"}})");
    EXPECT_EQ(MibValue::counter64(0), scalar(serialtoipmib::scalars(), "nrvSerialToIPTx", badStats));
    EXPECT_EQ(MibValue::integer(2), scalar(serialtoipmib::scalars(), "nrvSerialToIPDCD", badStats));
}

// The severity comes from bands of the log level. For example, 9 gives 2, 10 gives 3, 19 gives 3,
// 20 gives 4, 39 gives 6, and 40 or more gives 7. With no "port" stored, the row serves 514. The
// IPv4 address gives type 1.
TEST(RemoteSyslog, OneRowWithTheSeverityOfTheLevel) {
    const struct {
        int level;
        long severity;
    } cases[] = {{0, 2}, {9, 2}, {10, 3}, {19, 3}, {20, 4}, {35, 6}, {39, 6}, {40, 7}, {100, 7}};
    for (const auto& c : cases) {
        const Json::Value result =
            answer(R"({"syslog": {"enabled": true, "ipAddress": "10.0.0.7", "logLevel": )" + std::to_string(c.level) + "}}");
        const std::vector<std::vector<MibValue>> expected = {{MibValue::octets("remote"), MibValue::integer(1),
                                                              MibValue::integer(1), octets({10, 0, 0, 7}),
                                                              MibValue::gauge32(514), MibValue::integer(c.severity)}};
        EXPECT_EQ(expected, tableValues(remlogmib::table(), result)) << "level " << c.level;
    }
}

// Disabling only sets the second cell to 2. The stored port 601 replaces 514, and the host name
// gives type 16.
TEST(RemoteSyslog, DisabledStillHasItsRowWithTheStoredPort) {
    const Json::Value result =
        answer(R"({"syslog": {"enabled": false, "ipAddress": "logs.example.org", "port": 601, "logLevel": 40}})");
    const std::vector<std::vector<MibValue>> expected = {
        {MibValue::octets("remote"), MibValue::integer(2), MibValue::integer(16), MibValue::octets("logs.example.org"),
         MibValue::gauge32(601), MibValue::integer(7)}};
    EXPECT_EQ(expected, tableValues(remlogmib::table(), result));
}

// A string where a boolean or number belongs, or a "syslog" that is a list, makes the build fail
// with no rows.
TEST(RemoteSyslog, AWrongTypedSettingGivesNoRows) {
    for (const char* syslog : {R"({"enabled": "yes"})", R"({"logLevel": "40"})", R"({"port": "514"})", R"([1])"}) {
        RowList rows;
        EXPECT_FALSE(buildRows(remlogmib::table(), answer(std::string(R"({"syslog": )") + syslog + "}"), rows))
            << syslog;
        EXPECT_EQ(0u, rows.size());
    }
}

// Both modules read from one answer. An "enabled" given as the string "no" reads as 0 rather than
// 2.
TEST(SmtpAndSms, SettingsOfEach) {
    const Json::Value result =
        answer(R"({"smtp": {"enabled": true, "serverAddress": "mail.example.org"}, "sms": {"enabled": false}})");
    EXPECT_EQ(MibValue::integer(1), scalar(smtpmib::scalars(), "nrvSmtpEnabled", result));
    EXPECT_EQ(MibValue::integer(16), scalar(smtpmib::scalars(), "nrvSmtpServerAddrType", result));
    EXPECT_EQ(MibValue::octets("mail.example.org"), scalar(smtpmib::scalars(), "nrvSmtpServerAddr", result));
    EXPECT_EQ(MibValue::integer(2), scalar(smsmib::scalars(), "nrvSMSEnabled", result));
    EXPECT_EQ(MibValue::integer(0), scalar(smsmib::scalars(), "nrvSMSEnabled", answer(R"({"sms": {"enabled": "no"}})")));
}

// Servers become rows in list order. A name gives type 16, an IPv4 address gives type 1, and a
// non-text entry gives type 0 with empty octets.
TEST(Sntp, ScalarsAndServersInListOrder) {
    const Json::Value result = answer(R"({"sntp_enabled": true, "sntp_pollingTime": 60,
                                          "sntp_servers": ["pool.ntp.org", "10.0.0.1", 5]})");
    EXPECT_EQ(MibValue::integer(1), scalar(sntpmib::scalars(), "nrvSntpEnabled", result));
    EXPECT_EQ(MibValue::integer(60), scalar(sntpmib::scalars(), "nrvSntpInterval", result));
    const std::vector<std::vector<MibValue>> expected = {
        {MibValue::integer(16), MibValue::octets("pool.ntp.org")},
        {MibValue::integer(1), octets({10, 0, 0, 1})},
        // Not a text: no server named.
        {MibValue::integer(0), MibValue::octets("")},
    };
    EXPECT_EQ(expected, tableValues(sntpmib::table(), result));
    // An empty list yields no rows. tableValues also returns empty when the build fails, so this
    // check does not tell the two apart.
    EXPECT_TRUE(tableValues(sntpmib::table(), answer(R"({"sntp_servers": []})")).empty());
    RowList rows;
    // Without "sntp_servers" the build fails.
    EXPECT_FALSE(buildRows(sntpmib::table(), answer(R"({"sntp_enabled": true})"), rows));
}

}  // namespace
