#pragma once
// Stand-in of the board maker's cellular-radio library: the key and value
// texts of the radio records, the radio object made by the factory and the
// conversions from a radio model name to its technology class and to the
// maker's short code. Only the names are relied on; the texts are the
// library's own.
#include <string>

namespace NRV {
namespace IO {

class ICellularRadio {
public:
    // Members of the static radio record.
    static inline const std::string KEY_CODE = "code";
    static inline const std::string KEY_TYPE = "type";
    static inline const std::string KEY_MODEL = "model";
    static inline const std::string KEY_FIRMWARE = "firmware";
    static inline const std::string KEY_FIRMWARE_BUILD = "firmwareBuild";
    static inline const std::string KEY_CARRIER = "carrier";
    static inline const std::string KEY_IMEI = "imei";
    static inline const std::string KEY_IMSI = "imsi";
    static inline const std::string KEY_MDN = "mdn";
    static inline const std::string KEY_MSID = "msid";
    static inline const std::string KEY_SUPPORTED_CELL_MODES = "supportedCellModes";
    static inline const std::string KEY_SIM_CARRIER_CODE = "simCarrierCode";
    static inline const std::string KEY_VENDOR_FIRMWARE = "vendorFirmware";
    static inline const std::string KEY_SIM_MCC = "simMcc";
    static inline const std::string KEY_SIM_MNC = "simMnc";
    static inline const std::string KEY_MEID = "meid";
    // Members of the dynamic radio record.
    static inline const std::string KEY_ROAMING = "roaming";
    static inline const std::string KEY_NETWORK = "network";
    static inline const std::string KEY_CID = "cid";
    static inline const std::string KEY_LAC = "lac";
    static inline const std::string KEY_RSSI = "rssi";
    static inline const std::string KEY_CELL_MODE = "cellMode";
    static inline const std::string KEY_RSSIDBM = "rssidBm";
    // Request member of MDN programming: the master subsidy lock code.
    static inline const std::string KEY_MSL = "msl";

    // Values.
    static inline const std::string VALUE_UNKNOWN = "Unknown";
    static inline const std::string VALUE_UNAVAILABLE = "Unavailable";
    static inline const std::string VALUE_TYPE_CDMA = "CDMA";
    static inline const std::string VALUE_TYPE_GSM = "GSM";
    static inline const std::string VALUE_TYPE_LTE = "LTE";

    // Result codes of the conversions.
    static const int SUCCESS = 0;
    static const int FAILURE = 1;

    virtual ~ICellularRadio() = default;
    virtual const std::string& getName() const = 0;
    virtual const std::string& getPort() const = 0;

    // The technology class of a radio model (VALUE_TYPE_*); FAILURE and the
    // type untouched for a model the library does not know.
    static int convertModelToType(const std::string& model, std::string& type);
    // The maker's short code of a radio model ("TZH1"). The radio object,
    // when given, must be of that model. FAILURE and the code untouched for
    // an unknown model or a radio of another model.
    static int convertModelToNrvShortCode(const std::string& model, std::string& code, ICellularRadio* radio);
};

class CellularRadioFactory {
public:
    CellularRadioFactory() = default;
    // A radio object for a model on an AT port, owned by the caller; null
    // for a model the library does not know.
    ICellularRadio* create(const std::string& model, const std::string& port);
};

}  // namespace IO
}  // namespace NRV
