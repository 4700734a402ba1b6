// Two radiocore servers as a redundant pair, each in its own root with its
// own broker, on their own loopback addresses: they pair and exchange
// heartbeats, the primary's database reaches the secondary, an operator's
// forced failover comes and goes, the secondary takes over the gateway
// traffic when the primary stops, and hands its database back when the
// primary returns.
#include <gtest/gtest.h>

#include <json/json.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "BoardTemplate.h"
#include "RadiocoreConsole.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace RadiocoreRedundancyCases {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const PRIMARY_ADDRESS = "127.0.0.2";
const char* const SECONDARY_ADDRESS = "127.0.0.3";
const uint64_t GATEWAY_EUI = 0x0080000000a01234ull;
const char* const UP_TOPIC = "lora/00-11-22-33-00-00-00-00/up";
const int TRACE_LEVEL = 60;
// Every wait ends at its event; this bound is for a server that went wrong.
const int EVENT_TIMEOUT_MS = 30000;

Json::Value parsed(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) ADD_FAILURE() << errors;
    return value;
}

// One server of the pair in a root of its own.
class PairServer {
public:
    PairServer(const std::string& role, int redundancyPort) : m_role(role) {
        m_root = createNestedRoot(role);
        copyBoardLayout(m_root);
        EXPECT_TRUE(m_broker.start());
        ports = freeRadiocorePorts(m_broker.port());

        Json::Value configuration = parsed(radiocoreConfiguration(ports, TRACE_LEVEL));
        Json::Value& redundancy = configuration["redundancy"];
        redundancy["enabled"] = true;
        redundancy["role"] = role;
        redundancy["primaryAddress"] = PRIMARY_ADDRESS;
        redundancy["secondaryAddress"] = SECONDARY_ADDRESS;
        redundancy["port"] = redundancyPort;
        redundancy["defaultInterval"] = 1;
        redundancy["failoverInterval"] = 1;
        // The server's own default: on a loaded machine an answer can take
        // longer than half a second, which the pair would take for a failure.
        redundancy["answerTimeout"] = 2000;
        writeFileInRoot(m_root, CONFIG_PATH, Json::writeString(Json::StreamWriterBuilder(), configuration));
    }

    // Each run logs into a file of its own.
    void start() {
        m_logPath = "/var/log/radiocore-" + std::to_string(++m_runs) + ".log";
        m_process.reset(new Process("radiocore-" + m_role + "-" + std::to_string(m_runs),
                                    {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", m_logPath},
                                    {{"NRV_ROOT", m_root}}));
    }
    void stop() { m_process->stop(15000); }

    std::string log() const {
        std::string text;
        NRV::System::readFile(m_root + m_logPath, text);
        return text + (m_process ? m_process->outputSinceStart() : std::string());
    }
    bool waitForLog(const std::string& line) {
        return waitFor([&] { return log().find(line) != std::string::npos; }, EVENT_TIMEOUT_MS);
    }
    std::string path(const std::string& boardPath) const { return m_root + boardPath; }
    int brokerPort() const { return m_broker.port(); }

    RadiocorePorts ports;

private:
    std::string m_role;
    std::string m_root;
    std::string m_logPath;
    int m_runs = 0;
    MosquittoRig m_broker;
    std::unique_ptr<Process> m_process;
};

// Runs statements on a database file that a server has open.
bool runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error != nullptr) ADD_FAILURE() << error;
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// The number a counting query answers; -1 when the file cannot be read.
int countRows(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

TEST(RadiocoreRedundancyTest, ThePairSyncsFailsOverAndHandsTheDatabaseBack) {
    const int redundancyPort = freePort(true);
    PairServer primary("primary", redundancyPort);
    PairServer secondary("secondary", redundancyPort);

    primary.start();
    ASSERT_TRUE(primary.waitForLog("Redundancy role set to primary")) << primary.log();
    secondary.start();
    ASSERT_TRUE(secondary.waitForLog("Redundancy secondary state Default (7), was Init (6)")) << secondary.log();
    ASSERT_TRUE(primary.waitForLog("Redundancy primary state Default (2), was Init (1)")) << primary.log();

    // A device added to the running primary's database (from one made in
    // a root of this test's own)...
    const AbpDevice device = abpDevice(0);
    const std::string provisioning = createNestedRoot("provisioning");
    ASSERT_TRUE(provisionAbpDevices({device}, provisioning));
    const std::string provisioned = provisioning + "/var/run/lora/radiocore.db";
    ASSERT_TRUE(runSql(primary.path("/var/run/lora/radiocore.db.run"),
                       "ATTACH DATABASE '" + provisioned + "' AS provisioned; BEGIN;"
                       " INSERT INTO main.end_devices SELECT * FROM provisioned.end_devices;"
                       " INSERT INTO main.sessions SELECT * FROM provisioned.sessions; COMMIT;"));
    // ...reaches the secondary with its next copy, after five heartbeats.
    const std::string secondaryDatabase = secondary.path("/var/run/lora/radiocore.db");
    EXPECT_TRUE(waitFor([&] { return countRows(secondaryDatabase, "SELECT count(*) FROM sessions;") == 1; },
                        EVENT_TIMEOUT_MS))
        << secondary.log();
    EXPECT_TRUE(primary.waitForLog("Db sync complete")) << primary.log();
    EXPECT_TRUE(secondary.waitForLog("Total db sync frames: ")) << secondary.log();

    // The operator hands the traffic to the secondary and takes it back.
    EXPECT_EQ("Forcing failover\r\n", ConsoleClient(primary.ports.console).ask("failover start"));
    EXPECT_TRUE(secondary.waitForLog("Redundancy secondary state Invalid (10), was Default (7)")) << secondary.log();
    EXPECT_TRUE(primary.waitForLog("Redundancy primary state Invalid (5), was Default (2)")) << primary.log();
    EXPECT_EQ("Stopping failover\r\n", ConsoleClient(primary.ports.console).ask("failover stop"));
    EXPECT_TRUE(secondary.waitForLog("Forced failover ended")) << secondary.log();
    EXPECT_TRUE(secondary.waitForLog("Redundancy secondary state Default (7), was Invalid (10)")) << secondary.log();
    EXPECT_EQ("Forcing failover\r\n", ConsoleClient(secondary.ports.console).ask("failover start"));

    // The primary stops: the secondary takes over and serves the device it
    // learnt from the primary's database.
    MqttSubscriber events;
    ASSERT_TRUE(events.start(secondary.brokerPort(), "lora/#"));
    primary.stop();
    ASSERT_TRUE(secondary.waitForLog("Redundancy secondary state Failover (8), was Default (7)")) << secondary.log();
    ForwarderSocket forwarder;
    EXPECT_TRUE(forwarder.pull(secondary.ports.downstream, GATEWAY_EUI));
    const std::string rxpk = rxpkJson(uplinkFrame(device, 1, 5, "after failover"));
    EXPECT_EQ(4u, forwarder.exchange(secondary.ports.upstream,
                                     forwarderDatagram(0, 0x1234, GATEWAY_EUI, "{\"rxpk\":[" + rxpk + "]}"))
                      .size());
    EXPECT_TRUE(waitFor([&] { return !events.payloadsOn(UP_TOPIC).empty(); }, EVENT_TIMEOUT_MS)) << secondary.log();

    // The primary comes back, takes the secondary's database (with the
    // uplink it never saw) and the secondary stands by again.
    primary.start();
    EXPECT_TRUE(primary.waitForLog("Secondary in failover mode, requesting db update")) << primary.log();
    EXPECT_TRUE(primary.waitForLog("Redundancy primary state Default (2), was Init (1)")) << primary.log();
    EXPECT_TRUE(secondary.waitForLog("Redundancy secondary state Default (7), was Failover (8)")) << secondary.log();
    EXPECT_TRUE(waitFor(
        [&] {
            return countRows(primary.path("/var/run/lora/radiocore.db.run"), "SELECT count(*) FROM uplink_packets;") >=
                   1;
        },
        EVENT_TIMEOUT_MS))
        << primary.log();
}

}  // namespace RadiocoreRedundancyCases
}  // namespace
