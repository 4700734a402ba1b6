/*
 * Helpers shared by the device console commands: the open database and live device list, default
 * profile names, page statements, count answers and the "moved" event. database() throws instead
 * of returning null, so a command run with no database open stops with an exception. The
 * live-device and gateway lookups instead answer null or empty when their source is absent.
 * pageOutput and pageSql together turn the words of a page command into its output form and
 * statement.
 */
#include "DeviceConsole.h"

#include <cctype>
#include <cstdio>

#include "ConsoleOutput.h"
#include "StoredRecords.h"
#include "Database/SqlException.h"
#include "Lora/EventQueue.h"
#include "Lora/MacLinks.h"
#include "Util/HexText.h"
#include "nrv/JsonNesting.h"

namespace DeviceConsole {

ILoraDatabase& database() {
    ILoraDatabase* current = currentDatabase();
    if (current == nullptr) throw SqlDb::Exception(Exception::KIND, __LINE__, __FILE__, "database is not open", -1);
    return *current;
}

DeviceMemoryList::DevicePointer findLiveDevice(uint32_t devAddr) {
    DeviceMemoryList* list = currentDeviceList();
    // With no current list, the answer is a null pointer and no lookup is made.
    return list != nullptr ? list->find(devAddr) : nullptr;
}

// Any text other than exactly "B" or "C", lowercase and empty included, gives the class A name.
std::string defaultNetworkProfileName(const std::string& classLetter) {
    if (classLetter == "B") return "DEFAULT-CLASS-B";
    if (classLetter == "C") return "DEFAULT-CLASS-C";
    return "DEFAULT-CLASS-A";
}

std::string jsonRefusal(const std::string& parseErrors) {
    // Nesting errors are passed through as they are; every other parse error gets the one fixed
    // refusal.
    return NRV::isJsonNestingError(parseErrors) ? parseErrors : "array or object expected";
}

uint32_t readUnsignedDecimal(const std::string& word) {
    uint32_t page = 0;
    for (char c : word) {
        // Only leading digits count: "12x" gives 12, and "x" or "" gives 0. Larger values wrap
        // modulo 2^32.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        page = page * 10 + static_cast<uint32_t>(c - '0');
    }
    return page;
}

ListOutput pageOutput(CommandParser& parser) {
    std::string mode = parser.popWord();
    // A leading "json" is optional. After "file", the next word is the file path.
    if (mode == "json") mode = parser.popWord();
    if (mode == "file") return ListOutput(ListOutput::Form::JSON_FILE, parser.popWord());
    return ListOutput(ListOutput::Form::JSON);
}

std::string pageSql(const std::string& select, uint32_t page) {
    // 32-bit arithmetic written as a signed number, as the statement always
    // had it: a huge page number gives an offset past every row.
    char offset[16];
    std::snprintf(offset, sizeof offset, "%d", static_cast<int32_t>(page * PAGE_ROWS));
    return select + " LIMIT " + std::to_string(PAGE_ROWS) + " OFFSET " + offset;
}

void writeCount(uint32_t count) {
    Json::Value answer(Json::objectValue);
    answer["count"] = static_cast<int32_t>(count);
    ConsoleWriteText(jsonToString(answer));
}

std::vector<uint64_t> listedGateways() {
    GatewayView* view = macLinks().gateways;
    // With no gateway view, the event carries an empty array.
    return view != nullptr ? view->gatewayEuis() : std::vector<uint64_t>();
}

void publishMovedEvent(const Lora::EUI& first, const Lora::EUI& second) {
    Json::Value gateways(Json::arrayValue);
    for (uint64_t eui : listedGateways()) gateways.append(euiText(eui));
    // The topic joins the two EUIs' texts with "/", and the payload is the JSON array of gateway
    // EUI texts.
    queueMqttText(first.text() + "/" + second.text(), "moved", jsonToString(gateways));
}

}  // namespace DeviceConsole
