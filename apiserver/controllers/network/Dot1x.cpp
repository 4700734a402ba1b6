/*
 * Validates the 802.1X settings of one network-interface entry. validateDot1x checks member types
 * first, then the interface kind, then the fields the chosen EAP method needs. Certificates and
 * keys go to the certificate tool through short-lived work files. Dot1xCheck keeps the first
 * refusal in m_error and m_code through fail, and the free validateDot1x copies them out. The
 * check holds only a reference to the "ni" data, so that data must outlive it. writeTextFile
 * creates each work file fresh and owner-only, and removes it when writing fails.
 */
#include "controllers/network/Dot1x.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "core/FieldValidators.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

const char* const Dot1xCheck::CA_FILE = "/var/run/.api-dot1x-ca";
const char* const Dot1xCheck::CERT_FILE = "/var/run/.api-dot1x-cert";
const char* const Dot1xCheck::KEY_FILE = "/var/run/.api-dot1x-key";

namespace {

const char* const CERT_TOOL = "nrv-cert-rsa";
// These are the length limits given to checkString: SHORT_TEXT for names and pass phrases,
// PEM_TEXT for the certificate and key texts.
const uint32_t SHORT_TEXT = 250;
const uint32_t PEM_TEXT = 20480;

std::string textOf(const Json::Value& node, const char* key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// A work file that is removed when the check that wrote it ends, whatever
// its outcome.
class WorkFile {
public:
    // The board path is mapped once. The destructor unlinks that mapped path, so the file is
    // removed even when a check returns early on a refusal.
    explicit WorkFile(const char* boardPath) : m_path(NRV::Paths::map(boardPath)) {}
    ~WorkFile() { ::unlink(m_path.c_str()); }
    // Copying is disabled so that only one object ever unlinks a given path.
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    bool write(const std::string& text) { return writeTextFile(m_path, text); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The certificate tool with its arguments as one vector each: the pass
// phrase reaches it exactly as given, whatever it holds.
bool certToolPasses(const std::vector<std::string>& arguments) {
    // Only a zero exit status counts as passing.
    std::string output;
    return NRV::System::execute(CERT_TOOL, arguments, output) == 0;
}

}  // namespace

bool writeTextFile(const std::string& path, const std::string& text) {
    // A fresh owner-only file: whatever was left under the name (a file of
    // another mode, a link) is not written through.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    // O_EXCL with O_NOFOLLOW makes open fail if anything reappeared under the name after the
    // unlink, instead of reusing it. Mode 0600 limits the file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    std::size_t written = 0;
    // write may store fewer bytes than asked, so the loop resumes at the offset already reached.
    // EINTR retries; a zero or any other negative result stops with failure. An empty text writes
    // nothing and leaves an empty file.
    while (ok && written < text.size()) {
        const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            ok = false;
        }
    }
    // close always runs, and a failing close also fails the whole write. A partly written file is
    // removed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// Each call uses a fresh Dot1xCheck, so no refusal from an earlier entry carries over. On success,
// error and code are left untouched.
bool validateDot1x(const Json::Value& niData, const Json::Value& entry, std::string& error, int32_t& code) {
    Dot1xCheck check(niData);
    if (check.validateDot1x(entry)) return true;
    error = check.getError();
    code = check.getErrorCode();
    return false;
}

bool Dot1xCheck::fail(const std::string& text, int32_t code) {
    m_error = text;
    m_code = code;
    return false;
}

// All type checks write into the same scratch code and error, but only the fixed message below
// reaches the caller. The && chain stops at the first bad member, and "params" is read only after
// checkObject has passed.
bool Dot1xCheck::validateDot1xTypes(const Json::Value& dot1x) {
    int32_t code = 0;
    std::string error;
    bool valid = NRV::API::checkBool(dot1x, "enabled", code, error) &&
                 NRV::API::checkString(dot1x, "authType", SHORT_TEXT, code, error) &&
                 NRV::API::checkString(dot1x, "status", SHORT_TEXT, code, error) &&
                 NRV::API::checkObject(dot1x, "params", code, error);
    if (valid) {
        const Json::Value& params = dot1x["params"];
        for (const char* key : {"identity", "password", "anonymousIdentity", "privateKeyPassword", "domainMatch",
                                "subjectMatch", "innerAuthType"}) {
            valid = valid && NRV::API::checkString(params, key, SHORT_TEXT, code, error);
        }
        for (const char* key : {"caCertificate", "clientCertificate", "privateKey"}) {
            valid = valid && NRV::API::checkString(params, key, PEM_TEXT, code, error);
        }
        valid = valid && NRV::API::checkInt(params, "peapVersion", code, error);
    }
    // On success this returns true without calling fail. On failure, fail records code 400 and
    // returns false.
    return valid || fail("[dot1x] invalid 802.1X configuration");
}

bool Dot1xCheck::validateDot1x(const Json::Value& entry) {
    const Json::Value* dot1x = NRV::API::findMember(entry, "dot1x");
    // An entry without "dot1x" passes. A disabled one passes once its types are right.
    if (dot1x == nullptr) return true;
    if (!validateDot1xTypes(*dot1x)) return false;
    if (!(*dot1x)["enabled"].asBool()) return true;

    // textOf gives "" for a missing member. So a missing "nitype" is refused, and a missing
    // "bridge" counts as bridged and is refused too.
    if (textOf(entry, "nitype") != "ETHER") return fail("[dot1x] 802.1X is allowed only for ethernet interfaces");
    if (textOf(entry, "bridge") != "--") return fail("[dot1x] 802.1X is not allowed for bridged interfaces");
    const Json::Value* onSwitch = NRV::API::findMember(entry, "switchVirtualIface");
    // Only a switch virtual interface is looked up, by its name, under "switch/virtualIfaces" in
    // the ni data. A missing interface, a missing ports array or a single port all pass.
    if (onSwitch != nullptr && onSwitch->isBool() && onSwitch->asBool()) {
        const Json::Value* virtualIface = NRV::API::findJsonNode(
            m_niData, Json::Value::nullSingleton(), "switch/virtualIfaces/" + textOf(entry, "name"));
        const Json::Value* ports = virtualIface != nullptr ? NRV::API::findMember(*virtualIface, "ports") : nullptr;
        if (ports != nullptr && ports->isArray() && ports->size() > 1) {
            return fail("[dot1x] 802.1X is allowed on virtual interfaces with only 1 physical port");
        }
    }
    const Json::Value& params = (*dot1x)["params"];
    if (params["identity"].asString().empty()) return fail("[dot1x] username (identity) is not set");

    // The method decides what is required. EAP-PWD needs a password; EAP-TLS needs CA and client
    // certificates; EAP-TTLS and EAP-PEAP need a password, a fixed inner method and a CA
    // certificate. Any other method is refused.
    const std::string authType = (*dot1x)["authType"].asString();
    const std::string innerAuthType = params["innerAuthType"].asString();
    const bool hasPassword = !params["password"].asString().empty();
    if (authType == "EAP-PWD") {
        return hasPassword || fail("[dot1x] password is not set");
    }
    if (authType == "EAP-TLS") {
        return checkCaCertificate(params) && checkClientCertificate(params);
    }
    if (authType == "EAP-TTLS" || authType == "EAP-PEAP") {
        if (!hasPassword) return fail("[dot1x] password is not set");
        // For example, EAP-PEAP with innerAuthType "EAP-MSCHAPV2" is refused, because PEAP expects
        // "MSCHAPV2" without the prefix.
        const char* expectedInner = authType == "EAP-TTLS" ? "EAP-MSCHAPV2" : "MSCHAPV2";
        if (innerAuthType != expectedInner) {
            return fail("[dot1x] " + innerAuthType + " is not supported as an inner authentication type");
        }
        if (authType == "EAP-PEAP") {
            const int version = params["peapVersion"].asInt();
            // The accepted PEAP versions are -1, 0 and 1.
            if (version < -1 || version > 1) return fail("[dot1x] wrong EAP-PEAP version");
        }
        return checkCaCertificate(params);
    }
    return fail("[dot1x] authentication type: " + authType + " is not supported");
}

bool Dot1xCheck::checkCaCertificate(const Json::Value& params) {
    const std::string certificate = textOf(params, "caCertificate");
    if (certificate.empty()) return fail("[dot1x] CA certificate is not set");
    WorkFile file(CA_FILE);
    // A file that cannot be written is a server-side failure, hence 500 instead of the default
    // 400.
    if (!file.write(certificate)) return fail("[dot1x] failed to write CA certificate", 500);
    if (!certToolPasses({"check-cert", file.path()})) return fail("[dot1x] invalid CA certificate");
    return true;
}

bool Dot1xCheck::checkClientCertificate(const Json::Value& params) {
    const std::string certificate = textOf(params, "clientCertificate");
    const std::string key = textOf(params, "privateKey");
    const std::string passPhrase = textOf(params, "privateKeyPassword");
    if (certificate.empty()) return fail("[dot1x] client  certificate is not set");
    if (key.empty()) return fail("[dot1x] private key is not set");
    // Both work files live until this method returns, because the match check needs both at once.
    WorkFile certificateFile(CERT_FILE);
    WorkFile keyFile(KEY_FILE);
    if (!certificateFile.write(certificate)) return fail("[dot1x] failed to write client certificate", 500);
    if (!keyFile.write(key)) return fail("[dot1x] failed to write private key", 500);
    if (!certToolPasses({"check-cert", certificateFile.path()})) return fail("[dot1x] invalid client certificate");
    // The pass phrase is passed as its own argument, even when empty, both to open the key and to
    // match it against the certificate.
    if (!certToolPasses({"check-privkey", keyFile.path(), passPhrase})) return fail("[dot1x] invalid private key");
    if (!certToolPasses({"check-match-certkey", certificateFile.path(), keyFile.path(), passPhrase})) {
        return fail("[dot1x] private key does not match the client certificate");
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
