// The default migration and verification of a controller's collection, run
// for every controller of the manifest when the configuration layers are
// reconciled at start-up. Both change only the controller's own collection,
// and only in the first layer they are given.
#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/Controller.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace API {

namespace {

// The collection member of a layer, created as null when missing. A layer
// whose root is not an object cannot hold collections: none then.
Json::Value* collectionOf(Json::Value& layer, const std::string& collection) {
    // A null root is let through because jsoncpp's operator[] turns a null value into an object on
    // first use. A missing or empty layer becomes {collection: null}, while a layer that is an
    // array or a string gets nullptr here.
    if (!layer.isObject() && !layer.isNull()) return nullptr;
    return &layer[collection];
}

// Called with a failed array element or with a merged object model. The dump therefore shows that
// one collection value, not the whole layer, next to the model's error text and code.
void logDump(const char* tag, const std::string& error, int32_t code, const Json::Value& data) {
    // Settings may hold secrets; the dump shows them masked.
    NRV_LOG_WARNING("%s [%s] [%d] DUMP: *%s*", tag, error.c_str(), code,
                    NRV::Text::forLog(LogRedaction::redactJson(data).toStyledString()).c_str());
}

// The comparison is strictly greater. A value at the supported version is still validated, while
// version 3 against a supported 2 passes through unchecked, because this code cannot judge a newer
// format.
bool isNewerThanSupported(const Model& model) { return model.getVersion() > model.getSupportedVersion(); }

}  // namespace

// Returns false only when the model cannot be created, the destination root cannot hold members,
// or an array collection receives a non-array delta. Invalid content is dropped or left alone but
// still counts as success.
bool Controller::doMigrate(Json::Value& destination, const Json::Value& delta) {
    if (getModelName().empty()) {
        NRV_LOG_DEBUG("[CONTROLLER][MIGRATION] Nothing to do for controller [%s]", getName().c_str());
        return true;
    }
    AutoPtr<Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] does not exist.  Skipping migration.", getModelName().c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    // The delta is checked before collectionOf touches the destination. A collection absent from
    // the delta therefore leaves the destination without even a null member added.
    const Json::Value* changes = findMember(delta, collection);
    if (changes == nullptr) {
        NRV_LOG_WARNING("[CONTROLLER][MIGRATION] Changes layer does not contain collection [%s]. Skipping.",
                        collection.c_str());
        return true;
    }
    Json::Value* target = collectionOf(destination, collection);
    if (target == nullptr) {
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to migrate.", getModelName().c_str());
        return false;
    }

    // The filtered delta array replaces the destination array outright, and no destination element
    // is kept or matched. Example: delta [a, b, c] with b invalid leaves the destination as [a,
    // c], whatever it held before.
    if (model->isArrayCollection()) {
        if (!changes->isArray()) {
            NRV_LOG_ERROR("[CONTROLLER][MIGRATION] Model [%s] expects delta layer's collection [%s] to be an array.",
                          getModelName().c_str(), collection.c_str());
            NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to migrate.", getModelName().c_str());
            return false;
        }
        Json::Value migrated(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < changes->size(); ++i) {
            const Json::Value& element = (*changes)[i];
            *model = element;
            if (isNewerThanSupported(*model) || model->isValid()) {
                migrated.append(element);
                continue;
            }
            NRV_LOG_WARNING("[CONTROLLER][MIGRATION] model [%s] migration failed in array collection [%s][%d]",
                            getModelName().c_str(), collection.c_str(), static_cast<int>(i));
            logDump("[CONTROLLER][MIGRATION]", model->getError(), model->getErrorCode(), element);
        }
        target->swap(migrated);
        return true;
    }

    *model = *target;
    // In the object case the model starts from the current destination value, which is null if
    // collectionOf just created it, and the delta is merged over it.
    int32_t code = 0;
    std::string error;
    // A failed merge is only logged; the check below still decides whether the model's content is
    // written back.
    if (!Model::mergeChecked(*model, *changes, code, error, true)) {
        NRV_LOG_WARNING("[CONTROLLER][MIGRATION] update failed applying changes from delta layer");
        logDump("[CONTROLLER][MIGRATION]", error, code, *model);
    }
    // Only a valid or newer result reaches the destination; otherwise the target keeps the value
    // it had before the migration.
    if (isNewerThanSupported(*model) || model->isValid()) {
        *target = static_cast<const Json::Value&>(*model);
        return true;
    }
    NRV_LOG_WARNING("[CONTROLLER][MIGRATION] model [%s] migration failed in collection [%s]", getModelName().c_str(),
                    collection.c_str());
    logDump("[CONTROLLER][MIGRATION]", model->getError(), model->getErrorCode(), *model);
    // An invalid object after migration is reported but not treated as a failure, so the caller
    // carries on with the unmigrated value.
    return true;
}

// Fails when the model is missing, when an array collection is not an array in the current layer,
// when the current root cannot hold members, or when an invalid object has no valid replacement.
// Invalid array elements are replaced or dropped without failing.
bool Controller::doVerify(Json::Value& current, const Json::Value& defaults) {
    if (getModelName().empty()) {
        NRV_LOG_DEBUG("[CONTROLLER][VERIFICATION] Nothing to do for controller [%s]", getName().c_str());
        return true;
    }
    AutoPtr<Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] does not exist.  Failed verification.", getModelName().c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    // The defaults are needed only once something is invalid, so a missing default collection is
    // not an error at this point.
    const Json::Value* defaultCollection = findMember(defaults, collection);
    // When the collection is missing, this inserts a null member into the current layer. For an
    // array collection that null then fails the check below, and the inserted member stays in the
    // layer.
    Json::Value* stored = collectionOf(current, collection);

    if (model->isArrayCollection()) {
        if (stored == nullptr || !stored->isArray()) {
            NRV_LOG_ERROR("[CONTROLLER][VERIFICATION] Model [%s] expects collection [%s] to be an array.",
                          getModelName().c_str(), collection.c_str());
            NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to verify. [%s] [%d]", getModelName().c_str(),
                          model->getError().c_str(), model->getErrorCode());
            return false;
        }
        const std::string& guidKey = model->getGuidKey();
        Json::Value verified(Json::arrayValue);
        // Each element is kept if it is newer or valid. Otherwise it is replaced by the default
        // element with the same GUID if that one is valid, and dropped if not. Example: stored [A,
        // B] with B invalid and GUID 7, plus a valid default with GUID 7, gives [A, that default].
        for (Json::ArrayIndex i = 0; i < stored->size(); ++i) {
            const Json::Value& element = (*stored)[i];
            *model = element;
            if (isNewerThanSupported(*model)) {
                NRV_LOG_WARNING("[CONTROLLER][VERIFICATION] Current element [%d] in collection [%s] can not be "
                                "validated.  Current version [%d].  Supported version [%d].  Ignoring.",
                                static_cast<int>(i), collection.c_str(), static_cast<int>(model->getVersion()),
                                static_cast<int>(model->getSupportedVersion()));
                verified.append(element);
                continue;
            }
            if (model->isValid()) {
                verified.append(element);
                continue;
            }
            NRV_LOG_WARNING("[CONTROLLER][VERIFICATION] Current element [%d] in collection [%s] is not valid [%s] "
                            "[%d]. Attempting to replace bad element from default collection.",
                            static_cast<int>(i), collection.c_str(), model->getError().c_str(),
                            model->getErrorCode());
            if (defaultCollection == nullptr) {
                NRV_LOG_WARNING("[CONTROLLER][VERIFICATION] Default layer does not contain collection [%s]. Unable "
                                "to replace bad element.",
                                collection.c_str());
                continue;
            }
            Json::Value query(Json::objectValue);
            const Json::Value* guid = findMember(element, guidKey);
            // An element without the GUID key still yields a one-member query, with a null value,
            // rather than an empty query.
            query[guidKey] = guid != nullptr ? *guid : Json::Value();
            Json::ArrayIndex index = 0;
            const Json::Value* replacement =
                defaultCollection->isArray() ? findArrayElement(*defaultCollection, query, index) : nullptr;
            if (replacement == nullptr) {
                NRV_LOG_WARNING("[CONTROLLER][VERIFICATION] Default collection [%s] does not contain a valid element "
                                "with GUID [%s]. Unable to replace bad element.",
                                collection.c_str(), guidKey.c_str());
                continue;
            }
            *model = *replacement;
            if (model->isValid()) {
                // The default element itself is appended, not the model's copy of it.
                verified.append(*replacement);
                continue;
            }
            NRV_LOG_WARNING("[CONTROLLER][VERIFICATION] Default element in collection [%s] is not valid [%s] [%d]. "
                            "Unable to replace bad element.",
                            collection.c_str(), model->getError().c_str(), model->getErrorCode());
        }
        // Dropped elements vanish from the current layer; the survivors keep their order.
        stored->swap(verified);
        return true;
    }

    if (stored == nullptr) {
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to verify. [%s] [%d]", getModelName().c_str(),
                      model->getError().c_str(), model->getErrorCode());
        return false;
    }
    *model = *stored;
    if (isNewerThanSupported(*model)) {
        NRV_LOG_WARNING("[CONTROLLER][VERIFICATION] Current model [%s] in collection [%s] can not be validated.  "
                        "Current version [%d].  Supported version [%d].  Ignoring.",
                        getModelName().c_str(), collection.c_str(), static_cast<int>(model->getVersion()),
                        static_cast<int>(model->getSupportedVersion()));
        return true;
    }
    if (model->isValid()) return true;
    NRV_LOG_WARNING("[CONTROLLER][VERIFICATION] Current model [%s] in collection [%s] is not valid: %s [%d]. "
                    "Attempting to replace bad model from default collection.",
                    getModelName().c_str(), collection.c_str(), model->getError().c_str(), model->getErrorCode());
    if (defaultCollection == nullptr) {
        NRV_LOG_ERROR("[CONTROLLER][VERIFICATION] Default layer does not contain collection [%s]. Unable to continue.",
                      collection.c_str());
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to verify. [%s] [%d]", getModelName().c_str(),
                      model->getError().c_str(), model->getErrorCode());
        return false;
    }

    // First the defaults with the stored settings merged over them, so that
    // a repair keeps what the user set; only then the bare defaults.
    const Json::Value settings = *stored;
    *model = *defaultCollection;
    // If merging the stored settings succeeds but the result is invalid, control falls through to
    // the bare defaults with no warning. Only a failed setData is logged.
    if (model->setData(settings)) {
        if (model->isValid()) {
            NRV_LOG_INFO("[CONTROLLER][VERIFICATION] %s collection replacement successful, settings preserved",
                         collection.c_str());
            *stored = static_cast<const Json::Value&>(*model);
            return true;
        }
    } else {
        NRV_LOG_WARNING("[CONTROLLER][VERIFICATION] Unable to update default settings with current settings [%d] [%s]",
                        model->getErrorCode(), model->getError().c_str());
    }

    *model = *defaultCollection;
    if (model->isValid()) {
        NRV_LOG_INFO("[CONTROLLER][VERIFICATION] %s collection replacement successful, full replacement",
                     collection.c_str());
        *stored = *defaultCollection;
        return true;
    }
    NRV_LOG_ERROR("[CONTROLLER][VERIFICATION] Default model [%s] is not valid: %s [%d]. Unable to continue.",
                  getModelName().c_str(), model->getError().c_str(), model->getErrorCode());
    NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to verify. [%s] [%d]", getModelName().c_str(),
                  model->getError().c_str(), model->getErrorCode());
    // Reached only when even the bare defaults fail validation; this branch leaves the current
    // collection as it was.
    return false;
}

}  // namespace API
}  // namespace NRV
