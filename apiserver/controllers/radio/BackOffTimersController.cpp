/*
 * Handles the back-off timer entry point. Each request is judged against the stored value at the
 * path, and the change is then applied to a fresh BackOffTimers model, which saveModel validates
 * and saves. Entries are matched by carrier name rather than by index, so an edit or removal
 * reaches the model entry whose name equals that of the stored entry at the path. readOnly decides
 * what is allowed: an edit needs it explicitly false on both sides, while an add or a removal is
 * refused only when it is explicitly true.
 */
#include "controllers/radio/BackOffTimersController.h"

#include <cctype>
#include <vector>

#include <nrv/Text.h>

#include "controllers/radio/BackOffTimers.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using namespace BackOffTimerKeys;

namespace {

const std::string ENABLED_PATH = NAME + "/" + KEY_ENABLED;

// A non-object node or a missing key gives the shared null value, so callers can compare results
// without further checks.
const Json::Value& member(const Json::Value& node, const std::string& key) {
    const Json::Value* found = node.isObject() ? NRV::API::findMember(node, key) : nullptr;
    return found != nullptr ? *found : Json::Value::nullSingleton();
}

// Only real booleans count. A missing or non-boolean readOnly is neither true nor false, which
// makes such an entry uneditable yet removable.
bool isTrue(const Json::Value& value) { return value.isBool() && value.asBool(); }
bool isFalse(const Json::Value& value) { return value.isBool() && !value.asBool(); }

// "backOffTimers/timers/<index>": the only paths whose value is a carrier
// entry. The verbs read an entry's members, so other values (the list, a
// member of an entry, the whole collection) must not pass for one.
bool isEntryPath(const std::string& path, const Json::Value& value) {
    // Example: "backOffTimers/timers/2" holding an object passes; "backOffTimers/timers" and
    // "backOffTimers/timers/x" do not.
    const std::vector<std::string> segments = Text::split(path, '/');
    if (segments.size() != 3 || segments[0] != NAME || segments[1] != KEY_TIMERS || segments[2].empty()) return false;
    for (const char c : segments[2]) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return value.isObject();
}

std::string notAnEntry(const std::string& path) { return "[" + path + "] is not a back-off timer entry"; }

}  // namespace

BackOffTimersController::BackOffTimersController() : Controller(Builder(NAME, NAME).build()) {}

BackOffTimersController::~BackOffTimersController() = default;

const Json::Value& BackOffTimersController::stored(const std::string& path) {
    return getReadDatabase().get(path, Json::Value::nullSingleton());
}

bool BackOffTimersController::saveModel(BackOffTimers& model) {
    // The model's own message and code become the response, and success is set only after the
    // save.
    if (!model.validateAndSave()) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    response.setSuccess();
    return true;
}

bool BackOffTimersController::doGet(const std::string& path, const Json::Value&) {
    const Json::Value& value = stored(path);
    if (value.isNull()) {
        response.setError("BackOffTimers [" + path + "] data not found", 404);
    } else {
        response.setSuccess();
        response.setResult(value);
    }
    return response.isSuccess();
}

bool BackOffTimersController::doEdit(const std::string& path, const Json::Value& data, const Json::Value&) {
    // Here data is an object carrying "enabled", not a bare boolean. Only that member is changed
    // before the full check.
    if (path == ENABLED_PATH) {
        const Json::Value& enabled = member(data, KEY_ENABLED);
        if (!enabled.isBool()) {
            response.setError("[" + KEY_ENABLED + "] must be a boolean", 400);
            return false;
        }
        BackOffTimers model;
        model[KEY_ENABLED] = enabled.asBool();
        return saveModel(model);
    }

    // A copy: the save below rewrites the stored collection.
    const Json::Value value = stored(path);
    if (value.isNull()) {
        response.setError("data not found", 404);
        return false;
    }
    // The whole collection carries no "readOnly" and is refused as read only.
    if (path != NAME && !isEntryPath(path, value)) {
        response.setError(notAnEntry(path), 400);
        return false;
    }
    // A stored entry without an explicit false readOnly is refused.
    if (!isFalse(member(value, KEY_READ_ONLY))) {
        response.setError("read only data", 405);
        return false;
    }
    // The request must also state readOnly false, so an edit cannot turn an entry read only.
    if (!isFalse(member(data, KEY_READ_ONLY))) {
        response.setError("Not allowed to change a read-only property.", 405);
        return false;
    }
    BackOffTimers model;
    Json::Value* timers = NRV::API::findMember(model, KEY_TIMERS);
    if (timers != nullptr && timers->isArray()) {
        for (Json::Value& timer : *timers) {
            // The first entry with the stored entry's carrier name is replaced whole by data,
            // which may rename it. A name that then clashes fails the check in saveModel.
            if (member(timer, KEY_CARRIER_NAME) != member(value, KEY_CARRIER_NAME)) continue;
            timer = data;
            return saveModel(model);
        }
    }
    // Reached when the list is not an array or no entry carries that name.
    response.setError("data not found", 404);
    return false;
}

bool BackOffTimersController::doAdd(const std::string&, const Json::Value& data, const Json::Value&) {
    if (data.isNull()) {
        response.setError("data is NULL", 404);
        return false;
    }
    // An entry without readOnly is accepted here. Duplicate names and bad fields are left to
    // saveModel's check.
    if (isTrue(member(data, KEY_READ_ONLY))) {
        response.setError("Not allowed to create a read-only objects.", 405);
        return false;
    }
    BackOffTimers model;
    Json::Value* timers = NRV::API::findMember(model, KEY_TIMERS);
    // Stored data of another shape is left for the check to name.
    if (timers != nullptr && timers->isArray()) timers->append(data);
    return saveModel(model);
}

bool BackOffTimersController::doRemove(const std::string& path, const Json::Value&) {
    const Json::Value value = stored(path);
    if (value.isNull()) {
        response.setError("data is NULL", 404);
        return false;
    }
    if (!isEntryPath(path, value)) {
        response.setError(notAnEntry(path), 400);
        return false;
    }
    if (isTrue(member(value, KEY_READ_ONLY))) {
        response.setError("read only data", 405);
        return false;
    }
    BackOffTimers model;
    Json::Value* timers = NRV::API::findMember(model, KEY_TIMERS);
    if (timers != nullptr && timers->isArray()) {
        // Every entry sharing the carrier name is dropped, not only the one at the index.
        Json::Value remaining(Json::arrayValue);
        for (const Json::Value& timer : *timers) {
            if (member(timer, KEY_CARRIER_NAME) != member(value, KEY_CARRIER_NAME)) remaining.append(timer);
        }
        *timers = remaining;
    }
    return saveModel(model);
}

}  // namespace GWX
}  // namespace NRV
