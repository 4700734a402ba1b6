#pragma once
// The JSON keys of the serial modem pass-through settings (collection
// "serialModemPassthrough"): the line settings of the port handed to the
// attached host.
#include <string>

namespace NRV {
namespace GWX {
namespace SerialModemPassthroughKeys {

inline const std::string MODEL_NAME = "serialModemPassthrough";
inline const std::string COLLECTION = "serialModemPassthrough";
inline const std::string ENTRY_POINT = "serialModemPassthrough";

inline const std::string KEY_BAUD_RATE = "baudRate";
inline const std::string KEY_DATA_BITS = "dataBits";
inline const std::string KEY_FLOW_CONTROL = "flowControl";
inline const std::string KEY_PARITY = "parity";
inline const std::string KEY_STOP_BITS = "stopBits";

}  // namespace SerialModemPassthroughKeys
}  // namespace GWX
}  // namespace NRV
