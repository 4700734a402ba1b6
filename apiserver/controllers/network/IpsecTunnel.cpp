/*
 * Validates one IPsec tunnel element of the "ipsecTunnels" array collection. doValidate walks the
 * fields in a fixed order and stops at the first failure, leaving the complaint in errorText and
 * errorCode. Subnet arrays go through validateSubnetList and validateSubnet, and the remote list
 * is also tested pair by pair by hasOverlappingSubnets on host-order addresses. Under the "rsasig"
 * method, checkCertificates writes the three PEM texts to owner-only work files and runs the
 * certificate tool on them in sequence. A WorkFiles guard unlinks those files on every return
 * path.
 */
#include "controllers/network/IpsecTunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "core/FieldValidators.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const std::string NAME = "name";
const std::string DESCRIPTION = "description";
const std::string ENABLED = "enabled";
const std::string REMOTE_WAN_IP = "remoteWanIp";
const std::string REMOTE_SUBNETS = "remoteSubnets";
const std::string LOCAL_SUBNETS = "localSubnets";
const std::string IKELIFE = "ikelife";
const std::string PERFECT_FORWARD_SECRECY = "perfectForwardSecrecy";
const std::string ENCRYPT_METHOD = "encryptMethod";
const std::string REMOTE_ID = "remoteId";
const std::string LOCAL_ID = "localId";
const std::string RETRIES = "retries";
const std::string AUTH_METHOD = "authMethod";
const std::string PSK = "psk";
const std::string CA_CERT = "caCert";
const std::string LOCAL_CERT = "localCert";
const std::string LOCAL_PRIV_KEY = "localPrivKey";
const std::string UID = "uid";
const std::string KEYLIFE = "keylife";
const std::string COMPRESSION = "compression";
const std::string TYPE = "type";
const std::string ALLOW_ALL_TRAFFIC = "allowAllTraffic";
const std::string PHASE1 = "phase1";
const std::string PHASE2 = "phase2";
const std::string NAT_TRAVERSAL = "natTraversal";
const std::string AGGRESSIVE_MODE = "aggressiveMode";
const std::string CHECK_PERIOD = "checkPeriod";
const std::string IP = "ip";
const std::string MASK = "mask";

const std::string RSASIG = "rsasig";
const std::string CERT_TOOL = "nrv-cert-rsa";

// Length limits handed to the string validators: 15 for the name, 250 for ordinary texts and 3000
// for each PEM text.
const uint32_t NAME_LENGTH = 15;
const uint32_t TEXT_LENGTH = 250;
const uint32_t PEM_LENGTH = 3000;

// The accepted "encryptMethod" values; the empty text is one of them, so a tunnel may leave the
// method unset.
const std::vector<std::string>& encryptMethods() {
    static const std::vector<std::string> methods = {"", "3des", "aes", "aes128", "aes192", "aes256"};
    return methods;
}

// Board paths of the certificate work files.
const std::string& caWorkFile() {
    static const std::string path = "/var/run/.api-ipsec-ca";
    return path;
}
const std::string& certWorkFile() {
    static const std::string path = "/var/run/.api-ipsec-cert";
    return path;
}
const std::string& keyWorkFile() {
    static const std::string path = "/var/run/.api-ipsec-key";
    return path;
}

// A missing member or a non-string reads as "", so numbers and booleans are empty here.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// True only for a present boolean true; a string "true" or a number counts as false.
bool isTrue(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isBool() && member->asBool();
}

// The prefix length of a subnet's "mask", a number or a number text.
uint32_t prefixOf(const Json::Value& subnet) {
    const Json::Value* mask = NRV::API::findMember(subnet, MASK);
    if (mask == nullptr) return 0;
    uint32_t prefix = 0;
    if (mask->isString()) {
        if (!NRV::Text::parse(prefix, mask->asString())) return 0;
    } else if (mask->isUInt()) {
        prefix = mask->asUInt();
    } else if (mask->isDouble() && mask->asDouble() >= 0 && mask->asDouble() <= 32) {
        prefix = static_cast<uint32_t>(mask->asDouble());
    }
    // Clamping keeps prefixToMask's shift in range; a text "40" becomes 32.
    return prefix > 32 ? 32 : prefix;
}

// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; otherwise 24 gives
// 0xFFFFFF00 and 32 gives 0xFFFFFFFF.
uint32_t prefixToMask(uint32_t prefix) { return prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix); }

// Removes the certificate work files whatever happened before.
class WorkFiles {
public:
    WorkFiles() = default;
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;
    ~WorkFiles() {
        for (const std::string* path : {&caWorkFile(), &certWorkFile(), &keyWorkFile()})
            ::unlink(NRV::Paths::map(*path).c_str());
    }
};

// Any nonzero result from execute counts as a refusal.
bool certToolAccepts(const std::vector<std::string>& arguments) {
    return NRV::System::execute(CERT_TOOL, arguments) == 0;
}

}  // namespace

IpsecTunnel::IpsecTunnel()
    : Model(Builder("ipsecTunnel", "ipsecTunnels")
                .setArrayCollection(NAME)
                .allowKey(PHASE1)
                .allowKey(PHASE2)
                .allowKey(NAT_TRAVERSAL)
                .allowKey(AGGRESSIVE_MODE)
                .allowKey(CHECK_PERIOD)
                .resolveDefaults()) {}

// Seeds the builder with the given element through setDefaults before resolving defaults.
IpsecTunnel::IpsecTunnel(const Json::Value& data)
    : Model(Builder("ipsecTunnel", "ipsecTunnels")
                .setArrayCollection(NAME)
                .allowKey(PHASE1)
                .allowKey(PHASE2)
                .allowKey(NAT_TRAVERSAL)
                .allowKey(AGGRESSIVE_MODE)
                .allowKey(CHECK_PERIOD)
                .setDefaults(data)
                .resolveDefaults()) {}

bool IpsecTunnel::doValidate() {
    // A model is reused for element after element (migration, verification).
    errorText.clear();
    errorCode = 0;

    if (!validateString(NAME, NAME_LENGTH) || !validateString(DESCRIPTION, TEXT_LENGTH) || !validateBool(ENABLED) ||
        !validateIpOrDomain(REMOTE_WAN_IP))
        return false;
    if (!validateSubnetList(REMOTE_SUBNETS, "array of remote subnets cannot be empty", true)) return false;
    if (!validateSubnetList(LOCAL_SUBNETS, "array of local subnets cannot be empty", false)) return false;
    if (!validateUInt(IKELIFE) || !validateBool(PERFECT_FORWARD_SECRECY)) return false;

    // The string check must pass first; otherwise a non-string would read as "" through textOf and
    // match the empty entry of the list.
    if (!validateString(ENCRYPT_METHOD, TEXT_LENGTH)) return false;
    const std::string method = textOf(*this, ENCRYPT_METHOD);
    bool knownMethod = false;
    for (const std::string& known : encryptMethods()) knownMethod = knownMethod || method == known;
    if (!knownMethod)
        return fail("[" + ENCRYPT_METHOD + "] must be one of the following: " +
                    "3des, aes128, aes192, aes256, or an empty string");

    if (!validateIdentity(REMOTE_ID, "] invalid Remote ID.") || !validateIdentity(LOCAL_ID, "] invalid Local ID."))
        return false;
    if (!validateUInt(RETRIES) || !validateString(AUTH_METHOD, TEXT_LENGTH)) return false;
    // Passing true makes every validation of an rsasig tunnel run the external tool on its PEM
    // texts.
    if (!checkCertificates(*this, true)) return false;
    if (!validateBool(UID) || !validateUInt(KEYLIFE) || !validateBool(COMPRESSION) ||
        !validateString(TYPE, TEXT_LENGTH) || !validateBool(ALLOW_ALL_TRAFFIC))
        return false;

    // Keys of later layouts, checked only when present.
    for (const std::string* key : {&PHASE1, &PHASE2})
        if (NRV::API::findMember(*this, *key) != nullptr && !validateString(*key, TEXT_LENGTH)) return false;
    for (const std::string* key : {&NAT_TRAVERSAL, &AGGRESSIVE_MODE})
        if (NRV::API::findMember(*this, *key) != nullptr && !validateBool(*key)) return false;
    if (NRV::API::findMember(*this, CHECK_PERIOD) != nullptr && !validateUInt(CHECK_PERIOD)) return false;
    return true;
}

bool IpsecTunnel::validateSubnetList(const std::string& key, const char* emptyMessage, bool checkOverlap) {
    if (!validateArray(key)) return false;
    const Json::Value& subnets = (*this)[key];
    // Because this uses isTrue, an "enabled" that is missing or not a boolean counts as disabled,
    // and the empty list passes.
    if (subnets.empty()) return !isTrue(*this, ENABLED) || fail(emptyMessage);
    for (Json::ArrayIndex i = 0; i < subnets.size(); ++i)
        if (!validateSubnet(subnets[i], static_cast<int>(i), key)) return false;
    // Only the remote list asks for this test, so local subnets may overlap one another.
    if (checkOverlap && hasOverlappingSubnets(subnets)) return fail("remote subnets cannot be overlapped or duplicated");
    return true;
}

// Refuses a double quote anywhere and the three characters space-colon-space. The complaint is
// appended after "[" + key, so it must begin with "]".
bool IpsecTunnel::validateIdentity(const std::string& key, const char* complaint) {
    if (!validateString(key, TEXT_LENGTH)) return false;
    const std::string identity = textOf(*this, key);
    if (identity.find('"') != std::string::npos || identity.find(" : ") != std::string::npos)
        return fail("[" + key + complaint);
    return true;
}

bool IpsecTunnel::validateSubnet(const Json::Value& subnet, int index, const std::string& arrayKey) {
    // The prefix is for a complaint only; a valid subnet leaves the text as it was.
    const std::string before = errorText;
    const int32_t codeBefore = errorCode;
    // A negative index keeps the caller's text and code, so the complaint is appended to whatever
    // prefix is already there.
    if (index >= 0) {
        errorText = "[" + arrayKey + "][" + std::to_string(index) + "] ";
        errorCode = 0;
    }
    if (!subnet.isObject()) {
        errorText += "- is not object.";
        errorCode = 400;
        return false;
    }
    if (!validateIpAddressIn(subnet, IP)) return false;
    // The address checker lets the empty text pass; a subnet needs an address.
    if (textOf(subnet, IP).empty()) {
        errorText += "[" + IP + "] is not a valid ip address";
        errorCode = 400;
        return false;
    }
    int32_t code = 0;
    std::string complaint;
    // On a failed number check the code comes from checkUInt, not a fixed 400.
    if (!NRV::API::checkUInt(subnet, MASK, code, complaint)) {
        errorText += "ip mask should be numeric value.  Expecting 1-32" + complaint;
        errorCode = code;
        return false;
    }
    const Json::Value& mask = subnet[MASK];
    // Read as 64 bits so a large value is compared whole rather than narrowed; a double is
    // truncated, so 24.9 gives 24.
    const uint64_t prefix = mask.isDouble() ? static_cast<uint64_t>(mask.asDouble()) : mask.asLargestUInt();
    // Each mask must be 1 to 32; 33 yields "[33] is not a valid mask.  Expecting 1-32".
    if (prefix == 0 || prefix > 32) {
        errorText += "[" + std::to_string(prefix) + "] is not a valid mask.  Expecting 1-32";
        errorCode = 400;
        return false;
    }
    // Restoring both fields undoes the index prefix, so a valid subnet leaves the error state as
    // it found it.
    errorText = before;
    errorCode = codeBefore;
    return true;
}

// ntohl puts the first octet in the high byte, so masks from prefixToMask apply directly; a text
// that fails to parse reads as 0.0.0.0.
uint32_t IpsecTunnel::ipv4ToHostOrder(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return 0;
    return ntohl(address.s_addr);
}

bool IpsecTunnel::hasOverlappingSubnets(const Json::Value& subnets) {
    if (!subnets.isArray()) return false;
    for (Json::ArrayIndex i = 0; i < subnets.size(); ++i) {
        for (Json::ArrayIndex j = i + 1; j < subnets.size(); ++j) {
            const uint32_t a = ipv4ToHostOrder(textOf(subnets[i], IP));
            const uint32_t b = ipv4ToHostOrder(textOf(subnets[j], IP));
            const uint32_t prefixA = prefixOf(subnets[i]);
            const uint32_t prefixB = prefixOf(subnets[j]);
            // A prefix of 0 gives mask 0, so such an entry matches every other entry.
            const uint32_t mask = prefixToMask(prefixA < prefixB ? prefixA : prefixB);
            if (((a ^ b) & mask) == 0) return true;
        }
    }
    return false;
}

bool IpsecTunnel::validatePskFields(const Json::Value& element) {
    return validateStringIn(element, PSK, TEXT_LENGTH) && validateStringIn(element, AUTH_METHOD, TEXT_LENGTH);
}

// Parent directories of the mapped path are made first; a path without a slash, or with only a
// leading one, skips that step.
bool IpsecTunnel::writeTextFile(const std::string& path, const std::string& text) {
    const std::string mapped = NRV::Paths::map(path);
    const std::string::size_type slash = mapped.rfind('/');
    if (slash != std::string::npos && slash > 0) NRV::Paths::makeDirectories(mapped.substr(0, slash));
    // A key lands here: owner-only from the start, and never through a link.
    const int fd = ::open(mapped.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // O_CREAT's mode applies only to a new file, so fchmod enforces 0600 on a file that already
    // existed.
    bool written = ::fchmod(fd, 0600) == 0;
    std::size_t offset = 0;
    while (written && offset < text.size()) {
        const ssize_t count = ::write(fd, text.data() + offset, text.size() - offset);
        // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot
        // spin.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) written = false;
        else offset += static_cast<std::size_t>(count);
    }
    // close runs in every case, and a failing close reports failure even after a full write.
    return ::close(fd) == 0 && written;
}

bool IpsecTunnel::checkCertificates(const Json::Value& element, bool checkFiles) {
    // Made first so that its destructor unlinks the work files on every return below, the early
    // type failures included.
    WorkFiles cleanup;
    if (!validateStringIn(element, CA_CERT, PEM_LENGTH) || !validateStringIn(element, LOCAL_CERT, PEM_LENGTH) ||
        !validateStringIn(element, LOCAL_PRIV_KEY, PEM_LENGTH) || !validateStringIn(element, AUTH_METHOD, TEXT_LENGTH))
        return false;
    // Any other method, the empty one included, needs only the type checks above.
    if (textOf(element, AUTH_METHOD) != RSASIG) return true;

    if (textOf(element, CA_CERT).empty()) return fail("CA Certificate must contain valid certificate in PEM format.");
    if (textOf(element, LOCAL_CERT).empty())
        return fail("Local RSA Certificate must contain valid certificate in PEM format.");
    if (textOf(element, LOCAL_PRIV_KEY).empty())
        return fail("Local RSA Private Key must contain valid private key in PEM format.");
    // Without checkFiles only presence is checked; neither the work files nor the tool are
    // touched.
    if (!checkFiles) return true;

    // The short-circuit stops at the first write that fails, and all three writes share one
    // complaint.
    if (!writeTextFile(caWorkFile(), textOf(element, CA_CERT)) ||
        !writeTextFile(certWorkFile(), textOf(element, LOCAL_CERT)) ||
        !writeTextFile(keyWorkFile(), textOf(element, LOCAL_PRIV_KEY)))
        return fail("Failed to save file");
    return runCertificateChecks();
}

// Runs the tool four times in a fixed order: the CA certificate, the local certificate, the
// private key, then whether key and certificate match. The first refusal is reported.
bool IpsecTunnel::runCertificateChecks() {
    const std::string ca = NRV::Paths::map(caWorkFile());
    const std::string cert = NRV::Paths::map(certWorkFile());
    const std::string key = NRV::Paths::map(keyWorkFile());
    // The key carries no pass phrase: the tool takes an empty one.
    if (!certToolAccepts({"check-cert", ca})) return fail("Not valid CA certificate");
    if (!certToolAccepts({"check-cert", cert})) return fail("Not valid Local RSA certificate");
    if (!certToolAccepts({"check-privkey", key, ""})) return fail("Not valid Local RSA private key");
    if (!certToolAccepts({"check-match-certkey", cert, key, ""}))
        return fail("Private key does not match the Local RSA certificate");
    return true;
}

}  // namespace GWX
}  // namespace NRV
