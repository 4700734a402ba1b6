/*
 * Keeps one process-wide map from role name to RoleDescriptor and answers permission checks
 * against it. Every read and write of the map happens under the single lock `s_lock`, which also
 * guards creation of the instance. Role files go through three steps in `loadRoleFile`:
 * readRoleFile parses the JSON, parseRoleDefinition checks its endpoints against the loaded admin
 * role, and addRole stores it. `isPermitted` walks a path up toward its first element until some
 * endpoint of the role covers it.
 */
#include "session/PermissionManager.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <nrv/AutoPtr.h>
#include <nrv/DefaultJson.h>
#include <nrv/Lock.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

namespace NRV {
namespace API {

namespace {

// Guards instance creation and every operation on the role map.
NRV::AutoPtr<NRV::Lock> s_lock(new NRV::Lock);
// Published only after construction under `s_lock`, so later calls to instance() skip the lock.
std::atomic<PermissionManager*> s_instance(nullptr);

// Name of the role whose endpoint set every later definition must repeat.
const char* const ADMIN_ROLE = "admin";
// A role name of 17 characters framed by the prefix (15) and the suffix (14) fills exactly the
// rule's 46 characters.
const char* const DUMP_RULE = "==============================================";  // 46
const char* const DUMP_NAME_PREFIX = "============== ";
const char* const DUMP_NAME_SUFFIX = "==============";  // 14

// The number is also the index into the flags that isPermitted fills, so this order must match
// getEndpointPermissions' first four outputs; nullptr makes isPermitted refuse.
const char* operationName(int operation) {
    switch (operation) {
    case 0: return "GET";
    case 1: return "EDIT";
    case 2: return "ADD";
    case 3: return "REMOVE";
    default: return nullptr;
    }
}

const char* flagText(bool flag) {
    return flag ? "true" : "false";
}

}  // namespace

// The second load under the lock makes two threads that both saw null create only one manager.
PermissionManager& PermissionManager::instance() {
    PermissionManager* manager = s_instance.load();
    if (manager == nullptr) {
        LockGuard guard(*s_lock);
        manager = s_instance.load();
        if (manager == nullptr) {
            manager = new PermissionManager();
            s_instance.store(manager);
        }
    }
    return *manager;
}

bool PermissionManager::hasRole(const std::string& name) const {
    LockGuard guard(*s_lock);
    return m_roles.count(name) != 0;
}

// Example: "/a/b/c" tries "/a/b/c", then "/a/b", then "/a", each first exactly and then as the
// pattern matchParamEndpoint gives; at "/a" the last slash is at 0, so an uncovered path is
// refused.
bool PermissionManager::isPermitted(int operation, const UserRole& role, const std::string& path) const {
    LockGuard guard(*s_lock);
    const auto found = m_roles.find(role.str());
    if (found == m_roles.end()) {
        NRV_LOG_ERROR("[PERMMNG] No permission loaded for [%s] role", role.str().c_str());
        return false;
    }
    const RoleDescriptor& descriptor = found->second;

    // Only the first four flags are selected by an operation; the fifth appears only in the trace.
    bool flags[5] = {false, false, false, false, false};
    std::string candidate = path;
    std::string matched;
    for (;;) {
        if (descriptor.getEndpointPermissions(candidate, flags[0], flags[1], flags[2], flags[3], flags[4])) {
            matched = candidate;
            break;
        }
        std::string pattern;
        if (descriptor.matchParamEndpoint(candidate, pattern) &&
            descriptor.getEndpointPermissions(pattern, flags[0], flags[1], flags[2], flags[3], flags[4])) {
            matched = pattern;
            break;
        }
        const std::size_t slash = candidate.rfind('/');
        // Stopping at slash 0 means a path is never cut down to "/" or to empty text.
        if (slash == std::string::npos || slash == 0) {
            NRV_LOG_DEBUG("[PERMMNG] Permissions: [%s] not found", Text::forLog(path).c_str());
            return false;
        }
        candidate.erase(slash);
    }

    // Checked after the walk, which also keeps `flags[operation]` inside the array.
    const char* name = operationName(operation);
    if (name == nullptr)
        return false;
    const bool permitted = flags[operation];
    // The trace text is built only when it would be printed.
    if (Logger::isPrintable(Logger::TRACE_LEVEL)) {
        const std::string match = "[" + Text::forLog(path) + "]" + " => [" + matched + "]" + " => [" + " " +
                                  flagText(flags[0]) + ", " + flagText(flags[1]) + ", " +
                                  flagText(flags[2]) + ", " + flagText(flags[3]) + ", " +
                                  flagText(flags[4]) + " ]";
        NRV_LOG_TRACE("[PERMMNG] %s %s %s => [%s]", name, role.str().c_str(), match.c_str(),
                      permitted ? "permitted" : "not permitted");
    }
    return permitted;
}

// The existing entry is erased first because emplace leaves a present key untouched; `error` is
// cleared only on success.
bool PermissionManager::addRole(const RoleDescriptor& descriptor, bool replace, std::string& error) {
    LockGuard guard(*s_lock);
    const std::string name = descriptor.getName();
    const auto found = m_roles.find(name);
    if (found != m_roles.end()) {
        if (!replace) {
            error = "User role [" + name + "] definition is already loaded.";
            return false;
        }
        m_roles.erase(found);
    }
    m_roles.emplace(name, descriptor);
    error.clear();
    return true;
}

// `descriptor` is copied out under the lock and left unchanged when the role is missing.
bool PermissionManager::getRole(const std::string& name, RoleDescriptor& descriptor) const {
    LockGuard guard(*s_lock);
    const auto found = m_roles.find(name);
    if (found == m_roles.end()) {
        NRV_LOG_ERROR("[PERMMNG] No permissions loaded for [%s] role", name.c_str());
        return false;
    }
    descriptor = found->second;
    return true;
}

bool PermissionManager::removeRole(const std::string& name) {
    LockGuard guard(*s_lock);
    // Answers true whether or not the name was loaded.
    m_roles.erase(name);
    return true;
}

std::size_t PermissionManager::removeCustomRoles() {
    LockGuard guard(*s_lock);
    std::size_t removed = 0;
    for (auto it = m_roles.begin(); it != m_roles.end();) {
        if (UserRole::isPredefinedName(it->first)) {
            ++it;
        } else {
            // erase returns the next iterator, which keeps the walk valid while entries go.
            it = m_roles.erase(it);
            ++removed;
        }
    }
    return removed;
}

// The definition is parsed without the lock; only the admin endpoint list is copied under it.
// While no admin role is loaded, any parsed definition passes, the admin's own included.
bool PermissionManager::parseRoleDefinition(const Json::Value& json, RoleDescriptor& descriptor,
                                            std::string& error) const {
    RoleDescriptor parsed;
    if (!parsed.fromJson(json, error))
        return false;

    std::vector<std::string> adminEndpoints;
    bool adminLoaded = false;
    {
        LockGuard guard(*s_lock);
        const auto admin = m_roles.find(ADMIN_ROLE);
        if (admin != m_roles.end()) {
            adminLoaded = true;
            adminEndpoints = admin->second.getEndpoints();
        }
    }
    if (adminLoaded) {
        const std::string name = parsed.getName();
        std::vector<std::string> endpoints = parsed.getEndpoints();
        if (endpoints.size() != adminEndpoints.size()) {
            error = "Bad user role [" + name + "] definition: the number of endpoints doesn't match admin role.";
            return false;
        }
        // Sorted copies make the order of endpoints irrelevant, but a repeated endpoint still
        // counts: ["x","x"] does not match admin ["x","y"].
        std::sort(endpoints.begin(), endpoints.end());
        std::sort(adminEndpoints.begin(), adminEndpoints.end());
        if (endpoints != adminEndpoints) {
            error = "Bad user role [" + name + "] definition: endpoints do not match admin role.";
            return false;
        }
    }
    descriptor = parsed;
    return true;
}

bool PermissionManager::readRoleFile(const std::string& path, Json::Value& json, std::string& error) const {
    std::string content;
    // The board path is mapped for reading, while both error texts quote the path as given.
    if (!System::readFile(Paths::map(path), content)) {
        error = "Failed to open user role definition file [" + path + " file.";
        return false;
    }
    Json::Value parsed;
    std::string parseErrors;
    if (!NRV::parseJson(content, parsed, parseErrors)) {
        error = "Failed to load user role definition file [" + path + " file: " + parseErrors;
        return false;
    }
    // `json` is assigned only after a complete parse, so a failure leaves it as it was.
    json = parsed;
    error.clear();
    return true;
}

bool PermissionManager::loadRoleFile(const std::string& path, bool replace, std::string& error) {
    Json::Value json;
    RoleDescriptor descriptor;
    // `error` holds the text of the first step that failed; later steps do not run.
    if (!readRoleFile(path, json, error) || !parseRoleDefinition(json, descriptor, error) ||
        !addRole(descriptor, replace, error))
        return false;
    error.clear();
    return true;
}

void PermissionManager::dump(const std::string& path) const {
    // Roles come out in name order, and the lock stays held through the file write.
    LockGuard guard(*s_lock);
    std::string content;
    for (const auto& role : m_roles) {
        content += std::string(DUMP_RULE) + "\n";
        content += DUMP_NAME_PREFIX + role.first + DUMP_NAME_SUFFIX + "\n";
        content += std::string(DUMP_RULE) + "\n";
        content += Json::writeString(Json::StreamWriterBuilder(), role.second.toJson());
    }
    if (!System::writeFileAtomic(Paths::map(path), content))
        NRV_LOG_WARNING("Unable to open file [%s].  Save to file failed.", path.c_str());
}

}  // namespace API
}  // namespace NRV
