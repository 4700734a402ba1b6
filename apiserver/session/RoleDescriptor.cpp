/*
 * Parses, validates, edits and saves one role definition made of a name, a description and
 * per-endpoint permission flags. fromJson checks every part before it touches any state. It then
 * rebuilds m_definition from the checked members only and adds the "%param%" endpoints to
 * m_paramEndpoints, which is kept sorted for matchParamEndpoint. The getters read m_definition
 * back and give empty text or false when a member is missing or of the wrong type. The setters
 * write to it directly, and setEndpointPermissions stores the same five-flag array that
 * parsePermissionArray accepts.
 */
#include "session/RoleDescriptor.h"

#include <algorithm>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

namespace NRV {
namespace API {

namespace {

const char* const KEY_NAME = "name";
const char* const KEY_DESCRIPTION = "description";
const char* const KEY_PERMISSIONS = "permissions";
const char* const PARAM_ELEMENT = "%param%";
// Flag order in the array is GET, EDIT, ADD, REMOVE, fifth; any other length is rejected.
const Json::ArrayIndex PERMISSION_FLAG_COUNT = 5;

bool isParametrised(const std::string& endpoint) {
    return endpoint.find(PARAM_ELEMENT) != std::string::npos;
}

// "%param%" may only stand as a whole element, never inside one.
bool usesParamProperly(const std::string& endpoint) {
    // "devices/%param%/state" passes, while "devices/id%param%" fails because its second element
    // is not exactly "%param%".
    for (const std::string& element : Text::split(endpoint, '/')) {
        if (isParametrised(element) && element != PARAM_ELEMENT)
            return false;
    }
    return true;
}

std::string badRole(const std::string& name, const std::string& reason) {
    return "Bad user role [" + name + "] definition: " + reason;
}

std::string stringMember(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return std::string();
    const Json::Value& value = object[key];
    return value.isString() ? value.asString() : std::string();
}

}  // namespace

RoleDescriptor::RoleDescriptor() : m_definition(Json::objectValue) {}

bool RoleDescriptor::fromJson(const Json::Value& json, std::string& error) {
    if (!json.isObject()) {
        error = "Role is not a json object.";
        return false;
    }
    // Name and description errors cannot use badRole, which needs a valid name; the permission
    // errors further down do use it.
    if (!json.isMember(KEY_NAME)) {
        error = std::string("Role name is not specified: [") + KEY_NAME + "] section is missing.";
        return false;
    }
    if (!json[KEY_NAME].isString()) {
        error = "Role name is not a string value.";
        return false;
    }
    const std::string name = json[KEY_NAME].asString();
    if (name.empty()) {
        error = "Role name is empty.";
        return false;
    }
    if (!json.isMember(KEY_DESCRIPTION)) {
        error = std::string("Role description is not specified: [") + KEY_DESCRIPTION +
                "] section is missing.";
        return false;
    }
    if (!json[KEY_DESCRIPTION].isString()) {
        error = "Role description is not a string value.";
        return false;
    }
    if (!json.isMember(KEY_PERMISSIONS)) {
        error = badRole(name, std::string("[") + KEY_PERMISSIONS + "] section is missing.");
        return false;
    }
    const Json::Value& permissions = json[KEY_PERMISSIONS];
    if (!permissions.isObject()) {
        error = badRole(name, std::string("[") + KEY_PERMISSIONS + "] section is not an object.");
        return false;
    }

    // Member names of a JSON object are always strings, so only emptiness
    // needs checking.
    Json::Value parsedPermissions(Json::objectValue);
    std::vector<std::string> paramEndpoints;
    // The first check that fails for an endpoint is reported; nothing is stored until every
    // endpoint passes, so a failure leaves the descriptor as it was.
    for (const std::string& endpoint : permissions.getMemberNames()) {
        if (endpoint.empty()) {
            error = badRole(name, "endpoint is empty.");
            return false;
        }
        bool get, edit, add, remove, fifth;
        if (!parsePermissionArray(permissions[endpoint], get, edit, add, remove, fifth)) {
            error = badRole(name, "permissions are not specified properly for the [" + endpoint +
                                      "] endpoint.");
            return false;
        }
        if (!usesParamProperly(endpoint)) {
            error = badRole(name, "incorrect usage of %param% value in the [" + endpoint +
                                      "] endpoint.");
            return false;
        }
        // Only name, description and the checked permissions are kept; any other member of json is
        // dropped.
        parsedPermissions[endpoint] = permissions[endpoint];
        if (isParametrised(endpoint))
            paramEndpoints.push_back(endpoint);
    }

    Json::Value definition(Json::objectValue);
    definition[KEY_NAME] = name;
    definition[KEY_DESCRIPTION] = json[KEY_DESCRIPTION];
    definition[KEY_PERMISSIONS] = parsedPermissions;
    m_definition = definition;
    // Appended to the endpoints from earlier calls rather than replacing them; after sorting,
    // matchParamEndpoint tries patterns in text order.
    m_paramEndpoints.insert(m_paramEndpoints.end(), paramEndpoints.begin(), paramEndpoints.end());
    std::sort(m_paramEndpoints.begin(), m_paramEndpoints.end());
    error.clear();
    return true;
}

const Json::Value& RoleDescriptor::toJson() const {
    return m_definition;
}

std::string RoleDescriptor::getName() const {
    return stringMember(m_definition, KEY_NAME);
}

std::string RoleDescriptor::getDescription() const {
    return stringMember(m_definition, KEY_DESCRIPTION);
}

void RoleDescriptor::setName(const std::string& name) {
    m_definition[KEY_NAME] = name;
}

void RoleDescriptor::setDescription(const std::string& description) {
    m_definition[KEY_DESCRIPTION] = description;
}

std::vector<std::string> RoleDescriptor::getEndpoints() const {
    // Indexing the const member inserts nothing; a missing "permissions" reads as null and gives
    // an empty list.
    const Json::Value& permissions = m_definition[KEY_PERMISSIONS];
    if (!permissions.isObject())
        return std::vector<std::string>();
    return permissions.getMemberNames();
}

bool RoleDescriptor::getEndpointPermissions(const std::string& endpoint, bool& get, bool& edit,
                                            bool& add, bool& remove, bool& fifth) const {
    const Json::Value& permissions = m_definition[KEY_PERMISSIONS];
    // False for an unknown endpoint or malformed flags, and the output flags are then left as they
    // were.
    if (!permissions.isObject() || !permissions.isMember(endpoint))
        return false;
    return parsePermissionArray(permissions[endpoint], get, edit, add, remove, fifth);
}

// Always true; existing flags of the endpoint are replaced, and a "%param%" endpoint added here is
// not matched until it is in m_paramEndpoints.
bool RoleDescriptor::setEndpointPermissions(const std::string& endpoint, bool get, bool edit,
                                            bool add, bool remove, bool fifth) {
    if (!m_definition[KEY_PERMISSIONS].isObject())
        m_definition[KEY_PERMISSIONS] = Json::Value(Json::objectValue);
    Json::Value flags(Json::arrayValue);
    for (bool flag : {get, edit, add, remove, fifth})
        flags.append(flag);
    m_definition[KEY_PERMISSIONS][endpoint] = flags;
    return true;
}

bool RoleDescriptor::matchParamEndpoint(const std::string& path, std::string& pattern) const {
    // Example: path "a/7/b" against "a/%param%/b" has three elements on each side, and element 1
    // matches as a parameter; against "a/%param%" the counts differ, so it is skipped.
    const std::vector<std::string> pathElements = Text::split(path, '/');
    for (const std::string& endpoint : m_paramEndpoints) {
        const std::vector<std::string> endpointElements = Text::split(endpoint, '/');
        if (endpointElements.size() != pathElements.size())
            continue;
        bool matches = true;
        // The loop stops at the first element that matches neither literally nor as "%param%".
        for (std::size_t i = 0; i < endpointElements.size() && matches; ++i)
            matches = endpointElements[i] == PARAM_ELEMENT || endpointElements[i] == pathElements[i];
        if (matches) {
            pattern = endpoint;
            return true;
        }
    }
    return false;
}

void RoleDescriptor::save(const std::string& path) const {
    // The styled JSON is followed by a newline and then the parametrised endpoints, one per line,
    // so the file holds more than one JSON document.
    std::string content = m_definition.toStyledString() + "\n";
    for (const std::string& endpoint : m_paramEndpoints)
        content += endpoint + "\n";
    System::writeFileAtomic(Paths::map(path), content);
}

bool RoleDescriptor::parsePermissionArray(const Json::Value& value, bool& get, bool& edit,
                                          bool& add, bool& remove, bool& fifth) {
    // Each flag must be a JSON boolean, so 0 or "true" is rejected; the outputs are written only
    // after all five pass.
    if (!value.isArray() || value.size() != PERMISSION_FLAG_COUNT)
        return false;
    for (Json::ArrayIndex i = 0; i < PERMISSION_FLAG_COUNT; ++i) {
        if (!value[i].isBool())
            return false;
    }
    get = value[0].asBool();
    edit = value[1].asBool();
    add = value[2].asBool();
    remove = value[3].asBool();
    fifth = value[4].asBool();
    return true;
}

}  // namespace API
}  // namespace NRV
