/*
 * Checks a bridge certificate and private key pair. PrivateFile turns each PEM text into a
 * uniquely named temporary file that lasts as long as the object holding it.
 * checkBridgeCredentials runs the certificate tool on the two paths and stops at the first check
 * that fails. Both files are local objects, so they are unlinked on every return path.
 */
#include "controllers/apps/MqttBrokerCredentials.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

namespace NRV {
namespace GWX {

namespace {

const char* const CERT_TOOL = "nrv-cert-rsa";
const char* const CERTIFICATE_STEM = "/var/run/.api-mqtt-bridge-cert";
const char* const KEY_STEM = "/var/run/.api-mqtt-bridge-key";

// A file only this process can read, holding `text`; removed when the
// object goes. path() is empty when it could not be written.
class PrivateFile {
public:
    PrivateFile(const char* boardStem, const std::string& text) {
        // mkostemp replaces the six trailing X's in place, so the pattern is copied into a
        // writable, NUL-terminated buffer.
        const std::string pattern = NRV::Paths::map(boardStem) + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkostemp creates the file exclusively. O_CLOEXEC keeps the descriptor out of any program
        // this process later executes.
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        // On failure m_path stays empty, which the caller reads as "could not be written".
        if (fd < 0) return;
        m_path = name.data();
        std::size_t written = 0;
        // write may take fewer bytes than asked, so the loop resumes at the offset reached; a
        // count of 0 or -1 ends it.
        while (written < text.size()) {
            const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
            if (count <= 0) break;
            written += static_cast<std::size_t>(count);
        }
        const bool closed = ::close(fd) == 0;
        // A short write or a failed close deletes the file, so a truncated PEM is never handed to
        // the tool.
        if (written != text.size() || !closed) {
            ::unlink(m_path.c_str());
            m_path.clear();
        }
    }
    ~PrivateFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    // Copying is deleted so that two objects never unlink the same path.
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A check passes only when the tool exits with status 0.
bool passes(const std::vector<std::string>& arguments) { return NRV::System::execute(CERT_TOOL, arguments) == 0; }

}  // namespace

std::string checkBridgeCredentials(const std::string& certificate, const std::string& privateKey) {
    const PrivateFile certificateFile(CERTIFICATE_STEM, certificate);
    const PrivateFile keyFile(KEY_STEM, privateKey);
    // Both files are made before this test, so if only one failed, the other is still unlinked at
    // return.
    if (certificateFile.path().empty() || keyFile.path().empty()) return "Failed to save file";
    const std::string& cert = certificateFile.path();
    const std::string& key = keyFile.path();
    // The key is in the clear: its pass phrase is the empty text.
    if (!passes({"check-cert", cert})) return "Not valid Local RSA certificate";
    if (!passes({"check-privkey", key, ""})) return "Not valid Local RSA private key";
    if (!passes({"check-match-certkey", cert, key, ""})) return "Private key does not match the Local RSA certificate";
    return "";
}

}  // namespace GWX
}  // namespace NRV
