#pragma once
// The JSON keys, value words and channel table of the Wi-Fi settings
// (collection "wifi"): the access point, the client with its saved
// networks, and the chip.
#include <cstdint>
#include <map>
#include <string>

namespace NRV {
namespace GWX {
namespace WifiKeys {

inline const std::string MODEL_NAME = "wifi";
inline const std::string COLLECTION = "wifi";
inline const std::string ENTRY_POINT = "wifi";

inline const std::string KEY_AP = "ap";
inline const std::string KEY_CLIENT = "client";

// Members of "ap" (and, where the same, of the client and its networks).
inline const std::string KEY_ENABLED = "enabled";
inline const std::string KEY_CHANNEL = "channel";
inline const std::string KEY_MAX_CLIENTS = "maxClients";
inline const std::string KEY_NETWORK_MODE = "networkMode";
inline const std::string KEY_SECURITY = "security";
inline const std::string KEY_ALGORITHM = "algorithm";
inline const std::string KEY_MODE = "mode";
inline const std::string KEY_PSK = "psk";
inline const std::string KEY_ENCRYPTION = "encryption";
inline const std::string KEY_DEFAULT_KEY = "defaultKey";
inline const std::string KEY_KEYS = "keys";
inline const std::string KEY_PASSPHRASE = "passphrase";
inline const std::string KEY_SSID = "ssid";
inline const std::string KEY_BEACON_INTERVAL = "beaconInterval";
inline const std::string KEY_DTIM_INTERVAL = "dtimInterval";
inline const std::string KEY_RTS_THRESHOLD = "rtsThreshold";
inline const std::string KEY_COUNTRY_CODE = "countryCode";

// Members of "client" and of its networks.
inline const std::string KEY_NETWORK = "network";
inline const std::string KEY_NAME = "name";
inline const std::string KEY_PASSWORD = "password";
inline const std::string KEY_USERNAME = "username";
inline const std::string KEY_NETWORKS = "networks";
inline const std::string KEY_SAVED_NETWORKS = "savedNetworks";

inline const std::string KEY_DUAL_BAND = "dual_band";
inline const std::string KEY_CHIP_TYPE = "chipType";
inline const std::string KEY_REGION = "region";

// Wi-Fi chips.
inline const std::string CHIP_WL12XX = "wl12xx";
inline const std::string CHIP_WL18XX = "wl18xx";
inline const std::string CHIP_RS9113 = "rs9113";
inline const std::string CHIP_MT7622 = "mt7622";
inline const std::string CHIP_UNKNOWN = "unknown";

// Sides of the network a Wi-Fi interface joins.
inline const std::string NETWORK_LAN = "LAN";
inline const std::string NETWORK_WAN = "WAN";

// 802.11 modes ("networkMode").
inline const std::string MODE_BGN = "bgn";
inline const std::string MODE_B = "b";
inline const std::string MODE_G = "g";
inline const std::string MODE_N = "n";
inline const std::string MODE_BG = "bg";
inline const std::string MODE_NG = "ng";

// The channel the access point picks itself.
inline const std::string AUTO = "AUTO";

inline const std::string SECURITY_NONE = "NONE";
inline const std::string SECURITY_WEP = "WEP";
inline const std::string SECURITY_WPA_PSK = "WPA-PSK";
inline const std::string SECURITY_WPA2_PSK = "WPA2-PSK";
inline const std::string SECURITY_WPA_WPA2_PSK = "WPA/WPA2-PSK";

inline const std::string CIPHER_TKIP = "TKIP";
inline const std::string CIPHER_AES = "AES";
inline const std::string CIPHER_TKIP_AES = "TKIP+AES";

// The channels the access point may be set to: 0 to 14 in the 2.4 GHz band,
// then the 5 GHz channels (each maps to itself).
inline const std::map<uint16_t, uint16_t> CHANNELS = {
    {0, 0},     {1, 1},     {2, 2},     {3, 3},     {4, 4},     {5, 5},     {6, 6},     {7, 7},     {8, 8},
    {9, 9},     {10, 10},   {11, 11},   {12, 12},   {13, 13},   {14, 14},   {34, 34},   {36, 36},   {40, 40},
    {44, 44},   {48, 48},   {52, 52},   {56, 56},   {60, 60},   {64, 64},   {100, 100}, {104, 104}, {108, 108},
    {112, 112}, {116, 116}, {120, 120}, {124, 124}, {128, 128}, {132, 132}, {136, 136}, {140, 140}, {149, 149},
    {153, 153}, {157, 157}, {161, 161}, {165, 165}, {184, 184}, {188, 188}, {192, 192}, {196, 196},
};

}  // namespace WifiKeys
}  // namespace GWX
}  // namespace NRV
