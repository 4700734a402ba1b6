#include "LoraApp/NetworkSettings.h"

namespace NRV {
namespace LoRa {

NetworkSettings& NetworkSettings::instance() {
    static NetworkSettings settings;
    return settings;
}

}  // namespace LoRa
}  // namespace NRV
