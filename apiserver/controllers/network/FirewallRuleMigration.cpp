/*
 * Rebuilds one rule collection from the delta layer of a configuration merge. Each delta element
 * is loaded into the controller's rule model and checked. Elements at the current layout version
 * are copied unchanged, and version 1 elements go through the migration's rewrite and are kept
 * even if the rewrite still fails its checks. Every other element is dropped. The result replaces
 * the whole collection in the destination, and the model is left holding the last element it was
 * given. portPairText turns a start and end port pair into one port text.
 */
#include "controllers/network/FirewallRuleMigration.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/JsonPath.h"
#include "core/Model.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace {

// Gives the empty text when "name" is missing or not a string; it only labels the warning about a
// rewritten rule.
std::string ruleName(const Json::Value& rule) {
    const Json::Value* name = NRV::API::findMember(rule, "name");
    return name != nullptr && name->isString() ? name->asString() : std::string();
}

}  // namespace

bool migrateRules(const RuleMigration& migration, Json::Value& destination, const Json::Value& delta) {
    const char* tag = migration.tag.c_str();
    // An empty model name means the controller has no migrating collection, so this reports
    // success and the merge goes on.
    if (migration.modelName.empty()) {
        NRV_LOG_DEBUG("%s[MIGRATION] Nothing to do for controller [%s]", tag, migration.controllerName.c_str());
        return true;
    }
    NRV::API::Model* model = migration.model;
    if (model == nullptr) {
        NRV_LOG_ERROR("%s Model [%s] does not exist.  Skipping migration.", tag, migration.modelName.c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    // The delta is searched by the model's collection name, not the model name; when it is absent
    // the destination is left untouched.
    const Json::Value* changes = NRV::API::findMember(delta, collection);
    if (changes == nullptr) {
        NRV_LOG_WARNING("%s[MIGRATION] Changes layer does not contain collection [%s]. Skipping.", tag,
                        collection.c_str());
        return true;
    }
    // A non-array model is logged as an error but still returns true, leaving the destination
    // unchanged.
    if (!model->isArrayCollection()) {
        NRV_LOG_ERROR("%s Model [%s] is not an array.  Skipping migration.", tag, migration.modelName.c_str());
        return true;
    }
    // A destination that is neither an object nor null cannot take a member, so it fails the same
    // way as a non-array delta.
    if (!changes->isArray() || (!destination.isObject() && !destination.isNull())) {
        NRV_LOG_ERROR("%s[MIGRATION] Model [%s] expects delta layer's collection [%s] to be an array.", tag,
                      migration.modelName.c_str(), collection.c_str());
        NRV_LOG_ERROR("%s Model [%s] failed to migrate.", tag, migration.modelName.c_str());
        return false;
    }

    // Built apart and assigned at the end, so the destination's collection is replaced, not
    // merged; an empty delta array leaves an empty collection.
    Json::Value migrated(Json::arrayValue);
    for (Json::ArrayIndex index = 0; index < changes->size(); ++index) {
        const Json::Value& element = (*changes)[index];
        *model = element;
        if (!model->isValid()) {
            NRV_LOG_WARNING("%s[MIGRATION] model [%s] migration failed in array collection [%s][%d]", tag,
                            migration.modelName.c_str(), collection.c_str(), static_cast<int>(index));
            NRV_LOG_WARNING("%s[MIGRATION] [%s] [%d] DUMP: *%s*", tag, model->getError().c_str(), model->getErrorCode(),
                            NRV::Text::forLog(NRV::API::LogRedaction::redactJson(element).toStyledString()).c_str());
            continue;
        }
        // An element whose version is neither the current one nor 1, or is 1 with no rewrite set,
        // falls through both branches and is dropped without a warning.
        const unsigned version = model->getVersion();
        if (version == migration.currentVersion) {
            migrated.append(element);
        } else if (version == 1 && migration.rewriteVersion1 != nullptr) {
            const Json::Value rewritten = migration.rewriteVersion1(element);
            // Kept as rewritten: dropping it would silently change the
            // packet filter. The warning tells what needs the user's eye.
            *model = rewritten;
            if (!model->isValid()) {
                NRV_LOG_WARNING("%s[MIGRATION] rule [%s] rewritten to version %u does not pass its checks: %s", tag,
                                ruleName(rewritten).c_str(), migration.currentVersion, model->getError().c_str());
            }
            migrated.append(rewritten);
        }
    }
    destination[collection] = migrated;
    return true;
}

// Both ends go through numberToString: start 80 and end 80 give "80", while start 1000 and end
// 2000 give "1000:2000".
std::string portPairText(const Json::Value& start, const Json::Value& end) {
    const std::string startText = NRV::API::Model::numberToString(start);
    if (start == end) return startText;
    return startText + ":" + NRV::API::Model::numberToString(end);
}

}  // namespace GWX
}  // namespace NRV
