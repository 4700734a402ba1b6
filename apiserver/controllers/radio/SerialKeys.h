#pragma once
// The JSON keys and port types of the serial port settings (collection
// "serial"), shared by the model and its controller.
#include <string>

namespace NRV {
namespace GWX {
namespace SerialKeys {

inline const std::string MODEL_NAME = "serial";
inline const std::string COLLECTION = "serial";
inline const std::string ENTRY_POINT = "serial";

inline const std::string KEY_BAUD_RATE = "baudRate";
inline const std::string KEY_DATA_BITS = "dataBits";
inline const std::string KEY_FLOW_CONTROL = "flowControl";
inline const std::string KEY_PARITY = "parity";
inline const std::string KEY_STOP_BITS = "stopBits";
inline const std::string KEY_TYPE = "type";
inline const std::string KEY_MODBUS = "modbus";
inline const std::string KEY_RS4XX_TERMINATION = "rs4xxTermination";

// Electrical interfaces of the port ("type").
inline const std::string TYPE_RS232 = "RS-232";
inline const std::string TYPE_RS422 = "RS-422";
inline const std::string TYPE_RS485 = "RS-485";
inline const std::string TYPE_RS485_HALF = "RS-485-HALF";

}  // namespace SerialKeys
}  // namespace GWX
}  // namespace NRV
