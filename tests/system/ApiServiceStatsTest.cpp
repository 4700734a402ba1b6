// The on/off state of the fourteen services through lighttpd and apiserver:
// stored switches from the configuration, and the running system as status
// files, processes, the continuous-ping init script, lock and log files
// laid out in the root. The server reads them afresh on every GET, so a test
// changes them between requests.
#include <signal.h>
#include <unistd.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiServiceStatsCases {

using namespace NRV::Testing;

// A process started from a program of the root (a copy of sleep under the
// board program's name), as the process list shows a board service.
class NamedProcess {
public:
    // `otherRoot`: started as another gateway's process on the same machine
    // (its NRV_ROOT names another root).
    explicit NamedProcess(const std::string& boardPath, const std::string& otherRoot = "") {
        // The board path is mapped into the test root, so the process list shows the root's
        // program path.
        const std::string program = mapIntoRoot(boardPath);
        NRV::Paths::makeDirectories(program.substr(0, program.rfind('/')));
        // Each step runs only if the previous one succeeded: copy sleep, start it (through env
        // with another NRV_ROOT when `otherRoot` is given), then wait for exec; `started` is false
        // if any step fails.
        started = NRV::System::runShell("cp \"$(command -v sleep)\" " + NRV::System::shellQuote(program)) == 0 &&
                  (otherRoot.empty() ? NRV::System::executeBackground(program, {"60"}, process)
                                     : NRV::System::executeBackground("env", {"NRV_ROOT=" + otherRoot, program, "60"},
                                                                      process)) &&
                  waitForExec(program);
    }
    // A process that never started is neither signalled nor reaped.
    ~NamedProcess() {
        if (!started) return;
        ::kill(process.pid, SIGTERM);
        NRV::System::closeBackground(process);
    }
    bool started = false;

private:
    // The child shows the test's own command line until it has run exec.
    bool waitForExec(const std::string& program) const {
        // The cmdline file separates arguments with NUL bytes, so the text before the first NUL is
        // the program path.
        const std::string commandLine = "/proc/" + std::to_string(process.pid) + "/cmdline";
        // The loop makes up to 60000 tries, 1 ms apart.
        for (int attempt = 0; attempt < 60000; ++attempt) {
            std::string arguments;
            // `compare` against the text up to the first NUL demands that the first argument equal
            // `program` exactly; with no NUL, `npos` compares the whole text.
            if (NRV::System::readFile(commandLine, arguments) && arguments.compare(0, arguments.find('\0'), program) == 0)
                return true;
            ::usleep(1000);
        }
        return false;
    }

    NRV::System::BackgroundProcess process;
};

class ApiServiceStats : public LoggedInApi {
protected:
    // These switches are chosen so that each service shows a known case: some on, some off, ROUTER
    // with FAILOVER, and dial-on-demand off.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value document = parseJsonBody(readBoardFile("/var/config/db.json"));
        document["sntp"]["enabled"] = true;
        document["sms"]["enabled"] = true;
        document["smtp"]["enabled"] = false;
        document["snmp"]["server"]["enabled"] = false;
        document["remoteAccess"]["reverseSsh"]["enabled"] = false;
        document["selfDiagnostic"]["securityViolation"]["enabled"] = true;
        document["ddns"]["enabled"] = true;
        document["lldp"]["enabled"] = true;
        document["system"]["mode"] = "ROUTER";
        document["wanmngr"]["mode"] = "FAILOVER";
        document["ppp"]["keepAlive"]["enabled"] = true;
        document["ppp"]["dialOnDemand"] = false;
        // A bridge switched on must pass its checks at start-up.
        Json::Value& bridge = document["mqttBroker"]["bridge"];
        // The bridge is switched on with one topic so that it passes start-up checks and is
        // reported as enabled.
        bridge["enabled"] = true;
        bridge["serverAddress"] = "broker.example.com";
        bridge["topics"] = parseJsonBody(R"([{"pattern": "lora/#", "localPrefix": "", "remotePrefix": "",
                                             "direction": "out", "qosLevel": 0}])");
        writeBoardFile("/var/config/db.json", document.toStyledString(), 0600);
    }

    Json::Value result(const std::string& path) {
        const Json::Value envelope = send("GET", path).envelope;
        // EXPECT rather than ASSERT, so a bad code is reported and the result is still returned
        // for the caller's own checks.
        EXPECT_EQ(200, envelope["code"].asInt()) << path << ": " << envelope.toStyledString();
        return envelope["result"];
    }
    Json::Value service(const std::string& name) { return result("stats/service/" + name); }
    // The expected shape of one service entry: exactly an enabled flag and a status text.
    static Json::Value state(bool enabled, const std::string& status) {
        Json::Value value(Json::objectValue);
        value["enabled"] = enabled;
        value["status"] = status;
        return value;
    }
};

TEST_F(ApiServiceStats, AnswersFourteenServicesOrOneByName) {
    const Json::Value all = result("stats/service");
    ASSERT_TRUE(all.isObject());
    // The member names come back in sorted order and are compared as an array, so a missing or
    // extra service fails.
    EXPECT_EQ(parseJsonBody(R"(["continuousPing", "ddns", "dialOnDemand", "failover", "keepAlive", "lldp",
                                "mqttBridge", "ping", "reverseSsh", "securityViolation", "sms", "smtp",
                                "snmpServer", "sntp"])"),
              [&] {
                  Json::Value names(Json::arrayValue);
                  for (const std::string& name : all.getMemberNames()) names.append(name);
                  return names;
              }());
    for (const std::string& name : all.getMemberNames()) {
        EXPECT_EQ(2u, all[name].size()) << name;
        EXPECT_TRUE(all[name]["status"].isString()) << name;
        // Each entry of the full answer equals the answer for that name alone.
        EXPECT_EQ(all[name], service(name)) << name;
    }
    // Nothing runs in the bare root; ROUTER with FAILOVER is the one service
    // decided by settings alone.
    EXPECT_EQ(state(true, "Failover service is running"), all["failover"]);
    // With no continuous-ping output, it is reported as disabled and not enabled.
    EXPECT_EQ(state(false, "Continuous ping is disabled"), all["continuousPing"]);
    EXPECT_EQ(state(true, "MQTT Bridge service is stopped"), all["mqttBridge"]);

    // Path elements after the service name are ignored; an unknown name gives 200 with a null
    // result.
    EXPECT_EQ(service("sntp"), service("sntp/x"));
    const Json::Value unknown = send("GET", "stats/service/foo").envelope;
    EXPECT_EQ(200, unknown["code"].asInt());
    EXPECT_TRUE(unknown["result"].isNull());
}

TEST_F(ApiServiceStats, StatusFilesShowTheirTextWhateverTheSwitch) {
    EXPECT_EQ(state(true, "SNTP is disabled"), service("sntp"));
    EXPECT_EQ(state(true, "PING Keep alive is disabled"), service("keepAlive"));
    EXPECT_EQ(state(false, "PPP is not running"), service("dialOnDemand"));

    // A status file's text, trailing newline included, becomes the status, while "enabled" still
    // follows the stored switch.
    writeBoardFile("/var/run/ntp_sync", "synchronised to 10.0.0.1\n");
    writeBoardFile("/var/run/pppcheck.pid", "Keep alive running");
    writeBoardFile("/var/run/pppstatus.pid", "PPP Link is up");
    EXPECT_EQ(state(true, "synchronised to 10.0.0.1\n"), service("sntp"));
    EXPECT_EQ(state(true, "Keep alive running"), service("keepAlive"));
    EXPECT_EQ(state(false, "PPP Link is up"), service("dialOnDemand"));
}

TEST_F(ApiServiceStats, GatedChecksCountOnlyWhileSwitchedOn) {
    EXPECT_EQ(state(true, "SMS service has stopped"), service("sms"));
    EXPECT_EQ(state(true, "LLDP service is not running"), service("lldp"));
    {
        // Another gateway's daemon on the same machine is not this one's.
        NamedProcess elsewhere("/usr/sbin/smsd", "/another-root");
        // A process whose NRV_ROOT names another root is ignored, so SMS still reads as stopped.
        ASSERT_TRUE(elsewhere.started);
        EXPECT_EQ(state(true, "SMS service has stopped"), service("sms"));
    }
    {
        NamedProcess smsd("/usr/sbin/smsd");
        NamedProcess qmail("/var/qmail/bin/qmail-send");
        ASSERT_TRUE(smsd.started && qmail.started);
        // With smsd and qmail-send both running and SMS switched on, SMS reads as running.
        EXPECT_EQ(state(true, "SMS service is running"), service("sms"));
        // SMTP is switched off: its running mailer does not count.
        EXPECT_EQ(state(false, "SMTP is disabled"), service("smtp"));
    }
    // The lldpd pid file counts by its presence, even when empty.
    writeBoardFile("/var/run/lldpd.pid", "");
    EXPECT_EQ(state(true, "LLDP service is running"), service("lldp"));
}

TEST_F(ApiServiceStats, RunningChecksShowARunningServiceWhateverTheSwitch) {
    EXPECT_EQ(state(false, "SNMP Server is disabled"), service("snmpServer"));
    // SNMP is switched off, yet a pid file makes it read as running.
    writeBoardFile("/var/run/snmpd.pid", "123\n");
    EXPECT_EQ(state(false, "SNMP Server is running"), service("snmpServer"));

    EXPECT_EQ(state(false, "Reverse SSH service is disabled"), service("reverseSsh"));
    {
        NamedProcess autossh("/usr/bin/autossh");
        ASSERT_TRUE(autossh.started);
        EXPECT_EQ(state(false, "Reverse SSH service is running"), service("reverseSsh"));
    }

    // The MQTT bridge needs its configuration beside the broker's pid file.
    writeBoardFile("/var/run/mosquitto.pid", "77\n");
    // The broker's pid file alone leaves the bridge stopped; adding the bridge configuration makes
    // it read as running.
    EXPECT_EQ(state(true, "MQTT Bridge service is stopped"), service("mqttBridge"));
    writeBoardFile("/var/run/config/mosquitto/conf.d/mosquitto-bridge.conf", "connection cloud\n");
    EXPECT_EQ(state(true, "MQTT Bridge service is running"), service("mqttBridge"));

    // Taken case by case: no reject log means not detected even with a rotated archive; an empty
    // log counts only with an archive; a non-empty log counts alone.
    const struct {
        const char* log;        // nullptr: no reject log
        bool rotated;
        const char* status;
    } violations[] = {
        {nullptr, true, "Security violation has not been detected"},
        {"", false, "Security violation has not been detected"},
        {"", true, "Security violation has been detected"},
        {"reject: /usr/bin/x\n", false, "Security violation has been detected"},
    };
    for (const auto& c : violations) {
        removeBoardPath("/var/log/tomoyo");
        if (c.log != nullptr) writeBoardFile("/var/log/tomoyo/reject_003.log", c.log);
        if (c.rotated) writeBoardFile("/var/log/tomoyo/reject_003.log.1.gz", "gz");
        EXPECT_EQ(state(true, c.status), service("securityViolation")) << (c.log ? c.log : "no log") << c.rotated;
    }
}

TEST_F(ApiServiceStats, DdnsPingAndContinuousPing) {
    // From the cases: a later failed status wins over an earlier success; later empty or
    // unrecognised status lines leave a success standing; and a file with no status line reads as
    // disabled even though DDNS is switched on.
    const struct {
        const char* file;
        const char* status;
    } ddns[] = {
        {"pid=12\nstatus=success\nstatus=failed\n", "Update Failed"},
        {"status=pending\nlast status=dialout\n", "Dialout is running, Update scheduled"},
        {"ip=10.0.0.1\nstatus=pending\n", "Update in process"},
        {"status=success\nstatus=\nstatus\nstatus=x\n", "Update Success"},
        {"pid=12\nip=10.0.0.1\n", "DDNS is disabled"},
    };
    for (const auto& c : ddns) {
        writeBoardFile("/var/run/ddns-s0.pid", c.file);
        EXPECT_EQ(state(true, c.status), service("ddns")) << c.file;
    }

    EXPECT_EQ(state(false, "Ping is disabled"), service("ping"));
    // The ping lock file alone turns ping to enabled and running.
    writeBoardFile("/var/lock/ping_notify.lock", "");
    EXPECT_EQ(state(true, "Ping is running"), service("ping"));

    const struct {
        const char* output;
        bool running;
    } pings[] = {{"running\n", true}, {"  running  ", true}, {"is running\n", false}, {"", false}};
    // The output counts as running only if it is "running" after surrounding whitespace is
    // trimmed; "is running" and empty output read as disabled, and "enabled" follows the same
    // result.
    for (const auto& c : pings) {
        writeBoardFile("/fixtures/continuous-ping/status", c.output);
        EXPECT_EQ(state(c.running, c.running ? "Continuous ping is running" : "Continuous ping is disabled"),
                  service("continuousPing"))
            << c.output;
    }
    // The status comes from calling the continuous-ping init script with "status".
    EXPECT_NE(std::string::npos, recordedCalls("continuous-ping").find("status\n"));
}

}  // namespace ApiServiceStatsCases
}  // namespace
