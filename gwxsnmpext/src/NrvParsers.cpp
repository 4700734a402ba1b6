/*
 * Parses the texts the router API reports into MIB values. The nrvmib parsers handle numeric and
 * address forms. They split 64-bit counters into halves, check dotted IPv4 addresses part by part
 * before converting them with inet_pton, read MAC addresses and domain names, and classify a text
 * as IPv4, DNS name or neither. The nrvroutermib parsers turn status and mode words into enum
 * values by a case-insensitive substring search through a fixed table, where the first entry found
 * wins, so longer words that contain shorter ones must come first. Most of them return true with a
 * fallback value when no word matches; the match-only ones return false and leave the output
 * untouched.
 */
#include "NrvParsers.h"

#include <arpa/inet.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include <nrv/Text.h>

namespace gwxsnmp {
namespace nrvmib {

bool parseCounter64(const std::string& text, counter64& out) {
    uint64_t value = 0;
    // Text that does not parse returns false and leaves out untouched.
    if (!NRV::Text::parse(value, text)) return false;
    return parseCounter64(static_cast<unsigned long long>(value), out);
}

bool parseCounter64(unsigned long long value, counter64& out) {
    // Example: 0x100000002 gives high 1 and low 2.
    out.high = static_cast<u_long>((value >> 32) & 0xFFFFFFFFull);
    out.low = static_cast<u_long>(value & 0xFFFFFFFFull);
    return true;
}

bool parseInt64(const std::string& text, long long& out) {
    int64_t value = 0;
    if (!NRV::Text::parse(value, text)) return false;
    out = static_cast<long long>(value);
    return true;
}

std::vector<std::string> split(const std::string& text, char separator, int limit) {
    return NRV::Text::split(text, separator, limit);
}

std::string trim(const std::string& text) { return NRV::Text::trim(text); }

bool isValidIpAddress(const std::string& text, unsigned char* out) {
    // Four parts between dots, each an integer of 0 to 255 as the base
    // library reads integers. The parts are read in place (an address part
    // fits a short string): the tables check every address cell of every row.
    if (std::count(text.begin(), text.end(), '.') != 3) return false;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part has no dot after it; find returns npos, and min turns that into the end of
        // the text.
        const std::size_t end = std::min(text.find('.', start), text.size());
        int32_t value = 0;
        // A part outside 0 to 255, such as "256", rejects the whole address.
        if (!NRV::Text::parse(value, text.substr(start, end - start)) || value < 0 || value > 255) return false;
        // Bytes are written as each part passes, so a text rejected at a later part leaves the
        // earlier bytes of out changed.
        out[part] = static_cast<unsigned char>(value);
        start = end + 1;
    }
    return true;
}

bool parseIpAddress(const std::string& text, IpAddress& out) {
    unsigned char checked[4];
    if (!isValidIpAddress(text, checked)) return false;
    in_addr address{};
    // Both checks must pass for the address to be stored.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    memcpy(out.bytes, &address.s_addr, 4);
    return true;
}

bool isValidMacAddress(const std::string& text, unsigned char* out) {
    const std::vector<std::string> parts = split(text, ':', 0);
    if (parts.size() != 6) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        uint32_t value = 0;
        // Each part must be exactly two hex digits, so "0a" is accepted and "a" is rejected.
        if (parts[i].size() != 2 || !NRV::Text::parseHex(value, parts[i])) return false;
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
}

bool parseMacAddress(const std::string& text, MacAddress& out) { return isValidMacAddress(text, out.bytes); }

bool isValidDomainName(const std::string& text) {
    // Texts of 256 characters or more are rejected.
    if (text.size() >= 256) return false;
    // Labels of 1 to 63 characters between dots, none beginning with "-".
    std::size_t labelLength = 0;
    // The loop runs one step past the end so that the last label is also checked. An empty text, a
    // leading or trailing dot, or "a..b" all produce an empty label and give false.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (labelLength == 0 || labelLength > 63) return false;
            labelLength = 0;
            continue;
        }
        const char c = text[i];
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_';
        // A hyphen may appear inside a label but not at its start; an underscore is also allowed.
        if (!allowed || (labelLength == 0 && c == '-')) return false;
        ++labelLength;
    }
    return true;
}

bool parseInetAddress(const std::string& text, InetAddress& out) {
    out = InetAddress();
    // A failed IPv4 check can leave some bytes already written, which is why both other branches
    // clear ipv4.
    if (isValidIpAddress(text, out.ipv4)) {
        out.type = INET_IPV4;
    } else if (isValidDomainName(text)) {
        memset(out.ipv4, 0, sizeof out.ipv4);
        out.type = INET_DNS;
        out.name = text;
    } else {
        memset(out.ipv4, 0, sizeof out.ipv4);
    }
    // Always true; callers go by out.type, which distinguishes text that is neither form.
    return true;
}

}  // namespace nrvmib

namespace nrvroutermib {

namespace {

struct Word {
    const char* text;
    int value;
};

bool containsIgnoringCase(const std::string& text, const char* word) {
    // strcasestr matches the word anywhere in the text, ignoring case.
    return strcasestr(text.c_str(), word) != nullptr;
}

// The first word of `words` (ordered longer-first where one holds another)
// found in the text.
template <typename Enum, std::size_t N>
bool match(const std::string& text, const Word (&words)[N], Enum& out) {
    // Table order decides the result: the first word contained in the text wins.
    for (const Word& word : words) {
        if (containsIgnoringCase(text, word.text)) {
            out = static_cast<Enum>(word.value);
            return true;
        }
    }
    return false;
}

template <typename Enum, std::size_t N>
bool matchOr(const std::string& text, const Word (&words)[N], int noMatch, Enum& out) {
    // Always succeeds: when no word is found, out is set to noMatch.
    if (!match(text, words, out)) out = static_cast<Enum>(noMatch);
    return true;
}

}  // namespace

bool parseOnOff(const std::string& text, OnOff& out) {
    static const Word words[] = {{"ON", ON}, {"OFF", OFF}};
    return matchOr(text, words, 0, out);
}

bool parseActivePassive(const std::string& text, ActivePassive& out) {
    static const Word words[] = {{"ACTIVE", ACTIVE}, {"PASSIVE", PASSIVE}};
    return matchOr(text, words, 0, out);
}

bool parseCellularConnectionStatus(const std::string& text, CellularConnectionStatus& out) {
    static const Word words[] = {
        {"Wait modem", WAIT_MODEM},
        {"Starting", STARTING},
        {"Waiting for demand to trigger the link", WAITING_FOR_DEMAND},
        {"In process of establishing PPP link", ESTABLISHING_PPP},
        {"PPP Link is up", PPP_LINK_UP},
        {"PPP Link is down", PPP_LINK_DOWN},
        {"Idle timeout occurred, waiting for demand", IDLE_TIMEOUT},
        {"Stopping", STOPPING},
    };
    // Uses match rather than matchOr, so unknown text returns false and leaves out unchanged.
    return match(text, words, out);
}

bool parseRadioType(const std::string& text, RadioType& out) {
    static const Word words[] = {{"CDMA", RADIO_CDMA}, {"GSM", RADIO_GSM}, {"LTE", RADIO_LTE}};
    // Empty text returns false and leaves out unchanged; any other unknown text gives 0.
    if (text.empty()) return false;
    return matchOr(text, words, 0, out);
}

bool parseRadioService(const std::string& text, RadioService& out) {
    // "EGPRS" comes before "GPRS" because it contains it, so "EGPRS" does not turn into GPRS.
    static const Word words[] = {{"EGPRS", SERVICE_EGPRS}, {"GPRS", SERVICE_GPRS}, {"WCDMA", SERVICE_WCDMA},
                                 {"HSDPA", SERVICE_HSDPA}, {"LTE", SERVICE_LTE}};
    if (text.empty()) return false;
    return matchOr(text, words, 0, out);
}

bool parseOpenVpnTynnelType(const std::string& text, OpenVpnTynnelType& out) {
    static const Word words[] = {{"SERVER", OPENVPN_SERVER}, {"CLIENT", OPENVPN_CLIENT}, {"CUSTOM", OPENVPN_CUSTOM}};
    return matchOr(text, words, 0, out);
}

bool parseSerialToIpMode(const std::string& text, SerialToIpMode& out) {
    static const Word words[] = {{"SERVER", SERIAL_SERVER}, {"CLIENT", SERIAL_CLIENT}};
    return matchOr(text, words, 0, out);
}

bool parseSerialToProtocol(const std::string& text, SerialToProtocol& out) {
    // The stored words are "UDP", "TCP" and "SSL/TLS".
    static const Word words[] = {{"udp", SERIAL_UDP}, {"tcp", SERIAL_TCP}, {"tls", SERIAL_TLS}};
    return matchOr(text, words, 0, out);
}

bool parseRadiusAuthType(const std::string& text, RadiusAuthType& out) {
    // PAP needs an exact match because "EAP-TTLSv0/PAP" also contains "PAP"; as a substring entry
    // in the table it would catch that text too.
    if (strcasecmp(text.c_str(), "PAP") == 0) {
        out = RADIUS_PAP;
        return true;
    }
    static const Word words[] = {{"EAP-TTLSv0/PAP", RADIUS_EAP_TTLS_PAP},
                                 {"EAP-PEAPv0/MSCHAPv2", RADIUS_EAP_PEAP_MSCHAPV2}};
    return match(text, words, out);
}

bool parseRSyslogSeverity(const std::string& text, RSyslogSeverity& out) {
    static const Word words[] = {
        {"EMERGENCY", SEVERITY_EMERGENCY}, {"ALERT", SEVERITY_ALERT}, {"CRITICAL", SEVERITY_CRITICAL},
        {"ERROR", SEVERITY_ERROR},         {"WARNING", SEVERITY_WARNING}, {"NOTICE", SEVERITY_NOTICE},
        {"INFO", SEVERITY_INFO},           {"DEBUG", SEVERITY_DEBUG},
    };
    // A text with no severity word returns false and leaves out unchanged.
    return match(text, words, out);
}

bool parseWifiApSecurityType(const std::string& text, WiFiApSecurityMode& out) {
    // "WPA/WPA2-PSK" comes before "WPA2-PSK", which it contains, so the combined mode is found
    // first.
    static const Word words[] = {{"NONE", AP_NONE},
                                 {"WEP", AP_WEP},
                                 {"WPA/WPA2-PSK", AP_WPA_WPA2_PSK},
                                 {"WPA2-PSK", AP_WPA2_PSK},
                                 {"WPA-PSK", AP_WPA_PSK}};
    return matchOr(text, words, 0, out);
}

bool parseWifiClientConnStatus(const std::string& text, WiFiClientConnStatus& out) {
    // Empty text gives 0 and counts as parsed.
    if (text.empty()) {
        out = static_cast<WiFiClientConnStatus>(0);
        return true;
    }
    // "Not connected" comes before "Connected" because it contains it. Any non-empty text that
    // matches nothing gives CLIENT_NOT_CONNECTED.
    static const Word words[] = {{"not enabled", CLIENT_NOT_ENABLED},
                                 {"Not connected", CLIENT_NOT_CONNECTED},
                                 {"Connected", CLIENT_CONNECTED},
                                 {"Connecting", CLIENT_CONNECTING}};
    return matchOr(text, words, CLIENT_NOT_CONNECTED, out);
}

bool parseNiLanWan(const std::string& text, NiLanWan& out) {
    static const Word words[] = {{"lan", NI_LAN}, {"wan", NI_WAN}};
    return matchOr(text, words, 0, out);
}

bool parseNiType(const std::string& text, NiType& out) {
    static const Word words[] = {{"ETHER", NI_ETHER},     {"PPP", NI_PPP},       {"WIFI_AS_WAN", NI_WIFI_AS_WAN},
                                 {"WIFI_AP", NI_WIFI_AP}, {"BRIDGE", NI_BRIDGE}, {"BT_NAP", NI_BT_NAP}};
    return matchOr(text, words, 0, out);
}

bool parseNiIpAssignMode(const std::string& text, NiIpAssignMode& out) {
    // The "-ADDRESSES-ONLY" forms come before the plain "DHCP" and "PPP" entries they contain.
    static const Word words[] = {{"STATIC", ASSIGN_STATIC},
                                 {"DHCP-ADDRESSES-ONLY", ASSIGN_DHCP_ADDRESSES_ONLY},
                                 {"DHCP", ASSIGN_DHCP},
                                 {"PPP-ADDRESSES-ONLY", ASSIGN_PPP_ADDRESSES_ONLY},
                                 {"PPP", ASSIGN_PPP}};
    return matchOr(text, words, 0, out);
}

bool parseTowerIdHex(const std::string& text, long& out) {
    uint32_t value = 0;
    // Values with the top bit set are rejected so the result stays within the signed 32-bit range:
    // "7FFFFFFF" is accepted and "80000000" gives false.
    if (!NRV::Text::parseHex(value, text) || (value & 0x80000000u) != 0) return false;
    out = static_cast<long>(value);
    return true;
}

}  // namespace nrvroutermib
}  // namespace gwxsnmp
