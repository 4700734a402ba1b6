#pragma once
// The JSON keys and value words of the GPS settings (collection "gps"),
// shared by the model, its controller and the position thread.
#include <string>

namespace NRV {
namespace GWX {
namespace GpsKeys {

inline const std::string MODEL_NAME = "gps";
inline const std::string COLLECTION = "gps";
inline const std::string ENTRY_POINT = "gps";

// The NMEA client that forwards sentences to a remote host.
inline const std::string KEY_CLIENT = "client";
inline const std::string KEY_ENABLED = "enabled";
inline const std::string KEY_PASSWORD = "password";
inline const std::string KEY_PORT = "port";
inline const std::string KEY_PROTOCOL = "protocol";
inline const std::string KEY_REMOTE_HOST = "remoteHost";

// The NMEA sentences sent and how they are tagged.
inline const std::string KEY_NMEA = "nmea";
inline const std::string KEY_GGA = "gga";
inline const std::string KEY_GLL = "gll";
inline const std::string KEY_GSA = "gsa";
inline const std::string KEY_GSV = "gsv";
inline const std::string KEY_ID = "id";
inline const std::string KEY_ID_PREFIX = "idPrefix";
inline const std::string KEY_INTERVAL = "interval";
inline const std::string KEY_RMC = "rmc";
inline const std::string KEY_VTG = "vtg";

inline const std::string KEY_CHIP_TYPE = "chipType";
// The NMEA server that local clients connect to.
inline const std::string KEY_SERVER = "server";
inline const std::string KEY_DUMP_SERIAL_PORT = "dumpSerialPort";

// The position as the receiver last reported it.
inline const std::string KEY_COORDINATES = "coordinates";
inline const std::string KEY_LONGITUDE = "longitude";
inline const std::string KEY_LATITUDE = "latitude";
inline const std::string KEY_ALTITUDE = "altitude";
inline const std::string KEY_TIMESTAMP = "timestamp";
inline const std::string KEY_NUM_SATELLITES = "numSatellites";
inline const std::string KEY_FIX_STATUS = "fixStatus";

// Receiver chips.
inline const std::string CHIP_UBLOX = "u-blox";
inline const std::string CHIP_VENUS = "venus";
inline const std::string CHIP_UNKNOWN = "unknown";

}  // namespace GpsKeys
}  // namespace GWX
}  // namespace NRV
