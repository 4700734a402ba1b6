/*
 * Helpers shared by the tunnel controllers. list answers a read from the database and adds a
 * default check period to each listed tunnel in the answer only. migrate rebuilds the
 * destination's tunnel collection from the delta layer. To validate each converted element,
 * migrate loads it into the given model, so afterwards the model holds the last element tried.
 */
#include "controllers/network/TunnelCommon.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/JsonPath.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace TunnelCommon {

namespace {

const char* const CHECK_PERIOD = "checkPeriod";

}  // namespace

bool list(NRV::API::Database& database, const std::string& path, unsigned defaultCheckPeriod,
          const std::string& logTag, const std::string& kind, NRV::API::Response& response) {
    // The database hands back a value that is then filled in, and only that value goes into the
    // answer.
    Json::Value node = database.get(path, Json::Value());
    if (node.isNull()) {
        response.setError(kind + " [" + path + "] data not found", 404);
        return false;
    }
    // Only the tunnel list itself: an embedded array (subnets, routes) is
    // answered as stored.
    if (node.isArray() && NRV::API::splitJsonPath(path).size() == 1) {
        for (Json::ArrayIndex i = 0; i < node.size(); ++i) {
            Json::Value& tunnel = node[i];
            // The log is written before the check period is filled in, so it shows the element as
            // stored.
            NRV_LOG_DEBUG("%stunnel [%i] %s", logTag.c_str(), static_cast<int>(i),
                          NRV::Text::forLog(NRV::API::LogRedaction::redactJson(tunnel).toStyledString()).c_str());
            // An existing "checkPeriod", even a null one, is kept, and non-object elements are
            // left untouched.
            if (tunnel.isObject() && !tunnel.isMember(CHECK_PERIOD)) tunnel[CHECK_PERIOD] = defaultCheckPeriod;
        }
    }
    response.setSuccess();
    response.setResult(std::move(node));
    return true;
}

bool migrate(const std::string& controllerName, const std::string& modelName, NRV::API::Model* model,
             const std::string& tag, Json::Value& destination, const Json::Value& delta,
             const std::function<void(Json::Value& element)>& convert) {
    if (modelName.empty()) {
        NRV_LOG_DEBUG("%s[MIGRATION] Nothing to do for controller [%s]", tag.c_str(), controllerName.c_str());
        // An empty model name counts as success and leaves the destination unchanged.
        return true;
    }
    if (model == nullptr) {
        NRV_LOG_ERROR("%s[MIGRATION] Model [%s] does not exist.  Skipping migration.", tag.c_str(),
                      modelName.c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    const Json::Value* changes = NRV::API::findMember(delta, collection);
    if (changes == nullptr) {
        NRV_LOG_WARNING("%s[MIGRATION] Changes layer does not contain collection [%s]. Skipping.", tag.c_str(),
                        collection.c_str());
        // With no such collection in the delta, the destination keeps its own collection and the
        // step succeeds.
        return true;
    }
    if (!model->isArrayCollection()) {
        NRV_LOG_ERROR("%s[MIGRATION] Model [%s] is not an array.  Skipping migration.", tag.c_str(),
                      modelName.c_str());
        return false;
    }
    // A null destination is allowed because the assignment at the end turns it into an object.
    if (!changes->isArray() || !(destination.isObject() || destination.isNull())) {
        NRV_LOG_ERROR("%s[MIGRATION] Model [%s] expects delta layer's collection [%s] to be an array.", tag.c_str(),
                      modelName.c_str(), collection.c_str());
        NRV_LOG_ERROR("%s Model [%s] failed to migrate.", tag.c_str(), modelName.c_str());
        return false;
    }

    // The result replaces the destination's collection rather than merging with it; e.g. a delta
    // of three tunnels with one invalid leaves exactly two.
    Json::Value migrated(Json::arrayValue);
    for (const Json::Value& original : *changes) {
        bool valid = false;
        // Only an object can be converted; anything else is dropped as invalid.
        if (original.isObject()) {
            Json::Value element = original;
            convert(element);
            *model = element;
            valid = model->isValid();
            // The stored value is the converted element, not the delta's original.
            if (valid) migrated.append(element);
        }
        if (!valid)
            NRV_LOG_ERROR("%s[MIGRATION] One element of [%s] collection is skipped as invalid.", tag.c_str(),
                          collection.c_str());
    }
    destination[collection] = std::move(migrated);
    return true;
}

}  // namespace TunnelCommon

}  // namespace GWX
}  // namespace NRV
