#pragma once
// What the device, live-device and session commands share: the database and
// device list they work on, the default network profile of a class letter,
// the moved event and the lookups of a device by EUI.
#include <cstdint>
#include <string>
#include <vector>

#include "Database/LoraDatabase.h"
#include "Device/DeviceMemoryList.h"
#include "Lora/EUI.h"

namespace DeviceConsole {

// Rows of a "page" of devices or sessions.
constexpr uint32_t PAGE_ROWS = 500;

// The process's database. Throws SqlDb::Exception while there is none, so
// the dispatcher answers it as a database failure.
ILoraDatabase& database();

// The live device with the DevAddr, or null (also while there is no device
// list). The device stays valid for the holder even if another thread
// removes it from the list meanwhile.
DeviceMemoryList::DevicePointer findLiveDevice(uint32_t devAddr);

// "DEFAULT-CLASS-B" for "B", "DEFAULT-CLASS-C" for "C", "DEFAULT-CLASS-A"
// for anything else (the letter is compared as given).
std::string defaultNetworkProfileName(const std::string& classLetter);

// Why an add command refuses its JSON text, given the parse's errors ("" when
// it parsed to a value the command does not take): the readers' own text for
// one nested too deep, else "array or object expected".
std::string jsonRefusal(const std::string& parseErrors);

// A number word (a page, a counter): its leading decimal digits, 0 when
// there are none.
uint32_t readUnsignedDecimal(const std::string& word);

// The EUIs of the listed gateways, in list order.
std::vector<uint64_t> listedGateways();

// Queues the "moved" event on lora/<first>/<second>/moved with the EUIs of
// every listed gateway as its payload.
void publishMovedEvent(const Lora::EUI& first, const Lora::EUI& second);

}  // namespace DeviceConsole
