#pragma once
// The device record (collection "system"): identity, firmware, accessory
// cards, capability switches, operating mode and a few system-wide flags.
// Every controller that depends on the hardware builds one on the spot,
// asks it and drops it; nothing is cached.
//
// The record also takes the device information file at start-up, whose
// members differ from board to board, so updates may add members the stored
// record lacks; the system PUT refuses those itself.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// The names the record shares with the rest of the API server.
namespace SystemRecord {

// Collection and model name.
inline const std::string NAME = "system";

inline const std::string KEY_DATETIME = "datetime";
inline const std::string KEY_DATE = "date";
inline const std::string KEY_TIME = "time";
inline const std::string KEY_DEFAULT_DEVICE_NAME = "defaultDeviceName";
inline const std::string KEY_DEVICE_NAME = "deviceName";
inline const std::string KEY_DEVICE_HOSTNAME = "deviceHostname";
inline const std::string KEY_UUID = "uuid";
inline const std::string KEY_CAPABILITIES = "capabilities";
inline const std::string KEY_ACCESSORY_CARDS = "accessoryCards";
inline const std::string KEY_FIRMWARE = "firmware";
inline const std::string KEY_FIRMWARE_RELEASE = "firmwareRelease";
inline const std::string KEY_FIRMWARE_IMAGE_ID = "firmwareImageId";
inline const std::string KEY_SIGNED_FIRMWARE_VALIDATION = "signedFirmwareValidation";
inline const std::string KEY_PRODUCT_ID = "productId";
inline const std::string KEY_IMEI = "imei";
inline const std::string KEY_IMSI = "imsi";
inline const std::string KEY_DEVICE_ID = "deviceId";
inline const std::string KEY_DB_DIRTY = "dbDirty";
inline const std::string KEY_RESTART_NEEDED = "restartNeeded";
inline const std::string KEY_OEM_STRING_1 = "oemString1";
inline const std::string KEY_OEM_STRING_2 = "oemString2";
inline const std::string KEY_LORA_EUI = "loraEui";
inline const std::string KEY_LORA_PRODUCT_ID = "loraProductId";
inline const std::string KEY_LORA_HW_VERSION = "loraHwVersion";
inline const std::string KEY_LORA_FPGA_VERSION = "loraFpgaVersion";
inline const std::string KEY_PLATFORM = "platform";
inline const std::string KEY_MAC_ADDRESS = "macAddress";
inline const std::string KEY_MAC_BLUETOOTH = "macBluetooth";
inline const std::string KEY_MAC_WIFI = "macWifi";
inline const std::string KEY_ETH_SWITCH = "ethSwitch";
inline const std::string KEY_MODE = "mode";
inline const std::string KEY_HARDWARE_VERSION = "hardwareVersion";
inline const std::string KEY_OEM_CONFIG_SET = "oemConfigSet";
inline const std::string KEY_FIRST_TIME_SETUP = "firstTimeSetup";
inline const std::string KEY_PPP_TTY = "ppptty";
inline const std::string KEY_CMD_TTY = "cmdtty";
// Members only the system GET answers.
inline const std::string KEY_APPLY_IN_PROGRESS = "applyInProgress";
inline const std::string KEY_API_VERSION = "apiVersion";
inline const std::string KEY_UPTIME = "uptime";
inline const std::string KEY_POWER_CYCLES = "power_cycles";
inline const std::string KEY_TOTAL_UPTIME = "total_uptime";
inline const std::string KEY_RADIO = "radio";

inline const std::string CAPABILITY_WIFI = "wifi";
inline const std::string CAPABILITY_EXTERNAL_SERIAL_PORT = "externalSerialPort";
inline const std::string CAPABILITY_CELL = "cell";
inline const std::string CAPABILITY_CELL_PPP = "cellPpp";
inline const std::string CAPABILITY_CELL_WWAN = "cellWwan";
inline const std::string CAPABILITY_GPS = "gps";
inline const std::string CAPABILITY_LORA = "lora";
inline const std::string CAPABILITY_GPIO = "gpio";
inline const std::string CAPABILITY_RS232 = "rs232";
inline const std::string CAPABILITY_RS422 = "rs422";
inline const std::string CAPABILITY_RS485 = "rs485";
inline const std::string CAPABILITY_SERIAL = "serial";
inline const std::string CAPABILITY_BATTERY = "battery";
inline const std::string CAPABILITY_NODE_RED = "nodeRed";
inline const std::string CAPABILITY_ETH_SWITCH = "ethSwitch";
inline const std::string CAPABILITY_DOCKER = "docker";
inline const std::string CAPABILITY_TPM = "tpm";
inline const std::string CAPABILITY_BLUETOOTH = "bluetooth";
inline const std::string CAPABILITY_LORA_NETWORK_SERVER = "loraNetworkServer";
inline const std::string CAPABILITY_FLEXIBLE_SERIAL_PORT = "flexibleSerialPort";

inline const std::string MODE_ROUTER = "ROUTER";
inline const std::string MODE_PPP_PASSTHROUGH = "PPP-IP PASSTHROUGH";
inline const std::string MODE_SERIAL_PASSTHROUGH = "SERIAL-MODEM PASSTHROUGH";

// The board's default host name.
inline const std::string HOSTNAME_DEFAULT_FILE = "/etc/hostname.default";

}  // namespace SystemRecord

class System : public Model {
public:
    enum Mode : int32_t { ROUTER = 0, PPP_PASSTHROUGH = 1, SERIAL_PASSTHROUGH = 2 };

    // The stored record.
    System();
    // The given record instead of the stored one.
    explicit System(const Json::Value& data);
    ~System() override;

    // True only when "capabilities" holds the name as a boolean true.
    bool hasCapability(const std::string& name) const;
    // The mode by its text; router for a missing or unknown text.
    int32_t getMode() const;
    // Stores the mode's text (router for an unknown number); does not save.
    bool setMode(const int32_t& mode);
    // Empty when missing or not a text.
    std::string getDeviceId() const;
    std::string getUuid() const;
    // The tag that download file names carry: identity, firmware and today's
    // date, with no "/" in it.
    std::string buildFileTag() const;
    // The same for a given platform kind and local time.
    std::string buildFileTag(uint8_t platform, const std::tm& localTime) const;

    // Creates the collection first when the configuration has none.
    bool save() override;
    Json::Value getDefaults() override;

    // The capabilities that every record must carry, in check order.
    static const std::vector<std::string>& requiredCapabilities();

protected:
    bool doValidate() override;

private:
    void completeRecord();
    // The cellular radio's device nodes, which are the same on every product.
    void setModemPorts(const std::string& productId);
    bool validateCapabilities(const Json::Value& capabilities);
    bool validateEthSwitch();
    bool validateStrings(const std::vector<std::string>& keys);
    // The member as text, empty when missing or not a text.
    std::string textOf(const std::string& key) const;
};

}  // namespace GWX
}  // namespace NRV
