// Validating the access token of the sensor vendor's console before the
// network server relays uplinks to it. The verdict and the token the vendor
// knows are stored in the LoRa network settings through their own
// controller, so the usual checks, save and apply take care of them. The
// answer tells only whether the settings could be written: a refused token,
// an unreachable vendor or a garbled answer are stored as not validated.
#include <curl/curl.h>

#include <mutex>
#include <string>
#include <vector>

#include <nrv/DefaultJson.h>
#include <nrv/JsonText.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/lora/LoraNetworkController.h"
#include "session/LogRedaction.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

const char* const TAG = "PELLMARCONSOLE";
const char* const SETTINGS_PATH = "loraNetwork/pellmarConsole";
const char* const ERROR_PREFIX = "Pellmar Console Setup: ";
const char* const CURL_TIME_LIMIT = "5";

struct VendorConsoleSettings {
    std::mutex mutex;
    std::string url = "https://console.pellmar.com/auth/token";
    std::string caBundle;  // empty: curl's own trust store
};

VendorConsoleSettings& settings() {
    static VendorConsoleSettings instance;
    return instance;
}

// The vendor's answer as it may stand in a log line: its secrets (the
// token) redacted, or only its size when it cannot be read as JSON and
// names a secret.
std::string loggableAnswer(const std::string& output, const Json::Value* parsed) {
    if (parsed != nullptr) return NRV::compactJson(NRV::API::LogRedaction::redactJson(*parsed));
    if (NRV::API::LogRedaction::mentionsSecret(output))
        return "(" + std::to_string(output.size()) + " bytes, redacted)";
    return output;
}

// The verdict of the vendor's token check: {"validated", "token"}.
Json::Value askVendor(const std::string& token) {
    Json::Value verdict(Json::objectValue);
    verdict["validated"] = false;
    verdict["token"] = "";

    Json::Value body(Json::objectValue);
    body["token"] = token;
    std::string url;
    std::string caBundle;
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        url = settings().url;
        caBundle = settings().caBundle;
    }
    std::vector<std::string> arguments = {url,  "-X", "POST", "-m", CURL_TIME_LIMIT, "-H", "Content-Type: application/json",
                                          "-d", NRV::compactJson(body)};
    if (!caBundle.empty()) {
        arguments.push_back("--cacert");
        arguments.push_back(Paths::map(caBundle));
    }
    NRV_LOG_DEBUG("[%s] Making curl call to '%s'", TAG, url.c_str());
    std::string output;
    const int status = NRV::System::execute("curl", arguments, output);
    if (status < 0 || status > 128) {
        // Not started, or ended by a signal.
        NRV_LOG_ERROR("[%s] Failed to execute curl command: code [%d]", TAG, status);
        return verdict;
    }
    if (status != 0) {
        NRV_LOG_ERROR("[%s] Call to Pellmar Console failed - %d, %d, %s", TAG, status << 8, status,
                      curl_easy_strerror(static_cast<CURLcode>(status)));
        return verdict;
    }
    Json::Value answer;
    std::string parseError;
    const bool parsed = NRV::parseJson(output, answer, parseError);
    NRV_LOG_DEBUG("[%s] Received response %s\r\n", TAG,
                  NRV::Text::forLog(loggableAnswer(output, parsed ? &answer : nullptr)).c_str());
    if (!parsed) {
        NRV_LOG_ERROR("[%s] %s", TAG, "Pellmar Console Setup: Unable parse response text as JSON");
        return verdict;
    }
    const Json::Value& accepted = answer.isObject() ? answer["status"] : Json::Value::null;
    if (!accepted.isBool() || !accepted.asBool()) {
        NRV_LOG_ERROR("[%s] %s", TAG, "Pellmar Console Setup: Response status key is false");
        return verdict;
    }
    const Json::Value& vendorToken = answer["token"];
    verdict["validated"] = true;
    verdict["token"] = vendorToken.isString() ? vendorToken.asString() : std::string();
    return verdict;
}

}  // namespace

void CommandController::setVendorConsoleUrl(const std::string& url) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().url = url;
}

void CommandController::setVendorConsoleCaBundle(const std::string& boardPath) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().caBundle = boardPath;
}

void CommandController::setupPellmarConsole(const Json::Value& data, const Json::Value&, const std::string&) {
    const Json::Value& token = data.isObject() ? data["token"] : Json::Value::null;
    const Json::Value verdict = askVendor(token.isString() ? token.asString() : std::string());
    LoraNetworkController loraNetwork;
    const NRV::API::Response stored =
        loraNetwork.edit(NRV::API::UserRole::admin(), SETTINGS_PATH, verdict, Json::Value());
    if (stored.isError()) {
        const std::string text = ERROR_PREFIX + stored.getErrorText();
        NRV_LOG_ERROR("[%s] %s", TAG, NRV::Text::forLog(text).c_str());
        response = stored;
        response.setError(text, 400);
    }
}

}  // namespace GWX
}  // namespace NRV
