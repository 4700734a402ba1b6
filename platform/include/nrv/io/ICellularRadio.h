#pragma once
// Stand-in of the cellular-radio library's header: the key and value texts
// of the radio data that the radio interface publishes. Only the names are
// relied on; the texts are the library's own.
#include <string>

namespace NRV {
namespace IO {

class ICellularRadio {
public:
    // Members of the static radio data.
    static inline const std::string KEY_FIRMWARE = "firmware";
    static inline const std::string KEY_FIRMWARE_BUILD = "firmwareBuild";
    static inline const std::string KEY_CARRIER = "carrier";
    static inline const std::string KEY_MODEL = "model";
    static inline const std::string KEY_CODE = "code";
    static inline const std::string KEY_TYPE = "type";
    static inline const std::string KEY_IMEI = "imei";
    static inline const std::string KEY_MEID = "meid";
    static inline const std::string KEY_IMSI = "imsi";

    // Values.
    static inline const std::string VALUE_UNKNOWN = "Unknown";
    static inline const std::string VALUE_UNAVAILABLE = "Unavailable";
    static inline const std::string VALUE_TYPE_CDMA = "CDMA";

    virtual ~ICellularRadio() = default;
};

}  // namespace IO
}  // namespace NRV
