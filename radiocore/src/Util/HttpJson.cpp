/*
 * Sends JSON requests through a libcurl handle shared by the process. curlJsonRequest takes the
 * client's lock and hands over to transfer, which moves header members out of the body and sets
 * the headers, timeouts and, for HTTPS, the TLS options from the "network" configuration. It then
 * performs the request and parses the answer within a size and a nesting limit. Afterwards the
 * handle is reset, so the next caller starts from libcurl's defaults.
 */
#include "Util/HttpJson.h"

#include <curl/curl.h>

#include <exception>
#include <memory>

#include "Process/ProcessIdentity.h"
#include "Process/SecretMask.h"
#include "Process/SharedHttp.h"
#include "Util/JoinServerFiles.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"
#include "nrv/DefaultJson.h"
#include "nrv/JsonNesting.h"

namespace {

// CURLOPT_TIMEOUT bounds the whole transfer and CURLOPT_CONNECTTIMEOUT only the connection phase,
// so one slow request holds the client's lock for about a minute at most.
constexpr long TRANSFER_TIMEOUT_SECONDS = 60;
constexpr long CONNECT_TIMEOUT_SECONDS = 20;
// Only these two statuses count as success; transfer returns any other status to the caller as it
// is.
constexpr long HTTP_OK = 200;
constexpr long HTTP_CREATED = 201;
// Written by start-up from the "network" certificate texts.
const char* const SERVER_CA_FILE = JoinServerFiles::SERVER_CA;
const char* const CLIENT_CERT_FILE = JoinServerFiles::CLIENT_CERT;
const char* const CLIENT_KEY_FILE = JoinServerFiles::CLIENT_KEY;

// Taking less than was given makes libcurl end the transfer with an error.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* target) {
    std::string& answer = *static_cast<std::string*>(target);
    const std::size_t length = size * count;
    // The answer never grows past the maximum, so the subtraction cannot wrap, and an answer of
    // exactly the maximum is still taken.
    if (length > NRV::JSON_MESSAGE_MAX_BYTES - answer.size()) return 0;
    answer.append(data, length);
    return length;
}

// Used when the caller wants no body: the answer is accepted but not kept.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct HeaderList {
    curl_slist* list = nullptr;
    // Frees the list on every way out of transfer, after curl_easy_perform has used it.
    ~HeaderList() { curl_slist_free_all(list); }
    // A line break in a value would start a header of its own.
    void add(const std::string& name, const std::string& value) {
        std::string line = name + ": ";
        for (char c : value)
            if (c != '\r' && c != '\n') line += c;
        // curl_slist_append copies the text, so line may go out of scope afterwards.
        list = curl_slist_append(list, line.c_str());
    }
};

// The member as text, taken out of the body; "" when it is absent.
std::string takeMember(Json::Value& body, const char* name) {
    // Removing the member keeps it out of the JSON body; a number or an object comes back in its
    // JSON form.
    if (!body.isObject() || !body.isMember(name)) return std::string();
    const Json::Value value = body[name];
    body.removeMember(name);
    return value.isString() ? value.asString() : Json::writeString(Json::StreamWriterBuilder(), value);
}

// Read through a const reference: a lookup must not add members to the
// shared configuration.
bool networkFlag(const char* key) {
    const Json::Value& config = networkServerConfig();
    if (!config.isObject() || !config.isMember("network")) return false;
    const Json::Value& network = config["network"];
    if (!network.isObject() || !network.isMember(key)) return false;
    const Json::Value& value = network[key];
    // Only a true boolean turns a flag on; the text "true" or the number 1 does not.
    return value.isBool() && value.asBool();
}

std::string networkText(const char* key) { return configText("network", key); }

void setUpTls(CURL* easy) {
    if (networkFlag("joinServerCheck")) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // An inline certificate text means start-up wrote it to the fixed CA file; otherwise the
        // configured path is used, and with neither one libcurl's default CA store applies.
        const std::string caFile = networkText("joinServerCert").empty() ? networkText("joinServerCertFile")
                                                                          : std::string(SERVER_CA_FILE);
        if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, NRV::Paths::map(caFile).c_str());
    } else {
        // Without joinServerCheck, neither the certificate nor the host name is checked.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (!networkText("joinServerClientCert").empty()) {
        // The certificate and key are the files that start-up writes; they are used only when
        // joinServerClientCert has text, and their paths go through NRV::Paths::map.
        curl_easy_setopt(easy, CURLOPT_SSLCERT, NRV::Paths::map(CLIENT_CERT_FILE).c_str());
        curl_easy_setopt(easy, CURLOPT_SSLKEY, NRV::Paths::map(CLIENT_KEY_FILE).c_str());
    }
}

int transfer(SharedHttp& client, const std::string& url, const Json::Value& request, Json::Value& response,
             bool collect, const std::string& method) {
    // Without a handle nothing is attempted and -1 is returned.
    CURL* easy = client.easy;
    if (easy == nullptr) {
        NRV_LOG_ERROR("CURL call to Server failed - %s", "no HTTP client");
        return -1;
    }
    // A copy, so removing the header members leaves the caller's request unchanged.
    Json::Value body = request;
    std::string serial = takeMember(body, "brisal_serial");
    // An absent or empty brisal_serial falls back to the process's gateway serial.
    if (serial.empty()) serial = processIdentity().gatewaySerial;
    const std::string token = takeMember(body, "token");
    const std::string timestamp = takeMember(body, "timestamp");

    HeaderList headers;
    headers.add("Accept", "application/json");
    headers.add("Content-Type", "application/json");
    headers.add("charsets", "utf-8");
    headers.add("X-API-SERIAL", serial);
    if (!token.empty()) headers.add("X-API-HASH", token);
    if (!timestamp.empty()) headers.add("X-API-TIMESTAMP", timestamp);

    NRV_LOG_TRACE("Server URL: [%s]", url.c_str());
    std::string answer;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    // An empty text offers every content encoding this libcurl can decode.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, TRANSFER_TIMEOUT_SECONDS);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    if (client.share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, client.share);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect ? collectBody : discardBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    // Any URL that names "https:" takes the TLS settings, so that a plain
    // address sending the client on to HTTPS verifies as configured too.
    // Schemes are case-insensitive: "HTTPS:" counts as well.
    if (NRV::Text::toLowerCase(url).find("https:") != std::string::npos) setUpTls(easy);
    const std::string bodyText = Json::writeString(Json::StreamWriterBuilder(), body);
    // Keys and tokens in a body or an answer never reach the log.
    if (NRV::Logger::isPrintable(NRV::Logger::TRACE_LEVEL))
        NRV_LOG_TRACE("request body: %s", Json::writeString(Json::StreamWriterBuilder(), maskSecrets(body)).c_str());
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // CUSTOMREQUEST changes only the verb, and the body still goes out as for a POST; any
        // method other than GET and PUT is sent as POST.
        if (method == "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodyText.size()));
        // COPYPOSTFIELDS makes libcurl keep its own copy of the body.
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, bodyText.c_str());
    }

    const CURLcode result = curl_easy_perform(easy);
    if (result != CURLE_OK) {
        NRV_LOG_ERROR("CURL call to Server failed - %s", curl_easy_strerror(result));
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Any other status is returned as it is, and the caller then nulls the response.
    if (status != HTTP_OK && status != HTTP_CREATED) {
        NRV_LOG_ERROR("%s failed CODE:%d BODY:[%s]", method.c_str(), static_cast<int>(status),
                      NRV::Text::forLog(answer).c_str());
        return static_cast<int>(status);
    }
    std::string errors;
    // With collect off nothing is parsed and parsed stays false, so the steps below that need
    // collect are skipped.
    const bool parsed = collect && NRV::parseJson(answer, response, errors);
    if (collect && !parsed && NRV::isJsonNestingError(errors)) {
        NRV_LOG_TRACE("%s code: %d answer refused: %s", method.c_str(), static_cast<int>(status), errors.c_str());
        return HTTP_ANSWER_TOO_DEEP;
    }
    if (NRV::Logger::isPrintable(NRV::Logger::TRACE_LEVEL)) {
        const std::string shown =
            parsed ? Json::writeString(Json::StreamWriterBuilder(), maskSecrets(response)) : answer;
        NRV_LOG_TRACE("%s code: %d response:[%s]", method.c_str(), static_cast<int>(status),
                      NRV::Text::forLog(shown).c_str());
    }
    // A 200 or 201 whose body is not JSON still returns 0, with a null response.
    if (collect && !parsed) {
        response = Json::Value();
        NRV_LOG_TRACE("%s code: %d Unable parse text as JSON [%s]", method.c_str(), static_cast<int>(status),
                      NRV::Text::forLog(answer).c_str());
    }
    return 0;
}

}  // namespace

int curlJsonRequest(SharedHttp& client, const std::string& url, const Json::Value& request, Json::Value& response,
                    bool collectBody, const std::string& method) {
    // Cleared first, so no failure path leaves an earlier answer in place.
    response = Json::Value();
    NRV::LockGuard guard(client.lock);
    int result = -1;
    // An exception from the JSON or libcurl steps is logged and reported as -1 instead of
    // escaping, so the handle is still reset below.
    try {
        result = transfer(client, url, request, response, collectBody, method);
    } catch (const std::exception&) {
        NRV_LOG_ERROR("Exception caught during CURL call to [%s]", url.c_str());
        result = -1;
    }
    if (result != 0) response = Json::Value();
    // Nothing of this request's options carries over to the next one.
    if (client.easy != nullptr) curl_easy_reset(client.easy);
    return result;
}
