/*
 * Finds the services a saved change needs restarted by walking a collection's diff and its rule
 * tree side by side. traverse walks diff objects member by member, hands changed leaves to
 * handleLeafDiff and plain arrays or scalars to traverseObject, which calls traverse again for
 * each part. At each step selectRule picks the child rule. The first rule that names services ends
 * its branch, and the results of all branches are merged into one sorted set.
 */
#include "core/ApplyRules.h"

#include <cstdlib>

#include <nrv/Logger.h>

#include "core/DbChanges.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

const char* const ApplyRules::KEY_SERVICES = "_services_";
const char* const ApplyRules::KEY_DEFAULT = "_default_";
const char* const ApplyRules::KEY_INDEX = "_index_";
const char* const ApplyRules::SYSTEM = "_system";
const char* const ApplyRules::RULES_FILE = "/etc/api/apply_rules.json";

namespace {

// Builds {"_services_": ["_system"]}; append on the null member turns that member into an array.
Json::Value buildDefaultRule() {
    Json::Value rule(Json::objectValue);
    rule[ApplyRules::KEY_SERVICES].append(ApplyRules::SYSTEM);
    return rule;
}

// Built at program start, before any walk can run.
const Json::Value g_defaultRule = buildDefaultRule();

void addAll(ApplyRules::ServiceList& into, const ApplyRules::ServiceList& from) {
    into.insert(from.begin(), from.end());
}

ApplyRules::ServiceList servicesOf(const Json::Value& rule) {
    ApplyRules::ServiceList services;
    ApplyRules::addServices(rule[ApplyRules::KEY_SERVICES], services);
    return services;
}

// Element versions ("__v") and the like are bookkeeping, not settings.
bool isBookkeepingKey(const std::string& name) { return name.size() >= 3 && name.compare(0, 2, "__") == 0; }

}  // namespace

const Json::Value& ApplyRules::defaultRule() { return g_defaultRule; }

ApplyRules::ServiceList ApplyRules::traverse(const Json::Value& node, const Json::Value& rule) {
    if (node.isNull()) return ServiceList();
    // A rule with services answers for the whole subtree, so the diff below it is never looked at.
    if (hasServices(rule)) return servicesOf(rule);
    if (DbChanges::isLeafChange(node)) return handleLeafDiff(node, rule);
    // A diff node that is an array or a scalar is walked as one whole value.
    if (!node.isObject()) return traverseObject(node, rule);

    ServiceList services;
    // Members of an array diff are element keys, so a missing rule falls back to "_index_" rather
    // than "_default_".
    const bool arrayDiff = DbChanges::isArrayDiff(node);
    for (const std::string& name : node.getMemberNames()) {
        // The bookkeeping check needs at least three characters, so a bare "__" member is walked
        // like any other.
        if (DbChanges::isReservedKey(name) || isBookkeepingKey(name)) continue;
        addAll(services, traverse(node[name], selectRule(name, rule, arrayDiff)));
    }
    return services;
}

ApplyRules::ServiceList ApplyRules::handleLeafDiff(const Json::Value& leaf, const Json::Value& rule) {
    const bool bIsAdded = DbChanges::isAdded(leaf);
    const bool bIsRemoved = DbChanges::isRemoved(leaf);
    if (!(bIsAdded || bIsRemoved)) {
        NRV_LOG_FATAL("[DATABASE] assertion failed: bIsAdded || bIsRemoved");
        std::abort();
    }
    // A value that is both added and removed gets the default rule's services whatever `rule`
    // says, so it restarts the whole device.
    if (bIsAdded && bIsRemoved) return servicesOf(g_defaultRule);
    return traverseObject(leaf[bIsAdded ? DbChanges::KEY_NEW : DbChanges::KEY_OLD], rule);
}

ApplyRules::ServiceList ApplyRules::traverseObject(const Json::Value& value, const Json::Value& rule) {
    if (hasServices(rule)) return servicesOf(rule);
    ServiceList services;
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames())
            addAll(services, traverse(value[name], selectRule(name, rule, false)));
    } else if (value.isArray()) {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            addAll(services, traverse(value[i], selectRule(indexKey(i), rule, true)));
    } else {
        // A scalar under a rule without services has no finer rule to look for, so it falls to
        // "_system".
        services = servicesOf(g_defaultRule);
    }
    return services;
}

const Json::Value& ApplyRules::selectRule(const std::string& key, const Json::Value& rule, bool parentIsArray) {
    // A member that exists but is not an object does not count as a rule. Example: rule {"eth0":
    // {...}} and key "eth1", with no "_default_", yields the default rule, so the walk ends in
    // "_system".
    if (hasRule(key, rule)) return rule[key];
    return parentIsArray ? getIndexRule(rule) : getDefaultRule(rule);
}

bool ApplyRules::hasServices(const Json::Value& rule) { return API::findMember(rule, KEY_SERVICES) != nullptr; }

bool ApplyRules::hasRule(const std::string& key, const Json::Value& rule) {
    const Json::Value* child = API::findMember(rule, key);
    return child != nullptr && child->isObject();
}

const Json::Value& ApplyRules::getDefaultRule(const Json::Value& rule) {
    return hasRule(KEY_DEFAULT, rule) ? rule[KEY_DEFAULT] : g_defaultRule;
}

const Json::Value& ApplyRules::getIndexRule(const Json::Value& rule) {
    return hasRule(KEY_INDEX, rule) ? rule[KEY_INDEX] : g_defaultRule;
}

bool ApplyRules::addServices(const Json::Value& list, ServiceList& services) {
    if (!list.isArray()) return false;
    for (const Json::Value& service : list) {
        // Services inserted before the non-text element stay in `services` even though false is
        // returned.
        if (!service.isString()) return false;
        services.insert(service.asString());
    }
    return true;
}

std::string ApplyRules::indexKey(Json::ArrayIndex index) { return DbChanges::indexKey(index); }

}  // namespace GWX
}  // namespace NRV
