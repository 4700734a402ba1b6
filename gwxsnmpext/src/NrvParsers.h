#pragma once
// Conversions of the API's texts to SNMP values: numbers, counters and
// addresses (gwxsnmp::nrvmib), and the API's state words to the values of
// the MIB's enumerated objects (gwxsnmp::nrvroutermib).
#include <string>
#include <vector>

#include "NrvAgent.h"

namespace gwxsnmp {
namespace nrvmib {

// IPv4 address, network byte order.
struct IpAddress {
    unsigned char bytes[4] = {0, 0, 0, 0};
};

struct MacAddress {
    unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
};

// InetAddressType values.
enum InetAddressType : int { INET_UNKNOWN = 0, INET_IPV4 = 1, INET_DNS = 16 };

struct InetAddress {
    int type = INET_UNKNOWN;
    std::string name;           // when type is INET_DNS
    unsigned char ipv4[4] = {0, 0, 0, 0};  // when type is INET_IPV4
};

bool parseCounter64(const std::string& text, counter64& out);
bool parseCounter64(unsigned long long value, counter64& out);
bool parseInt64(const std::string& text, long long& out);
std::vector<std::string> split(const std::string& text, char separator, int limit);
std::string trim(const std::string& text);
// Dotted IPv4 text; the bytes are written as they are checked.
bool isValidIpAddress(const std::string& text, unsigned char* out);
bool parseIpAddress(const std::string& text, IpAddress& out);
// Six two-digit hexadecimal parts separated by ":".
bool isValidMacAddress(const std::string& text, unsigned char* out);
bool parseMacAddress(const std::string& text, MacAddress& out);
bool isValidDomainName(const std::string& text);
// Always true: type 1 for an IPv4 text, 16 for a host name, else 0.
bool parseInetAddress(const std::string& text, InetAddress& out);

}  // namespace nrvmib

namespace nrvroutermib {

// The words are matched case-insensitively as substrings, the longer word
// first where one contains another. Where the MIB has a "no match" value
// the parser stores it and succeeds; otherwise it fails.
enum OnOff : int { ON = 1, OFF = 2 };
enum ActivePassive : int { ACTIVE = 1, PASSIVE = 2 };
enum CellularConnectionStatus : int {
    WAIT_MODEM = 1, STARTING = 2, WAITING_FOR_DEMAND = 3, ESTABLISHING_PPP = 4,
    PPP_LINK_UP = 5, PPP_LINK_DOWN = 6, IDLE_TIMEOUT = 7, STOPPING = 8,
};
enum RadioType : int { RADIO_CDMA = 1, RADIO_GSM = 2, RADIO_LTE = 3 };
enum RadioService : int { SERVICE_GPRS = 1, SERVICE_EGPRS = 2, SERVICE_WCDMA = 3, SERVICE_HSDPA = 4, SERVICE_LTE = 5 };
enum OpenVpnTynnelType : int { OPENVPN_CUSTOM = 1, OPENVPN_SERVER = 2, OPENVPN_CLIENT = 3 };
enum SerialToIpMode : int { SERIAL_SERVER = 1, SERIAL_CLIENT = 2 };
enum SerialToProtocol : int { SERIAL_UDP = 1, SERIAL_TCP = 2, SERIAL_TLS = 3 };
enum RadiusAuthType : int { RADIUS_PAP = 1, RADIUS_EAP_TTLS_PAP = 2, RADIUS_EAP_PEAP_MSCHAPV2 = 3 };
enum RSyslogSeverity : int {
    SEVERITY_EMERGENCY = 0, SEVERITY_ALERT = 1, SEVERITY_CRITICAL = 2, SEVERITY_ERROR = 3,
    SEVERITY_WARNING = 4, SEVERITY_NOTICE = 5, SEVERITY_INFO = 6, SEVERITY_DEBUG = 7,
};
enum WiFiApSecurityMode : int { AP_NONE = 1, AP_WEP = 2, AP_WPA_PSK = 3, AP_WPA2_PSK = 4, AP_WPA_WPA2_PSK = 5 };
enum WiFiClientConnStatus : int { CLIENT_NOT_ENABLED = 1, CLIENT_NOT_CONNECTED = 2, CLIENT_CONNECTING = 3, CLIENT_CONNECTED = 4 };
enum NiLanWan : int { NI_LAN = 1, NI_WAN = 2 };
enum NiType : int { NI_ETHER = 1, NI_PPP = 2, NI_WIFI_AS_WAN = 3, NI_WIFI_AP = 4, NI_BRIDGE = 5, NI_BT_NAP = 6 };
enum NiIpAssignMode : int {
    ASSIGN_STATIC = 2, ASSIGN_DHCP = 3, ASSIGN_DHCP_ADDRESSES_ONLY = 4, ASSIGN_PPP = 5,
    ASSIGN_PPP_ADDRESSES_ONLY = 6,
};

bool parseOnOff(const std::string& text, OnOff& out);
bool parseActivePassive(const std::string& text, ActivePassive& out);
bool parseCellularConnectionStatus(const std::string& text, CellularConnectionStatus& out);
bool parseRadioType(const std::string& text, RadioType& out);
bool parseRadioService(const std::string& text, RadioService& out);
bool parseOpenVpnTynnelType(const std::string& text, OpenVpnTynnelType& out);
bool parseSerialToIpMode(const std::string& text, SerialToIpMode& out);
// "udp" 1, "tcp" 2, "tls" (also "SSL/TLS") 3.
bool parseSerialToProtocol(const std::string& text, SerialToProtocol& out);
// "PAP" must be the whole text; the EAP words are substrings.
bool parseRadiusAuthType(const std::string& text, RadiusAuthType& out);
bool parseRSyslogSeverity(const std::string& text, RSyslogSeverity& out);
bool parseWifiApSecurityType(const std::string& text, WiFiApSecurityMode& out);
// "Connected" 4, "Connecting" 3, "Wifi client is not enabled" 1, the empty
// text 0, any other text (such as "Not connected") 2.
bool parseWifiClientConnStatus(const std::string& text, WiFiClientConnStatus& out);
bool parseNiLanWan(const std::string& text, NiLanWan& out);
bool parseNiType(const std::string& text, NiType& out);
bool parseNiIpAssignMode(const std::string& text, NiIpAssignMode& out);
// Unsigned 32-bit hexadecimal that stays positive as a signed 32-bit number.
bool parseTowerIdHex(const std::string& text, long& out);

}  // namespace nrvroutermib
}  // namespace gwxsnmp
