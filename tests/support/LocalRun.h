#pragma once
// scripts/run as a user starts it, for the tests of the local run: this
// build's programs (no build step), the test's root, ports of its own.
#include <map>
#include <memory>
#include <string>

#include "RadiocoreTraffic.h"
#include "ServiceRig.h"

namespace NRV {
namespace Testing {

struct LocalRunPorts {
    RadiocorePorts radio;  // radiocore's and the broker's
    int http = 0;
    int kelp = 0;
    int snmp = 0;
};
LocalRunPorts freeLocalRunPorts();

// Starts scripts/run on `ports` with `settings` (its environment variables)
// on top; under `umask` (such as "000") when it is not empty. radiocore's
// log level is scripts/run's own unless `settings` names one.
std::unique_ptr<Process> startLocalRun(const std::string& name, const LocalRunPorts& ports,
                                       const std::map<std::string, std::string>& settings,
                                       const std::string& umask = "");
// Waits until the run says it is running and its web server, broker, relay
// and agent hold the ports they were given; a failure says which did not,
// with the run's output and that service's.
::testing::AssertionResult waitUntilRunning(Process& run, const LocalRunPorts& ports);
// Stops the daemons a run started under the root's init scripts: scripts/run
// stops them itself, unless it was killed.
void stopLocalRunDaemons();

}  // namespace Testing
}  // namespace NRV
