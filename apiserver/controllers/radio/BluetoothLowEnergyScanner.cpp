/*
 * Background worker for the LE device list: a ThreadNode whose collect() runs the wireless
 * configuration script's "ble-scan", parses the output and returns the new list. On a failed call
 * or a malformed first line it returns the previous list unchanged. A scan that stops at a
 * non-device line keeps the devices read before it. The destructor stops and joins the worker
 * before the object goes.
 */
#include "controllers/radio/BluetoothLowEnergyScanner.h"

#include <string>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/radio/BluetoothToolOutput.h"

namespace NRV {
namespace GWX {

namespace {

const char* const SCAN_SCRIPT = "/etc/init.d/wireless-conf";
const char* const NO_ADAPTER = "Invalid device: No such device";

}  // namespace

BluetoothLowEnergyScanner::BluetoothLowEnergyScanner()
    : ThreadNode("BluetoothLowEnergyScanner", Json::arrayValue, EXPIRY_EMPTY, false) {
    // The refresh period of 300000 ms is the five minutes after which the held list reads as
    // empty.
    setRefreshPeriod(REFRESH_PERIOD_MS);
}

BluetoothLowEnergyScanner::~BluetoothLowEnergyScanner() {
    // The worker calls collect(): it must end before this object does.
    stop();
    wait();
}

Json::Value BluetoothLowEnergyScanner::collect() {
    // An expired list reads as empty, so it is never handed back. This read
    // asks for no further scan.
    const Json::Value previous = peekData();
    NRV_LOG_DEBUG("[BTLESCANNER] Starting Background Scan");
    std::string output;
    // Only -1 from runShell counts as a failed call; a script that exits non-zero still has its
    // output parsed.
    if (NRV::System::runShell(NRV::System::shellCommand(SCAN_SCRIPT, {"ble-scan"}), output) == -1) {
        NRV_LOG_WARNING("[BTLESCANNER] System call failed during scan.");
        return previous;
    }
    // The previous list is passed in so that a device reported as "(unknown)" keeps a name learned
    // in an earlier scan.
    const BleScanResult scan = parseBleScan(output, previous);
    switch (scan.outcome) {
        case BleScanResult::FORMAT_ERROR:
            NRV_LOG_WARNING("[BTLESCANNER] Expected Format Error [%s]!", NRV::Text::forLog(scan.offendingLine).c_str());
            return previous;
        case BleScanResult::ENDED_EARLY:
            // The missing-adapter message gets its own warning; in both cases the devices found
            // before that line are kept.
            if (scan.offendingLine.find(NO_ADAPTER) != std::string::npos) {
                NRV_LOG_WARNING("[BTLESCANNER] bluetooth device interface not initialized!");
            } else {
                NRV_LOG_WARNING("[BTLESCANNER] Unhandled error [%s]!", NRV::Text::forLog(scan.offendingLine).c_str());
            }
            return scan.devices;
        case BleScanResult::COMPLETE:
            break;
    }
    NRV_LOG_DEBUG("[BTLESCANNER] Finished Background Scan");
    return scan.devices;
}

}  // namespace GWX
}  // namespace NRV
