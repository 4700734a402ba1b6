// "stats": the network counters, and their reset with the devices' and
// gateways' own.
#include <cctype>

#include "CommandParser.h"
#include "CommandTable.h"
#include "GeneralCommands.h"
#include "ConsoleOutput.h"
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/GatewayReports.h"
#include "nrv/Lock.h"

namespace {

// Clears the network counters first, then each live device's uplink statistics and then each
// gateway's. A missing device or gateway list is skipped, and so is every null entry in either
// list.
void resetStatistics() {
    resetNetworkStatistics();
    if (DeviceMemoryList* devices = currentDeviceList()) {
        for (const DeviceMemoryList::DevicePointer& device : devices->devices()) {
            if (!device) continue;
            // The device's transmit lock is held while its uplink statistics are replaced with a
            // default-constructed UplinkStatistics.
            NRV::LockGuard guard(device->transmitLock());
            device->transmitController().uplinkStatistics() = UplinkStatistics();
        }
    }
    if (std::shared_ptr<GatewayMemoryList> gateways = currentGatewayList()) {
        // The gateway list's lock is taken once and held for the whole walk over the gateways, not
        // once per gateway.
        NRV::LockGuard guard(gateways->lock());
        for (const GatewayMemoryList::GatewayPtr& gateway : *gateways) {
            if (gateway) resetGatewayStatistics(*gateway);
        }
    }
}

// Answers "OK" after "reset". Any other word, or no word at all, prints the statistics JSON
// instead. With "json_api" the member names stay as NetworkStatistics::toJson gives them;
// otherwise they are camelCased, so "rx_mic_fails" prints as "rxMicFails".
void StatsCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word == "reset") {
        resetStatistics();
        ConsoleWriteShort("OK\r\n");
        return;
    }
    Json::Value statistics = NetworkStatistics::toJson(networkStatistics());
    if (word != "json_api") statistics = camelCaseMembers(statistics);
    ConsoleWriteText(styledJson(statistics));
}

const ConsoleCommands statsRegistration(CommandOrder::STATS, {"stats"}, StatsCommand);

}  // namespace

// Each '_' or '-' is dropped and only marks the next character for upper case. A run of separators
// still marks just one character, and a trailing separator simply vanishes, so "a-b_" gives "aB".
// Digits pass through std::toupper unchanged, so "tx_joins_1st_wnd" gives "txJoins1stWnd". The
// unsigned char cast keeps negative chars valid for std::toupper.
std::string camelCaseName(const std::string& name) {
    std::string renamed;
    bool upper = false;
    for (char character : name) {
        if (character == '_' || character == '-') {
            upper = true;
            continue;
        }
        renamed += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(character))) : character;
        upper = false;
    }
    return renamed;
}

// Only top-level member names are renamed, and their values are assigned unchanged. If two names
// map to the same camelCase key, the one written last in getMemberNames' order wins.
Json::Value camelCaseMembers(const Json::Value& object) {
    Json::Value renamed(Json::objectValue);
    for (const std::string& name : object.getMemberNames()) renamed[camelCaseName(name)] = object[name];
    return renamed;
}
