#pragma once
// The check of the 802.1X supplicant settings ("dot1x") of one
// network-interface entry, run by the network-interfaces model for every
// entry that has them. Certificates and keys are verified by the board's
// certificate tool `nrv-cert-rsa`, to which they are handed in private work
// files under /var/run that never outlive one check.
//
// The network-interfaces model calls it as
//     std::string error; int32_t code = 0;
//     if (!validateDot1x(*this, entry, error, code)) return fail(error, code);
#include <cstdint>
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

// `niData` is the whole "ni" collection (its "switch"."virtualIfaces" limits
// 802.1X on switch interfaces). True when the entry's "dot1x" is acceptable
// (or absent); else false with the complaint in `error` (replaced) and its
// HTTP code in `code`.
bool validateDot1x(const Json::Value& niData, const Json::Value& entry, std::string& error, int32_t& code);

// The parts of the check, for the tests.
class Dot1xCheck {
public:
    explicit Dot1xCheck(const Json::Value& niData) : m_niData(niData) {}

    bool validateDot1x(const Json::Value& entry);
    bool validateDot1xTypes(const Json::Value& dot1x);
    bool checkCaCertificate(const Json::Value& params);
    bool checkClientCertificate(const Json::Value& params);

    const std::string& getError() const { return m_error; }
    int32_t getErrorCode() const { return m_code; }

    // Board paths of the work files.
    static const char* const CA_FILE;
    static const char* const CERT_FILE;
    static const char* const KEY_FILE;

private:
    bool fail(const std::string& text, int32_t code = 400);

    const Json::Value& m_niData;
    std::string m_error;
    int32_t m_code = 0;
};

// Writes `text` unchanged into the board path `path`, owner-only (0600),
// replacing the file; false when it cannot be written.
bool writeTextFile(const std::string& path, const std::string& text);

}  // namespace GWX
}  // namespace NRV
