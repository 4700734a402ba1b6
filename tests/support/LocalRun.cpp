#include "LocalRun.h"

#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace NRV {
namespace Testing {

namespace {

const char* const DAEMONS[] = {"tocsind", "snmpd", "sensorweave", "tidewatch", "kelpcore", "radiocore"};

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

bool waitUntilRunning(Process& run) {
    return waitFor([&] { return run.output().find("Press Ctrl-C to stop.") != std::string::npos || !run.isRunning(); },
                   240000) &&
           run.isRunning();
}

void stopLocalRunDaemons() {
    for (const char* daemon : DAEMONS) {
        System::runShell("NRV_ROOT=" + System::shellQuote(Paths::root()) + " " +
                         System::shellQuote(mapIntoRoot(std::string("/etc/init.d/") + daemon)) + " stop >/dev/null 2>&1");
    }
}

}  // namespace Testing
}  // namespace NRV
