// The serial port settings through the web server as a logged-in
// administrator: the electrical standards each board allows, the modem
// pass-through only on boards whose radio runs PPP, and the serial-to-IP
// service's files that the "save" command writes for each pipe choice.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiSerialCases {

using namespace NRV::Testing;

// The error text that comes with code 401 on every verb of the modem pass-through when the board's
// capabilities deny it, whether the radio is missing or has no PPP.
const char* const UNSUPPORTED = "device does not support this feature";
// The refusal on a board with both transceivers, which the RS-423 case expects; RS-422 is still
// accepted there, as the first test shows.
const char* const BOTH_REFUSAL = "Only RS-232, RS-485 and RS-485 half-duplex are supported by this model.";
// The refusal once the board's capabilities turn rs485 off; it covers every type except RS-232.
const char* const RS232_REFUSAL = "Only RS-232 is supported by this model.";

// The shipped TLS settings of both pipes' secure protocols.
const char* const SHIPPED_TLS =
    "cipher-suite=ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-GCM-SHA256\n"
    "cipher-suite-length=115\n"
    "cipher-suites-tls13=TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256\n"
    "cipher-suites-tls13-length=74\n";
// The files are written with their keys in sorted order, so the cases below splice the TLS block
// just before the "client_type" or "conn_terminate_by" lines and put this block after
// "server_type" or "sec-server-port".
const char* const SHIPPED_TLS_VERSIONS =
    "sslv3-enabled=false\nstatus=enable\ntlsv10-enabled=false\ntlsv11-enabled=false\ntlsv12-enabled=true\n"
    "tlsv13-enabled=true\n";

// The capabilities written into the stored configuration; every flag starts true, and each helper
// below turns exactly one of them off.
struct Device {
    bool rs232 = true;
    bool rs485 = true;
    bool cell = true;
    bool cellPpp = true;
};

class ApiSerial : public LoggedInApi {
protected:
    // The default Device is the board that has everything, which the plain ApiSerial tests use.
    explicit ApiSerial(const Device& device = Device()) : m_device(device) {}

    // The base lays out the root first. This then overwrites the four capability flags in db.json
    // and deletes the three service files, so the save test reads only what its own save wrote.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // If the base layout failed, db.json may be missing, and parsing it would only add
        // confusing failures.
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        Json::Value& capabilities = configuration["system"]["capabilities"];
        capabilities["rs232"] = m_device.rs232;
        capabilities["rs485"] = m_device.rs485;
        capabilities["cell"] = m_device.cell;
        capabilities["cellPpp"] = m_device.cellPpp;
        // The file is written back owner-only (0600), as other tests here do for db.json.
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        for (const char* name : {"inet_s2_config", "client_config", "server_config"})
            removeBoardPath(std::string("/var/run/config/") + name);
    }

    // Only the JSON envelope is kept; callers look at its "code", "result" and "error" members.
    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }

    // Each PUT or DELETE must pass.
    void change(const std::string& method, const std::string& path, const std::string& body = "") {
        // A failed ASSERT here returns only from this helper, as in any gtest subroutine, so the
        // calling test carries on after the failure.
        const Json::Value answer = envelope(method, path, body);
        ASSERT_EQ(200, answer["code"].asInt()) << method << " " << path << ": " << answer.toStyledString();
    }

    // Each pair holds a type and its expected error text; an empty text means the PUT must pass
    // with 200 and no "error" member. For example, {"RS-423", BOTH_REFUSAL} expects 400 with that
    // text.
    void expectTypes(const std::vector<std::pair<std::string, std::string>>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.first);
            const Json::Value answer = envelope("PUT", "serial", R"({"type": ")" + c.first + R"("})");
            EXPECT_EQ(c.second.empty() ? 200 : 400, answer["code"].asInt()) << answer.toStyledString();
            // get() falls back to "" so that a passing reply, which has no "error" member, matches
            // an empty expected text.
            EXPECT_EQ(c.second, answer.get("error", "").asString());
        }
    }

    // Fixed at construction; prepareRoot reads it to decide which capabilities the board reports.
    const Device m_device;
};

// Each helper starts from the all-true Device and clears one flag, giving the board each derived
// fixture below runs on.
Device rs232Only() {
    Device device;
    device.rs485 = false;
    return device;
}

Device noRs232() {
    Device device;
    device.rs232 = false;
    return device;
}

Device cellWithoutPpp() {
    Device device;
    device.cellPpp = false;
    return device;
}

Device withoutCell() {
    Device device;
    device.cell = false;
    return device;
}

// gtest builds fixtures with their default constructor, so each board variant needs its own
// subclass that hands the matching Device to ApiSerial.
class ApiSerialRs232Only : public ApiSerial {
protected:
    ApiSerialRs232Only() : ApiSerial(rs232Only()) {}
};

class ApiSerialNoRs232 : public ApiSerial {
protected:
    ApiSerialNoRs232() : ApiSerial(noRs232()) {}
};

class ApiSerialCellWithoutPpp : public ApiSerial {
protected:
    ApiSerialCellWithoutPpp() : ApiSerial(cellWithoutPpp()) {}
};

class ApiSerialWithoutCell : public ApiSerial {
protected:
    ApiSerialWithoutCell() : ApiSerial(withoutCell()) {}
};

TEST_F(ApiSerial, BoardWithBothTransceiversTakesTheFourStandards) {
    expectTypes({{"RS-422", ""}, {"RS-485-HALF", ""}, {"RS-485", ""}, {"RS-232", ""}, {"RS-423", BOTH_REFUSAL}});
    // The last accepted PUT was RS-232, and the refused RS-423 left it in place, so RS-232 is what
    // is stored.
    EXPECT_EQ("RS-232", envelope("GET", "serial/type")["result"].asString());
    // The pass-through line is served on this board.
    change("PUT", "serialModemPassthrough", R"({"baudRate": 57600, "parity": "ODD"})");
    EXPECT_EQ(57600, envelope("GET", "serialModemPassthrough/baudRate")["result"].asInt());
    // A negative stop-bit count is refused with this exact message.
    EXPECT_EQ("[stopBits] must be an unsigned integer",
              envelope("PUT", "serialModemPassthrough", R"({"stopBits": -1})")["error"].asString());
}

TEST_F(ApiSerialRs232Only, OnlyRs232Passes) {
    expectTypes({{"RS-485-HALF", RS232_REFUSAL}, {"RS-422", RS232_REFUSAL}, {"RS-232", ""}});
}

// With rs232 off, the type is not checked at all, so even free text is accepted.
TEST_F(ApiSerialNoRs232, AnyTextPasses) { expectTypes({{"RS-485-HALF", ""}, {"whatever the port is", ""}}); }

TEST_F(ApiSerialCellWithoutPpp, ModemPassThroughIsRefusedOnEveryVerb) {
    // The refusal is 401 with the same text on every verb, rather than a not-found or method
    // error.
    for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
        SCOPED_TRACE(method);
        const ApiReply answer =
            send(method, "serialModemPassthrough", std::string(method) == "GET" ? "" : R"({"baudRate": 9600})");
        EXPECT_EQ(401, answer.envelope["code"].asInt()) << answer.reply.body;
        EXPECT_EQ(UNSUPPORTED, answer.envelope["error"].asString());
    }
    // The serial port itself is offered on every board.
    EXPECT_EQ(200, envelope("GET", "serial")["code"].asInt());
}

TEST_F(ApiSerialWithoutCell, ModemPassThroughIsRefused) {
    // A board with no radio refuses the pass-through the same way, while the serial port itself is
    // still served.
    EXPECT_EQ(401, envelope("GET", "serialModemPassthrough")["code"].asInt());
    EXPECT_EQ(200, envelope("GET", "serial")["code"].asInt());
}

TEST_F(ApiSerial, SaveWritesTheServiceFilesForEachPipeChoice) {
    change("PUT", "serial", R"({"baudRate": 57600, "dataBits": 8, "stopBits": 1, "parity": "ODD",
                                "flowControl": "RTS-CTS"})");
    // Builds the expected inet_s2_config. Only the buffer size, the write timeout and the type
    // change from case to case; the ODD parity shows up as "Odd".
    const auto lineFile = [](const std::string& buffer, const std::string& timeout, const std::string& type) {
        return "baud-rate=57600\ndatabits=8\nflow-control=RTS-CTS\nnet-wr-timeout=" + timeout +
               "\nparity=Odd\nser-rd-buf-size=" + buffer + "\nstop-bits=1\ntimeout=1\ntype=" + type + "\n";
    };
    // The file for whichever role, client or server, the pipe does not take.
    const std::string disabled = "status=disable\n";
    const std::string tls = SHIPPED_TLS;
    const std::string versions = SHIPPED_TLS_VERSIONS;
    // The cases run in order on one board, and each builds on the last. The server case sends no
    // "enabled", so it keeps the first case's setting; the Bluetooth case leaves SERIAL2IP as it
    // was; and "no pipe" deletes both, so the line file has empty buffer and timeout values.
    const struct {
        const char* name;
        // Each change is written as "METHOD path"; the loop below splits it at the first space.
        std::vector<std::pair<std::string, std::string>> changes;  // method and path, then body
        std::string line, client, server;
    } cases[] = {
        {"a client pipe that ends on inactivity, over TLS",
         {{"PUT ipPipes/SERIAL2IP",
           R"({"enabled": true, "mode": "CLIENT", "protocol": "SSL/TLS", "ip": "192.0.2.7", "port": 4000,
               "secondaryIp": "gw.example.com", "secondaryPort": 4001, "activation": "ON-DEMAND",
               "termination": "TIMEOUT", "timeoutSeconds": 90, "serialReadBufSize": 256, "bufferTimeoutMs": 10})"}},
         lineFile("256", "10", "rs232"),
         tls + "client_type=SSL/TLS\nconn_start_sequences=ON-DEMAND\nconn_terminate_by=inactivity-timeout\n"
               "inactivity_timeout=90\npri-server-addr=192.0.2.7\npri-server-port=4000\n"
               "sec-server-addr=gw.example.com\nsec-server-port=4001\n" + versions,
         disabled},
        {"a server pipe that ends when DTR drops",
         {{"PUT ipPipes/SERIAL2IP",
           R"({"mode": "SERVER", "protocol": "TCP", "port": 2100, "termination": "DTR-TOGGLE"})"}},
         lineFile("256", "10", "rs232"), disabled,
         "always-on=no\n" + tls + "conn_terminate_by=others\nothers=DTR-TOGGLE\nport-no=2100\nserver_type=TCP\n" +
             versions},
        {"an enabled Bluetooth pipe takes the port's place",
         {{"PUT ipPipes/BLUETOOTH2IP", R"({"enabled": true, "port": 2001})"}}, lineFile("1024", "0", "bluetooth"),
         disabled,
         "always-on=yes\n" + tls + "conn_terminate_by=others\nothers=ALWAYS-ON\nport-no=2001\nserver_type=TCP\n" +
             versions},
        {"no pipe", {{"DELETE ipPipes/SERIAL2IP", ""}, {"DELETE ipPipes/BLUETOOTH2IP", ""}}, lineFile("", "", "rs232"),
         disabled, disabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& step : c.changes) {
            // For example, "PUT ipPipes/SERIAL2IP" gives blank = 3, so the method is "PUT" and the
            // path is "ipPipes/SERIAL2IP".
            const std::size_t blank = step.first.find(' ');
            change(step.first.substr(0, blank), step.first.substr(blank + 1), step.second);
        }
        // The three files come from the save command, so they are read only after it.
        change("POST", "command/save");
        EXPECT_EQ(c.line, readBoardFile("/var/run/config/inet_s2_config"));
        EXPECT_EQ(c.client, readBoardFile("/var/run/config/client_config"));
        EXPECT_EQ(c.server, readBoardFile("/var/run/config/server_config"));
    }
}

}  // namespace ApiSerialCases
}  // namespace
