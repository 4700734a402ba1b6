#pragma once
// Value rules shared by the modules: the capability gate, the enumerations
// with their fallbacks, array rows, and reading a scalar by name.
#include <cstring>
#include <string>
#include <vector>

#include <json/json.h>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace mibvalues __attribute__((visibility("hidden"))) {

// True only for a member that reads as the boolean true.
inline bool isTrue(const Json::Value& member) { return truthValue(member) == 1; }

// Whether the board has the optional hardware `name` ("cell", "wifi") by
// the "system_capabilities" of a module's answer; throws on a malformed one.
inline bool hasCapability(const Json::Value& result, const char* name) {
    return isTrue(result["system_capabilities"][name]);
}

// A TruthValue scalar: the member at `path` in the module's answer (0 when
// the answer is missing).
inline ScalarSpec truthScalar(const char* name, std::vector<oid> subIds, std::vector<const char*> path) {
    return ScalarSpec{name, std::move(subIds),
                      [path](const Json::Value& result) {
                          const Json::Value* member = &result;
                          for (const char* key : path) member = &(*member)[key];
                          return MibValue::integer(truthValue(*member));
                      },
                      MibValue::integer(0)};
}

// An enumerated object: the parser's value, `fallback` when it fails.
template <typename Enum>
MibValue enumValue(bool (*parse)(const std::string&, Enum&), const Json::Value& member, long fallback = 0) {
    Enum value;
    if (!parse(textValue(member), value)) return MibValue::integer(fallback);
    return MibValue::integer(static_cast<long>(value));
}

// Rows of a table that lists the elements of one API array as they stand;
// false (no rows) when the member is not an array.
inline bool arrayRows(const Json::Value& list, RowList& rows) {
    if (!list.isArray()) return false;
    for (const Json::Value& element : list) rows.refer(element);
    return true;
}

// The spec of `name` in a module's list, null when there is none.
inline const ScalarSpec* findScalar(const std::vector<ScalarSpec>& scalars, const std::string& name) {
    for (const ScalarSpec& spec : scalars)
        if (name == spec.name) return &spec;
    return nullptr;
}

// The value getters the plug-in exports: false when the module's query
// failed, otherwise true with the object's INTEGER value.
inline bool readInteger(const Fetch& fetch, const std::vector<ScalarSpec>& scalars, const char* name, long& value) {
    Answer result;
    if (!fetch(result)) return false;
    const ScalarSpec* spec = findScalar(scalars, name);
    value = spec ? readScalar(*spec, *result).number : 0;
    return true;
}

}  // namespace mibvalues
}  // namespace gwxsnmp
