/*
 * Asks the cloud for device profile, network profile and application network records. Each public
 * call builds a JSON GET request for the path m1/<collection>/<id>, adds the gateway serial, and
 * passes the serialized text to the sendCloudRequest callback. The result is false for a refused
 * id, a missing callback, or a callback that reports failure.
 */
#include "Lora/CloudRecordRequests.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>

#include "Lora/MacLinks.h"
#include "nrv/Logger.h"

namespace {

bool isPlainId(const std::string& id) {
    // Empty, dot and double-dot ids are refused. Any other id may hold only letters, digits and -
    // _ . :, so it cannot add a slash or a path segment.
    if (id.empty() || id == "." || id == "..") return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

bool requestRecord(const char* collection, const std::string& id) {
    if (!isPlainId(id)) {
        NRV_LOG_WARNING("Refused cloud request for a %s id of %zu characters", collection, id.size());
        return false;
    }
    const MacLinks& links = macLinks();
    Json::Value request(Json::objectValue);
    request["path"] = std::string("m1/") + collection + "/" + id;
    request["method"] = "GET";
    request["request"]["brisal_serial"] = links.gatewaySerial;
    if (links.sendCloudRequest && links.sendCloudRequest(Json::writeString(Json::StreamWriterBuilder(), request)))
        return true;
    NRV_LOG_DEBUG("KELP request failed");
    return false;
}

}  // namespace

bool kelpRequestDeviceProfile(const std::string& id) { return requestRecord("device_profiles", id); }

bool kelpRequestNetworkProfile(const std::string& id) { return requestRecord("network_profiles", id); }

bool kelpRequestApplicationNetwork(const std::string& id) { return requestRecord("application_networks", id); }
