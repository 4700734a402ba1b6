#pragma once
// Which services to restart after a saved change: the diff of one collection
// (core/DbChanges.h) is walked together with that collection's rule tree
// from the apply-rules file ("/etc/api/apply_rules.json", an object of rule
// trees by collection name). A rule node may hold:
//   "_services_"  services to restart for any change below it (walk stops)
//   <member>      the rule of that member of an object
//   "_<n>"        the rule of element n of an array
//   "_index_"     the rule of any element without one of its own
//   "_default_"   the rule of any member without one of its own
// Where no rule applies the default rule {"_services_": ["_system"]} does:
// "_system" asks for the whole device to restart.
#include <set>
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class ApplyRules {
public:
    // Unique service names in ascending byte order.
    typedef std::set<std::string> ServiceList;

    static const char* const KEY_SERVICES;  // "_services_"
    static const char* const KEY_DEFAULT;   // "_default_"
    static const char* const KEY_INDEX;     // "_index_"
    static const char* const SYSTEM;        // "_system"
    // The apply-rules file, a board path.
    static const char* const RULES_FILE;

    // The entry: a collection's member of the diff (null when the collection
    // did not change) and the collection's rule tree (null when it has none).
    static ServiceList traverse(const Json::Value& node, const Json::Value& rule);
    // One changed, added or removed value.
    static ServiceList handleLeafDiff(const Json::Value& leaf, const Json::Value& rule);
    // A whole added or removed value, walked member by member and element by
    // element so that each part finds its own rule.
    static ServiceList traverseObject(const Json::Value& value, const Json::Value& rule);
    static const Json::Value& selectRule(const std::string& key, const Json::Value& rule, bool parentIsArray);
    static bool hasServices(const Json::Value& rule);
    static bool hasRule(const std::string& key, const Json::Value& rule);
    static const Json::Value& getDefaultRule(const Json::Value& rule);
    static const Json::Value& getIndexRule(const Json::Value& rule);
    // Adds the texts of a JSON array; the first element that is not a text
    // ends the list. False for a non-array or such an element.
    static bool addServices(const Json::Value& list, ServiceList& services);
    static std::string indexKey(Json::ArrayIndex index);
    // {"_services_": ["_system"]}
    static const Json::Value& defaultRule();
};

}  // namespace GWX
}  // namespace NRV
