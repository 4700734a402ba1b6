/*
 * The constants are inline std::string objects, so every file that includes the header shares one
 * object for each name. They fall into four groups: the single name used for the model, the
 * collection and the entry point; the member keys of the settings and of their nested sections;
 * the words stored as values, for caller kinds, context IP modes, authentication types, protocols,
 * carrier firmware and UE modes; and the keys of the modem's init strings and advanced carrier
 * configuration. All comparisons against these words in the shown code are exact and
 * case-sensitive.
 */
#pragma once
// The JSON keys and value words of the cellular link settings (collection
// "ppp"), shared by the model, its controller and its legacy files.
#include <string>

namespace NRV {
namespace GWX {
namespace PppKeys {

// PppController builds its routes on MODEL_NAME and ENTRY_POINT, while getDefaults reads
// COLLECTION from the default layer.
inline const std::string MODEL_NAME = "ppp";
inline const std::string COLLECTION = "ppp";
inline const std::string ENTRY_POINT = "ppp";

inline const std::string KEY_AUTHENTICATION = "authentication";
inline const std::string KEY_PASSWORD = "password";
// The legacy writer reads "type" in two places: as the keep-alive ping type, lowercased into
// ping-type, and as each caller entry's kind.
inline const std::string KEY_TYPE = "type";
inline const std::string KEY_USERNAME = "username";
inline const std::string KEY_CONNECT_TIMEOUT = "connectTimeout";
// This value is forced to false in PPP pass-through mode, both when the controller answers a read
// and in the dial-on-demand line of inet_ppp0_config.
inline const std::string KEY_DIAL_ON_DEMAND = "dialOnDemand";
inline const std::string KEY_DIVERSITY = "diversity";
inline const std::string KEY_ENABLED = "enabled";
inline const std::string KEY_IDLE_TIMEOUT = "idleTimeout";
inline const std::string KEY_KEEP_ALIVE = "keepAlive";
inline const std::string KEY_HOSTNAME = "hostname";
inline const std::string KEY_ICMP_COUNT = "icmpCount";
inline const std::string KEY_PING_INTERVAL = "pingInterval";
// A tcpPort of 0 is written to the legacy file as an empty tcp-port.
inline const std::string KEY_TCP_PORT = "tcpPort";
// dataRecv holds "enabled" and "window". Only when it is enabled does the window reach
// recv-monitor; otherwise recv-monitor is "0".
inline const std::string KEY_DATA_RECV = "dataRecv";
inline const std::string KEY_RADIO_REBOOT = "radioReboot";
inline const std::string KEY_WINDOW = "window";
inline const std::string KEY_PACKET_SIZE = "packetSize";
inline const std::string KEY_MAX_RETRIES = "maxRetries";
inline const std::string KEY_MTU = "mtu";
inline const std::string KEY_MRU = "mru";
inline const std::string KEY_MODEM = "modem";
inline const std::string KEY_APN_STRING = "apnString";
inline const std::string KEY_CONTEXT_ID = "contextId";
inline const std::string KEY_CONTEXT_IP_MODE = "contextIpMode";
inline const std::string KEY_BAUD_RATE = "baudRate";
inline const std::string KEY_COMMANDS = "commands";
inline const std::string KEY_CONNECT_STRING = "connectString";
// getDefaults overrides the dial number with a fixed value for certain LTE radio models.
inline const std::string KEY_DIAL_NUMBER = "dialNumber";
inline const std::string KEY_DIAL_PREFIX = "dialPrefix";
inline const std::string KEY_SIM_PIN = "simPin";
// fwSwitch takes one of the carrier codes below; getDefaults sets CARRIER_ATT for one model.
inline const std::string KEY_FW_SWITCH = "fwSwitch";
inline const std::string KEY_NAT = "nat";
inline const std::string KEY_POWER_ON_INIT_STRING = "powerOnInitString";
// The controller compares the protocol word exactly against PROTOCOL_PPP and PROTOCOL_WWAN, and
// the legacy writer stores it lowercased as modem-protocol.
inline const std::string KEY_PROTOCOL = "protocol";
inline const std::string KEY_CELLULAR_MODE = "cellularMode";
inline const std::string KEY_WAKE_UP_ON_CALL = "wakeUpOnCall";
inline const std::string KEY_ACK_STRING = "ackString";
inline const std::string KEY_CALLER_IDS = "callerIds";
inline const std::string KEY_DELAY = "delay";
inline const std::string KEY_FROM_LAN = "fromLan";
inline const std::string KEY_NETREG = "netreg";
inline const std::string KEY_TIMEOUT = "timeout";
inline const std::string KEY_ON_RING = "onRing";
inline const std::string KEY_ON_CALLER_ID = "onCallerId";
inline const std::string KEY_ON_SMS = "onSms";
inline const std::string KEY_TEXT = "text";
inline const std::string KEY_ACTION = "action";

// Kinds of caller entries.
inline const std::string CALLER = "CALLER";
// RING is written as the only line of ringid. CALLER and SMS pick the callerIds entries that go
// into callerid and smsid.
inline const std::string SMS = "SMS";
inline const std::string RING = "RING";

inline const std::string CONTEXT_IP_AUTO = "AUTO";
inline const std::string CONTEXT_IP_IP = "IP";
inline const std::string CONTEXT_IP_IPV4V6 = "IPV4V6";
inline const std::string CONTEXT_IP_IPV6 = "IPV6";

inline const std::string AUTH_NONE = "NONE";
inline const std::string AUTH_PAP = "PAP";
inline const std::string AUTH_CHAP = "CHAP";
inline const std::string AUTH_PAP_CHAP = "PAP-CHAP";
inline const std::string AUTH_CHAP_PAP = "CHAP-PAP";

// getDefaults picks WWAN in router mode when the device has the WWAN capability.
inline const std::string PROTOCOL_PPP = "PPP";
inline const std::string PROTOCOL_WWAN = "WWAN";

// Carrier firmware codes of fwSwitch.
inline const std::string CARRIER_ATT = "att";
inline const std::string CARRIER_VERIZON = "vz";
inline const std::string CARRIER_WORLDWIDE = "ww";
inline const std::string CARRIER_TMOBILE = "tm";

// The order of initStrings becomes the numbering init-string1, init-string2 and so on in
// inet_s0_config.
inline const std::string KEY_INIT_STRINGS = "initStrings";
inline const std::string KEY_ADVANCED_CARRIER_CONFIG = "advancedCarrierConfig";
inline const std::string KEY_MCC_MNC_FILTER = "mccMncFilter";
inline const std::string KEY_UE_MODE_OF_OPERATION = "ueModeOfOperation";

inline const std::string UE_MODE_AUTO = "AUTO";
inline const std::string UE_MODE_CSPS_1 = "CSPS_1";
inline const std::string UE_MODE_CSPS_2 = "CSPS_2";
inline const std::string UE_MODE_PS_1 = "PS_1";
inline const std::string UE_MODE_PS_2 = "PS_2";

}  // namespace PppKeys
}  // namespace GWX
}  // namespace NRV
