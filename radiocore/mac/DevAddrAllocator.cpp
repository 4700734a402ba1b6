#include <random>

#include "AddressRangeSetting.h"
#include "Database/LoraDatabase.h"
#include "Device/DeviceMemoryList.h"
#include "Lora/Provisioning.h"
#include "Util/HexText.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace Lora {
namespace {

// Random draws before the range is searched in order.
constexpr int RANDOM_TRIES = 1000;
// Network addresses 0 and all ones are never handed out.
constexpr uint32_t LOWEST_ADDRESS = 1;
constexpr uint32_t HIGHEST_ADDRESS = 0x01FFFFFE;
constexpr int NWKID_SHIFT = 25;
constexpr uint32_t NWKID_MASK = 0x7F;

uint32_t nwkIdBits() {
    const uint32_t netId = parseNetId(configText("lora", "netID"));
    return (netId & NWKID_MASK) << NWKID_SHIFT;
}

uint32_t drawAddress(uint32_t low, uint32_t high) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(low, high)(generator);
}

bool noAddress() {
    NRV_LOG_ERROR("No address available for new device.");
    return false;
}

}  // namespace

bool allocateDevAddr(const EUI& devEui, uint32_t& devAddr, AddressReservation& reservation) {
    // A device that joined before keeps its address.
    if (ILoraDatabase* database = currentDatabase())
        if (database->getDeviceAddress(devEui, devAddr)) return true;
    return allocateFreeDevAddr(devAddr, reservation);
}

bool allocateFreeDevAddr(uint32_t& devAddr, AddressReservation& reservation) {
    const NetworkAddressRange range = configuredAddressRange();
    DeviceMemoryList* list = currentDeviceList();
    const uint32_t high = std::min(range.end, HIGHEST_ADDRESS);
    const uint32_t low = std::max(range.start, LOWEST_ADDRESS);
    if (list == nullptr || !range.valid || low > high) return noAddress();

    const uint32_t nwkId = nwkIdBits();
    for (int attempt = 0; attempt < RANDOM_TRIES; ++attempt) {
        const uint32_t candidate = drawAddress(low, high) | nwkId;
        if (list->reserveAddress(candidate)) {
            devAddr = candidate;
            reservation.hold(*list, devAddr);
            return true;
        }
    }
    // A nearly full range: the draws keep hitting taken addresses, so the
    // free ones are searched in order.
    if (!list->reserveFreeAddress(low | nwkId, high | nwkId, devAddr)) return noAddress();
    reservation.hold(*list, devAddr);
    return true;
}

}  // namespace Lora
