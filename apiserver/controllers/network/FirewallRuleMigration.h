#pragma once
// Migration of the rule collections whose element layout changed (packet
// filter and NAT rules): when configuration layers are merged, the delta
// layer's rules are checked each by its own layout version, the current ones
// kept, the old ones rewritten into the current layout and the rest dropped
// with a warning.
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {
class Model;
}

namespace GWX {

struct RuleMigration {
    // Log tag of the controller, such as "[FILTERCONTROLLER]".
    std::string tag;
    std::string controllerName;
    std::string modelName;
    // The rule model (from the factory); null when it could not be made.
    NRV::API::Model* model = nullptr;
    // The current layout version and the rewrite of a version 1 rule into it.
    unsigned currentVersion = 2;
    Json::Value (*rewriteVersion1)(const Json::Value& rule) = nullptr;
};

// Replaces the destination's collection by the migrated delta collection.
// False only when the model is missing or the delta collection is no array.
bool migrateRules(const RuleMigration& migration, Json::Value& destination, const Json::Value& delta);

// The port text of a start and end pair: the start alone when both are the
// same JSON value, else "start:end".
std::string portPairText(const Json::Value& start, const Json::Value& end);

}  // namespace GWX
}  // namespace NRV
