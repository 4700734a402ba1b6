// The default data operations of the controller base: reading, updating,
// adding and removing model data in the configuration database.
#include <nrv/AutoPtr.h>
#include <nrv/JsonText.h>
#include <nrv/Logger.h>

#include "core/Controller.h"
#include "core/Database.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "session/Session.h"

namespace NRV {
namespace API {

namespace {

const char* const KEY_VERSION = "version";
const char* const KEY_SESSION = "session";

// One shared null value is passed wherever the database or node lookups take a query, so no
// temporary is built per call.
const Json::Value& noQuery() { return Json::Value::nullSingleton(); }

// The request's "version" as an unsigned number; 0 when absent or unreadable.
unsigned requestVersion(const Json::Value& request) {
    const Json::Value* version = findMember(request, KEY_VERSION);
    // Example: a request without "version" gives 0, which setVersion then receives as is.
    return version != nullptr ? Model::numberFromValue(*version) : 0;
}

// The model data becomes a copy of `value`.
void replaceModelData(Model& model, const Json::Value& value) {
    // Model derives from Json::Value, so this assignment replaces only the JSON data part of the
    // model and keeps its other state.
    static_cast<Json::Value&>(model) = value;
}

// A GUID value as the error texts show it: a text as it stands, anything
// else as one-line JSON (the number 7 as 7).
std::string guidText(const Json::Value& value) {
    if (value.isString()) return value.asString();
    // Example: a GUID given as the number 7 shows as 7, and the text "a1" shows as a1.
    return NRV::compactJson(value);
}

}  // namespace

bool Controller::failNoModel() {
    response.setError("Internal Server Error : Factory could not create Model", 500);
    return false;
}

bool Controller::failWithModelError(const Model& model) {
    // The model's error code is narrowed to the unsigned width the response takes.
    response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
    return false;
}

bool Controller::readModel(const std::string& path) {
    // The path is first looked up as it stands; only when nothing is stored there is the model
    // asked to turn it into a database path.
    const Json::Value& direct = getReadDatabase().get(path, noQuery());
    if (!direct.isNull()) {
        response.setSuccess();
        response.setResult(direct);
        return true;
    }
    AutoPtr<Model> model(createModel());
    if (!model) return failNoModel();
    std::string databasePath;
    if (!model->resolveDatabasePath(path, databasePath)) return failWithModelError(*model);
    const Json::Value& stored = getReadDatabase().get(databasePath, noQuery());
    if (stored.isNull()) {
        response.setError(" [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(stored);
    return true;
}

bool Controller::updateModel(const std::string& path, const Json::Value& data, const Json::Value& request) {
    AutoPtr<Model> model(createModel());
    if (!model) return failNoModel();
    model->setVersion(requestVersion(request));
    // An array collection has three cases: the path names a stored element, which is loaded into
    // the model; the path is the collection itself with array data, which replaces the whole
    // collection; or neither, where data with a text GUID is redirected to add and anything else
    // fails with the model's error.
    if (model->isArrayCollection()) {
        std::string elementPath;
        if (model->resolveElementPath(path, elementPath)) {
            const Json::Value* element = getDatabase().resolve(elementPath, noQuery());
            if (element == nullptr) {
                response.setError("Model does not exist. Controller should have redirected to add()", 500);
                return false;
            }
            replaceModelData(*model, *element);
        } else if (path == model->getCollection() && data.isArray()) {
            return replaceCollection(data);
        } else {
            const Json::Value* guid = findMember(data, model->getGuidKey());
            if (guid != nullptr && guid->isString()) return transferEditToAdd(*model, data, request);
            return failWithModelError(*model);
        }
    }
    // The update is applied to the model's copy, then stamped, then validated; a failure at any
    // step returns before anything is saved.
    if (!model->applyUpdate(path, data)) return failWithModelError(*model);
    if (timestamped) model->stampTimestamp();
    if (!model->validateAndSave()) return failWithModelError(*model);
    response.setSuccess();
    return true;
}

// Always answers false so that postEdit is skipped; the response is left holding the nested add's
// answer.
bool Controller::transferEditToAdd(const Model& model, const Json::Value& data, const Json::Value& request) {
    const Json::Value* session = findMember(request, KEY_SESSION);
    if (session == nullptr) {
        response.setError("session permissions missing during edit->add transfer", 500);
        return false;
    }
    if (!session->isObject()) {
        // Only the authorisation step sets a session; a query parameter of
        // that name carries no role to add with.
        response.setError("request member [session] is not an object: no role for the edit->add transfer", 400);
        return false;
    }
    NRV_LOG_DEBUG("[CONTROLLER] Model does not exist for update, adding it to collection");
    // The nested add runs the full add template, with its own permission check for the session's
    // role and its own onAdded hook.
    add(Session(*session).getRole(), model.getCollection(), data, request);
    // The answer is the add's; the edit itself did not happen.
    return false;
}

bool Controller::replaceCollection(const Json::Value& elements) {
    AutoPtr<Model> model(createModel());
    if (!model) return failNoModel();
    if (!model->isArrayCollection()) {
        response.setError("Internal Server Error : Incompatible Collection Array Replacement", 500);
        return false;
    }
    const std::string& collection = model->getCollection();
    // A full copy is taken before the stored array is cleared, so a failed add can put the
    // collection back as it was.
    const Json::Value saved = getDatabase().get(collection, noQuery());
    Json::Value* stored = getDatabase().resolve(collection, noQuery());
    if (stored == nullptr || !stored->isArray()) {
        response.setError("Internal Server Error : Collection Array Replacement Doesn't Exist", 500);
        return false;
    }
    *stored = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < elements.size(); ++i) {
        const Json::Value& element = elements[i];
        const Json::Value* version = findMember(element, VERSION_KEY);
        const unsigned elementVersion = version != nullptr ? Model::numberFromValue(*version) : 0;
        Json::Value request(Json::objectValue);
        // Example: an element with "version": 3 is added with version 3; one without a version, or
        // with 0, is added with version 1.
        request[KEY_VERSION] = elementVersion == 0 ? 1u : elementVersion;
        if (!doAdd(collection, element, request)) {
            // The adds may have moved the document; find the array again.
            Json::Value* restored = getDatabase().resolve(collection, noQuery());
            if (restored != nullptr) *restored = saved;
            // Example: a failure at the third element reads "...of [collection] at index [2] : "
            // followed by the failing add's text, and it keeps that add's code.
            response.setError("An error occurred during array collection replacement of [" + collection +
                                  "] at index [" + std::to_string(i) + "] : " + response.getErrorText(),
                              static_cast<uint32_t>(response.getCode()));
            return false;
        }
    }
    response.setSuccess();
    return true;
}

bool Controller::addModel(const std::string& path, const Json::Value& data, const Json::Value& request) {
    AutoPtr<Model> model(createModel());
    if (!model) return failNoModel();
    model->setVersion(requestVersion(request));
    const std::string& collection = model->getCollection();
    // Three cases: in an object collection, the data is appended to an array inside the model; in
    // an array collection, a path below the collection appends to an array inside one element; the
    // collection path itself adds a new element.
    if (!model->isArrayCollection()) {
        std::string relativePath;
        if (!model->getRelativePath(path, relativePath)) return failWithModelError(*model);
        Json::Value* target = findJsonNode(static_cast<Json::Value&>(*model), noQuery(), relativePath);
        if (target == nullptr || !target->isArray()) {
            response.setError("Path [" + relativePath + "] does not lead to an array", 400);
            return false;
        }
        target->append(data);
    } else if (path != collection) {
        std::string relativePath;
        std::string elementPath;
        if (!model->getRelativePath(path, relativePath) || !model->resolveElementPath(path, elementPath))
            return failWithModelError(*model);
        const Json::Value* element = getDatabase().resolve(elementPath, noQuery());
        if (element == nullptr) {
            response.setError("Path [" + path + "] does not lead to a Model", 404);
            return false;
        }
        // The stored element is loaded into the model so that the append and the save work on that
        // element's data.
        replaceModelData(*model, *element);
        Json::Value* target = findJsonNode(static_cast<Json::Value&>(*model), noQuery(), relativePath);
        if (target == nullptr || !target->isArray()) {
            response.setError("Path [" + relativePath + "] does not lead to an embedded array", 400);
            return false;
        }
        target->append(data);
    } else {
        // A full collection is refused with 405 before any other check on the data.
        if (getDatabase().size(collection, noQuery()) >= Database::MAX_COLLECTION_SIZE) {
            response.setError("Can not add model [" + model->getName() + "] to collection [" + collection +
                                  "] because collection is at maximum capacity",
                              405);
            return false;
        }
        if (!data.isObject()) {
            // An element is a JSON object; anything else would be stored as
            // a broken element.
            response.setError("Can not add model [" + model->getName() + "] to collection [" + collection +
                                  "]: the data is not a JSON object",
                              400);
            return false;
        }
        const std::string& guidKey = model->getGuidKey();
        // An empty GUID key skips the duplicate check; data without the GUID member is looked up
        // with a null GUID value.
        if (!guidKey.empty()) {
            const Json::Value* guid = findMember(data, guidKey);
            const Json::Value guidValue = guid != nullptr ? *guid : Json::Value();
            Json::Value query(Json::objectValue);
            query[guidKey] = guidValue;
            if (getDatabase().resolve(collection, query) != nullptr) {
                response.setError("Can not add model [" + model->getName() + "] because it already exists with GUID [" +
                                      guidKey + "] == [" + guidText(guidValue) + "]",
                                  405);
                return false;
            }
        }
        replaceModelData(*model, data);
        model->setData(data);
    }
    // Stamping comes after the data is in place and before validation, so the timestamp is
    // validated and saved with it.
    if (timestamped) model->stampTimestamp();
    if (!model->validateAndSave()) return failWithModelError(*model);
    response.setSuccess();
    return true;
}

bool Controller::removeModel(const std::string& path) {
    AutoPtr<Model> model(createModel());
    if (!model) return failNoModel();
    std::string databasePath;
    if (!model->resolveDatabasePath(path, databasePath)) return failWithModelError(*model);
    Json::Value* node = getDatabase().resolve(databasePath, noQuery());
    if (node == nullptr) {
        response.setError("Internal Server Error : Resolved Invalid Path", 500);
        return false;
    }
    // A path that resolves to an array is emptied directly in the database, without applyDestroy
    // or validateAndSave.
    if (node->isArray()) {
        *node = Json::Value(Json::arrayValue);
        response.setSuccess();
        return true;
    }
    // In an array collection the stored element is loaded into the model, and applyDestroy removes
    // it.
    if (model->isArrayCollection()) {
        std::string elementPath;
        const Json::Value* element =
            model->resolveElementPath(path, elementPath) ? getDatabase().resolve(elementPath, noQuery()) : nullptr;
        if (element == nullptr) {
            response.setError("Path does not lead to a Model", 404);
            return false;
        }
        replaceModelData(*model, *element);
        if (!model->applyDestroy()) return failWithModelError(*model);
        response.setSuccess();
        return true;
    }
    // Otherwise the path names an entry of an array embedded in the model's data; the relative
    // path is split into that array's path and the index.
    std::string relativePath;
    std::string arrayPath;
    int32_t index = 0;
    if (!model->getRelativePath(path, relativePath) || !model->splitArrayIndexPath(relativePath, arrayPath, index))
        return failWithModelError(*model);
    Json::Value* array = findJsonNode(static_cast<Json::Value&>(*model), noQuery(), arrayPath);
    if (array == nullptr || !array->isArray()) {
        response.setError("Path [" + arrayPath + "] does not lead to an array", 400);
        return false;
    }
    // The sign is checked before the cast, since -1 cast to the unsigned array index would become
    // a huge number instead of being refused.
    if (index < 0 || !eraseArrayElement(*array, static_cast<Json::ArrayIndex>(index))) {
        response.setError("Index [" + std::to_string(index) + "] is out of range", 400);
        return false;
    }
    // The shortened array is saved only if the model still validates; otherwise the model's error
    // is answered and the stored data is left as it was.
    if (!model->validateAndSave()) return failWithModelError(*model);
    response.setSuccess();
    return true;
}

}  // namespace API
}  // namespace NRV
