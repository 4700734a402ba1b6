#include "LocalRun.h"

#include <cstdlib>
#include <vector>

#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace NRV {
namespace Testing {

namespace {

const char* const DAEMONS[] = {"tocsind", "snmpd", "sensorweave", "tidewatch", "kelpcore", "radiocore"};

// A port of the run and the service that is to hold it, by the file where
// the run keeps its process id and the file of its output.
struct HeldPort {
    const char* service;
    int port;
    Transport transport;
    const char* pidFile;
    const char* outputFile;
};

// The process id at the start of a pid file ("<pid>" or "<pid> <start>").
pid_t recordedPid(const char* pidFile) {
    return static_cast<pid_t>(std::atoi(readBoardFile(pidFile).c_str()));
}

}  // namespace

LocalRunPorts freeLocalRunPorts() {
    LocalRunPorts ports;
    ports.radio = freeRadiocorePorts(freePort());
    ports.http = freePort();
    ports.kelp = freePort(true);
    ports.snmp = freePort(true);
    return ports;
}

std::unique_ptr<Process> startLocalRun(const std::string& name, const LocalRunPorts& ports,
                                       const std::map<std::string, std::string>& settings, const std::string& umask) {
    std::string buildDir = builtProgram("");
    if (!buildDir.empty() && buildDir.back() == '/') buildDir.pop_back();
    std::map<std::string, std::string> environment = {
        {"SKIP_BUILD", "1"},
        {"BUILD_DIR", buildDir},
        {"RUN_ROOT", Paths::root()},
        {"LORA_LOG_LEVEL", ""},
        {"PORT", std::to_string(ports.http)},
        {"MQTT_PORT", std::to_string(ports.radio.mqtt)},
        {"LORA_UP_PORT", std::to_string(ports.radio.upstream)},
        {"LORA_DOWN_PORT", std::to_string(ports.radio.downstream)},
        {"LORA_APP_UP_PORT", std::to_string(ports.radio.appUp)},
        {"LORA_APP_DOWN_PORT", std::to_string(ports.radio.appDown)},
        {"LORA_CONSOLE_PORT", std::to_string(ports.radio.console)},
        {"KELP_PORT", std::to_string(ports.kelp)},
        {"SNMP_PORT", std::to_string(ports.snmp)}};
    for (const auto& setting : settings) environment[setting.first] = setting.second;
    const std::string script = sourceFile("scripts/run");
    if (umask.empty()) return std::unique_ptr<Process>(new Process(name, {"bash", script}, environment));
    return std::unique_ptr<Process>(
        new Process(name, {"bash", "-c", "umask " + umask + " && exec bash \"$0\"", script}, environment));
}

::testing::AssertionResult waitUntilRunning(Process& run, const LocalRunPorts& ports) {
    const std::vector<HeldPort> held = {
        {"lighttpd", ports.http, Transport::TCP, "/var/run/local-run/lighttpd.pid", "/var/log/lighttpd.out"},
        {"mosquitto", ports.radio.mqtt, Transport::TCP, "/var/run/local-run/mosquitto.pid", "/var/log/mosquitto.out"},
        {"kelpcore", ports.kelp, Transport::UDP, "/var/run/kelpcore.pid", "/var/log/kelpcore.out"},
        {"snmpd", ports.snmp, Transport::UDP, "/var/run/snmpd.pid", "/var/log/snmpd.out"}};
    // The daemons under init scripts may still be starting when the run
    // says it is running.
    const auto ready = [&] {
        if (run.output().find("Press Ctrl-C to stop.") == std::string::npos) return false;
        for (const HeldPort& item : held)
            if (!holdsPort(recordedPid(item.pidFile), item.port, item.transport)) return false;
        return true;
    };
    // The run lays out its root and starts every service first, which on a
    // loaded machine takes longer than one service's start.
    waitFor([&] { return ready() || !run.isRunning(); }, 240000);
    if (ready()) return ::testing::AssertionSuccess();
    for (const HeldPort& item : held) {
        if (holdsPort(recordedPid(item.pidFile), item.port, item.transport)) continue;
        return notReady(run, std::string("running with ") + item.service + " on port " + std::to_string(item.port),
                        Paths::map(item.outputFile));
    }
    return notReady(run, "running");
}

void stopLocalRunDaemons() {
    for (const char* daemon : DAEMONS) {
        System::runShell("NRV_ROOT=" + System::shellQuote(Paths::root()) + " " +
                         System::shellQuote(mapIntoRoot(std::string("/etc/init.d/") + daemon)) + " stop >/dev/null 2>&1");
    }
}

}  // namespace Testing
}  // namespace NRV
