/*
 * Handles PUT and DELETE for collections whose records name a recipient group of the same
 * collection in "notifyGroup". doEdit sends the path either to editRecord, which replaces the
 * record whose type member matches the sent one, or to editGroup, which replaces one group by its
 * index and carries a changed name into the records. doRemove collects the names a delete takes
 * away before the base removal runs. It then clears references to names that no remaining group
 * still carries. Both edit paths work on a fresh model from createModel and finish through
 * saveModel.
 */
#include "controllers/monitoring/RecipientGroupController.h"

#include <cstdint>

#include <nrv/AutoPtr.h>
#include <nrv/Text.h>

#include "controllers/monitoring/Alert.h"
#include "core/JsonPath.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_GROUPS = "groups";
const char* const KEY_NAME = "name";
const char* const KEY_NOTIFY_GROUP = "notifyGroup";
const char* const NOT_FOUND = "data not found";

// Looks up a member without inserting it; a missing one yields the shared null value, so callers
// can test isString with no null check.
const Json::Value& memberOf(const Json::Value& node, const std::string& key) {
    const Json::Value* found = NRV::API::findMember(node, key);
    return found != nullptr ? *found : Json::Value::nullSingleton();
}

// The index element of a group path, read as the database's path walk reads
// it; a text that is not a number reads as 0.
Json::ArrayIndex groupIndex(const std::string& text) {
    // For example, "2" gives 2 and "x" gives 0.
    uint32_t index = 0;
    return Text::parse(index, text) ? index : 0;
}

}  // namespace

RecipientGroupController::RecipientGroupController(const Builder& builder, const std::string& recordsMember,
                                                   const std::string& recordKey)
    : Controller(builder), m_recordsMember(recordsMember), m_recordKey(recordKey) {}

RecipientGroupController::~RecipientGroupController() = default;

bool RecipientGroupController::checkRecord(const Json::Value&, std::string&) { return true; }

void RecipientGroupController::onRecordSaved(const Json::Value&) {}

// Anything but an array changes nothing, and records whose "notifyGroup" is missing or not a
// string are skipped. With `to` empty, the matching references are cleared.
unsigned RecipientGroupController::renameReferences(Json::Value& records, const std::string& from,
                                                    const std::string& to) {
    if (!records.isArray()) return 0;
    unsigned changed = 0;
    for (Json::Value& record : records) {
        const Json::Value& named = memberOf(record, KEY_NOTIFY_GROUP);
        if (!named.isString() || named.asString() != from) continue;
        record[KEY_NOTIFY_GROUP] = to;
        ++changed;
    }
    return changed;
}

bool RecipientGroupController::doEdit(const std::string& path, const Json::Value& data, const Json::Value&) {
    // The path must resolve in the stored data before any routing; otherwise the PUT is answered
    // with 404.
    if (getDatabase().get(path, Json::Value::nullSingleton()).isNull()) {
        response.setError("data not found: unable to get path", 404);
        return false;
    }
    // The records' member is tested first: "eventsGroups" holds "groups".
    if (path.find(m_recordsMember) != std::string::npos) return editRecord(data);
    if (path.find(KEY_GROUPS) != std::string::npos) return editGroup(path, data);
    response.setError(NOT_FOUND, 404);
    return false;
}

bool RecipientGroupController::editRecord(const Json::Value& data) {
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        response.setError("Internal Server Error : Factory could not create Model", 500);
        return false;
    }
    // The record to replace is the first of the data's type; the index in
    // the path only had to resolve.
    Json::Value& records = (*model)[m_recordsMember];
    const Json::Value& type = memberOf(data, m_recordKey);
    Json::Value* target = nullptr;
    // The data must be an object with a string type member, and the stored records must be an
    // array. For example, {"eventGroup":"Link",...} replaces the stored "Link" record, whatever
    // index the path named.
    if (data.isObject() && type.isString() && records.isArray()) {
        for (Json::Value& record : records) {
            const Json::Value& recordType = memberOf(record, m_recordKey);
            if (recordType.isString() && recordType.asString() == type.asString()) {
                target = &record;
                break;
            }
        }
    }
    if (target == nullptr) {
        response.setError(NOT_FOUND, 404);
        return false;
    }
    std::string message;
    // The subclass check runs before the record is replaced, so a refused record leaves the model
    // untouched.
    if (!checkRecord(data, message)) {
        response.setError(message, 400);
        return false;
    }
    *target = data;
    if (!saveModel(*model)) return false;
    onRecordSaved(data);
    return true;
}

bool RecipientGroupController::editGroup(const std::string& path, const Json::Value& data) {
    // For example, "alert/groups/2" splits into three elements and edits group 2, while
    // "alert/groups/2/name" is refused.
    const std::vector<std::string> elements = Text::split(path, '/');
    // Only a whole group is edited: a deeper path would replace the group by
    // a part of it.
    if (elements.size() != 3 || elements[0] != getName() || elements[1] != KEY_GROUPS) {
        response.setError(NOT_FOUND, 404);
        return false;
    }
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        response.setError("Internal Server Error : Factory could not create Model", 500);
        return false;
    }
    Json::Value& groups = (*model)[KEY_GROUPS];
    const Json::ArrayIndex index = groupIndex(elements[2]);
    if (!groups.isArray() || index >= groups.size()) {
        response.setError("data not found: invalid index", 404);
        return false;
    }
    std::string message;
    if (!validateRecipientGroup(data, message, true)) {
        response.setError(message, 400);
        return false;
    }
    // oldName refers into groups[index], so the references are renamed before the assignment below
    // overwrites the group.
    const Json::Value& oldName = memberOf(groups[index], KEY_NAME);
    const std::string newName = data[KEY_NAME].asString();
    if (oldName.isString() && oldName.asString() != newName) {
        renameReferences((*model)[m_recordsMember], oldName.asString(), newName);
    }
    groups[index] = data;
    return saveModel(*model);
}

// On failure, the model's own message and code become the response; on success, the response is
// marked successful here.
bool RecipientGroupController::saveModel(NRV::API::Model& model) {
    if (!model.validateAndSave()) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    response.setSuccess();
    return true;
}

Json::Value RecipientGroupController::removedGroupNames(const std::string& path) {
    Json::Value names(Json::arrayValue);
    const std::vector<std::string> elements = Text::split(path, '/');
    // A path outside this collection's "groups" takes no names away.
    if (elements.size() < 2 || elements[0] != getName() || elements[1] != KEY_GROUPS) return names;
    const Json::Value& removed = getReadDatabase().get(path, Json::Value::nullSingleton());
    // A two-element path removes the whole array, and a three-element path removes one group;
    // names that are not strings are not collected.
    if (elements.size() == 2 && removed.isArray()) {
        // The whole list goes.
        for (const Json::Value& group : removed) {
            if (memberOf(group, KEY_NAME).isString()) names.append(memberOf(group, KEY_NAME));
        }
    } else if (elements.size() == 3 && memberOf(removed, KEY_NAME).isString()) {
        names.append(memberOf(removed, KEY_NAME));
    }
    // Deeper paths take a part of a group (a phone, an address): the group
    // and its name stay.
    return names;
}

bool RecipientGroupController::doRemove(const std::string& path, const Json::Value& request) {
    // Collected before the base removal, which takes the groups and their names out of the stored
    // data.
    const Json::Value names = removedGroupNames(path);
    const bool removed = Controller::doRemove(path, request);
    // When no named group went, or the removal failed, nothing more is done and the base's return
    // value is passed on.
    if (names.empty() || !response.isSuccess()) return removed;

    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) return removed;
    // The model is made after the removal, so "groups" holds only what remains.
    const Json::Value& remaining = memberOf(*model, KEY_GROUPS);
    unsigned changed = 0;
    for (const Json::Value& name : names) {
        const std::string text = name.asString();
        // An empty name is skipped: renaming "" to "" would only count records as changed.
        if (text.empty()) continue;
        // Another group of the same name still answers to it.
        bool stillNamed = false;
        if (remaining.isArray()) {
            for (const Json::Value& group : remaining) {
                const Json::Value& groupName = memberOf(group, KEY_NAME);
                stillNamed = stillNamed || (groupName.isString() && groupName.asString() == text);
            }
        }
        // For example, removing group "ops" while no other group is named "ops" sets every
        // "notifyGroup" of "ops" to "".
        if (!stillNamed) changed += renameReferences((*model)[m_recordsMember], text, "");
    }
    // The removal stands whatever this save gives.
    if (changed > 0) model->validateAndSave();
    return removed;
}

}  // namespace GWX
}  // namespace NRV
