/*
 * Checks that a join server answers with JSON by running curl with a configuration file instead of
 * command-line options. The URL and the CA bundle path must be quotable, are written into a
 * private temporary file made with mkostemp, and the file is handed over by --config and removed
 * after the run. The CA bundle is a process-wide setting, starting at the default path, that
 * setCaBundle replaces and ping reads through caBundle; it is written only for https URLs. ping
 * returns true only when curl exits with 0 and its output parses as JSON, and fills `reason` only
 * when curl fails.
 */
#include "controllers/lora/JoinServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <json/json.h>

#include <nrv/DefaultJson.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

namespace NRV {
namespace GWX {
namespace JoinServer {

const char* const DEFAULT_CA_BUNDLE = "/etc/ssl/certs/DigiCert_Global_Root_CA.pem";
// Given to curl as --max-time, in seconds.
const int MAX_SECONDS = 10;

namespace {

const char* const TAG = "LORACTRL";
// mkostemp replaces the trailing XXXXXX with a unique name.
const char* const CONFIG_TEMPLATE = "/var/tmp/curl.tmp_XXXXXX";

std::string& caBundleSetting() {
    // A function-local static, so the default is in place on first use from anywhere.
    static std::string path = DEFAULT_CA_BUNDLE;
    return path;
}

// A text that can stand between double quotes of a curl configuration line
// without ending them or adding an option.
bool isQuotable(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        // A quote or backslash would end or escape the quoted value, and a control character such
        // as a line feed would begin a new option line.
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

// Only the all-lower and all-upper spellings of the scheme count.
bool isHttps(const std::string& url) { return Text::startsWith(url, "https:") || Text::startsWith(url, "HTTPS:"); }

std::string configuration(const std::string& url, const std::string& caBundlePath) {
    // --data sends "{}" with the JSON headers, which makes curl POST; --location follows
    // redirects.
    std::string lines = "--silent\n"
                        "--data \"{}\"\n"
                        "--header \"accept: application/json\"\n"
                        "--header \"content-type: application/json\"\n"
                        "--header \"charsets: utf-8\"\n"
                        "--url \"" + url + "\"\n"
                        "--location\n";
    if (isHttps(url)) lines += "--cacert \"" + caBundlePath + "\"\n";
    return lines;
}

bool writeAll(int descriptor, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(descriptor, content.data() + done, content.size() - done);
        // A return of 0 or less ends with false; partial writes are continued from where they
        // stopped.
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool isJson(const std::string& text) {
    Json::Value value;
    // Only whether the text parses counts; the parsed value is dropped.
    return NRV::parseJson(text, value);
}

}  // namespace

void setCaBundle(const std::string& boardPath) { caBundleSetting() = boardPath; }

const std::string& caBundle() { return caBundleSetting(); }

bool ping(const std::string& url, std::string& reason) {
    reason.clear();
    if (url.empty()) {
        NRV_LOG_ERROR("Unable to ping join server because URL is empty.");
        return false;
    }
    if (!isQuotable(url)) {
        NRV_LOG_ERROR("[%s] Refusing join server URL with a quote, backslash or control character", TAG);
        return false;
    }
    const std::string caBundlePath = Paths::map(caBundle());
    if (!isQuotable(caBundlePath)) {
        NRV_LOG_ERROR("[%s] The CA bundle path cannot be written into a curl config file", TAG);
        return false;
    }
    NRV_LOG_DEBUG("[%s] Making curl call to '%s'", TAG, url.c_str());

    // The result is not checked; if the folder is missing, mkostemp fails below and that is
    // reported.
    Paths::makeDirectories(Paths::map("/var/tmp"));
    std::string name = Paths::map(CONFIG_TEMPLATE);
    // mkostemp rewrites the template in place, so it needs a writable NUL-terminated copy.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // O_CLOEXEC keeps this descriptor from being inherited by the curl process.
    const int descriptor = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (descriptor < 0) {
        NRV_LOG_ERROR("[%s] Failed to generate a temporary curl config file name", TAG);
        return false;
    }
    name = buffer.data();
    const bool written = writeAll(descriptor, configuration(url, caBundlePath));
    // Closed even after a failed write, so the descriptor is never left open.
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed) {
        NRV_LOG_ERROR("[%s] Failed to generate a curl config file", TAG);
        ::unlink(name.c_str());
        return false;
    }

    std::string output;
    const int status =
        System::execute("curl", {"--config", name, "--max-time", std::to_string(MAX_SECONDS)}, output);
    ::unlink(name.c_str());
    if (status != 0) {
        // The runner gives the exit code, 128 and up for a signal, -1 when
        // curl could not be started.
        if (status < 0 || status >= 128) {
            reason = "Unknown error";
            NRV_LOG_ERROR("Failed to execute curl command: code [%d]", status);
        } else {
            // curl's exit codes are its CURLcode values, so the library gives the matching text.
            reason = curl_easy_strerror(static_cast<CURLcode>(status));
            NRV_LOG_ERROR("Call to Join Server failed - %d, %d, %s", status, status, reason.c_str());
        }
        return false;
    }
    NRV_LOG_DEBUG("received response %s\r\n", NRV::Text::forLog(output).c_str());
    // An exit of 0 with text that is not JSON, an HTML error page for instance, still counts as a
    // failure, with `reason` left empty.
    if (!isJson(output)) {
        NRV_LOG_ERROR("Unable parse text as JSON");
        return false;
    }
    return true;
}

}  // namespace JoinServer
}  // namespace GWX
}  // namespace NRV
