/*
 * Builds on the logged-in fixture's root, adding the LoRa side before the API server starts. It
 * writes the device information, starts a radiocore console rig and installs a radioctl script
 * that logs its arguments and runs the built radioctl against that console. It also adds a
 * kelpcore version script, a link to the built radiocore and an installed-package list.
 */
#include "LoggedInLoraApi.h"

#include <unistd.h>

#include <string>

#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace NRV {
namespace Testing {

void LoggedInLoraApi::prepareRoot() {
    LoggedInApi::prepareRoot();
    // Stops on a failed base root, so nothing is added to a partial one.
    if (HasFatalFailure()) return;
    writeBoardFile("/var/run/config/device_info.json",
                   R"({"deviceId": "00000000", "productId": "NRV-GW", "serialNumber": "LOCAL0001",
                       "uuid": "00000000-0000-0000-0000-000000000000", "hardwareVersion": "BRSAP-0.2"})");
    // radiocore has to be running first, because its console port is written into the radioctl
    // script.
    ASSERT_TRUE(radiocore.start()) << radiocore.log();
    // The board's radioctl, pointed at this server's console port.
    writeBoardFile("/usr/bin/radioctl",
                   "#!/bin/sh\necho \"$*\" >>\"$NRV_ROOT/calls/radioctl.log\"\nexec " +
                       NRV::System::shellQuote(builtProgram("platform/radioctl")) + " -p " +
                       std::to_string(radiocore.consolePort()) + " \"$@\"\n",
                   0755);
    writeBoardFile("/opt/lora/kelpcore", "#!/bin/sh\necho 'NRV Kelp Core - Version 1.4.2'\n", 0755);
    const std::string serverLink = NRV::Paths::map("/opt/lora/radiocore");
    // symlink fails if the link already exists; the assertion then stops the setup.
    ASSERT_EQ(0, ::symlink(builtProgram("radiocore/radiocore").c_str(), serverLink.c_str()));
    writeBoardFile("/usr/lib/opkg/installed", "busybox - 1.31.1-r0\nlora-radiocore - 2.6.38-r0\n"
                                              "lora-packet-forwarder - 4.0.1-r2\n");
}

}  // namespace Testing
}  // namespace NRV
