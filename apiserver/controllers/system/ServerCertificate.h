#pragma once
// Entry point "certificate": the web server's one TLS certificate, kept with
// its private key in "/var/config/server.pem". Shows it, makes a new
// self-signed one, or installs an uploaded certificate-and-key file once
// openssl has checked it. An installed certificate is used from the next
// boot on; until then the save-and-apply command is asked for a reboot.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class CertificateController : public Controller {
public:
    // What a request path asks for.
    enum RequestKey { KEY_LIST = 0, KEY_DETAILS = 1, KEY_UPLOAD = 2, KEY_CREATE = 3, KEY_UNKNOWN = 4 };

    // Outcomes of the steps below; getErrorMessage names each.
    enum Status {
        OK = 0,
        FILE_NOT_VALID = 1,
        EXPIRED = 2,
        NO_PRIVATE_KEY = 3,
        KEY_ENCRYPTED = 4,
        KEY_MISMATCH = 5,
        WRITE_FAILED = 6,
        READ_FAILED = 7,
    };

    // Board paths.
    static const char* const SERVER_FILE;
    static const char* const CANDIDATE_FILE;
    static const char* const PREVIOUS_FILE;
    static const char* const TEXT_FILE;
    static const char* const UPDATE_MARKER;
    static const uint64_t MAX_UPLOAD_SIZE = 20480;

    CertificateController();

    static RequestKey getRequestKey(const std::string& path);
    static std::string getErrorMessage(int status);
    // Parts of an `openssl x509 -text` dump; "" when absent.
    static std::string getSubject(const std::string& text);
    static void getValidityPeriod(const std::string& text, std::string& from, std::string& to);
    // Checks the candidate file, whose whole content is `content`.
    static Status checkCertificateFile(const std::string& content);
    static bool isUpdatePending();

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    ApplyRules::ServiceList getServicesToRestart(const Json::Value& current, const Json::Value& differences,
                                                 const Json::Value& rules) override;

private:
    static Status readCertificateText(std::string& text);
    // Writes a new key and self-signed certificate into the candidate file.
    // False with a client error in the response for a bad request value.
    bool generateSelfSigned(const Json::Value& data, Status& status);
    static Status installNewCertificate();
    static void setUpdatePending();

    bool upload(const Json::Value& data, const Json::Value& request);
    bool create(const Json::Value& data);
    bool failWith(Status status);
};

}  // namespace GWX
}  // namespace NRV
