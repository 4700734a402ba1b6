#pragma once
// What the partner edition's change handlers share: reading members of the
// old and new values (an absent member reads as null), the comparisons they
// make and posting on behalf of the request's caller.
#include <cstdint>
#include <initializer_list>
#include <string>

#include <json/json.h>

#include "core/ChangeNotifier.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {
namespace TvkChanges {

typedef std::initializer_list<const char*> Keys;

// The member at `keys` below `value`; null when any step is absent or not
// an object.
const Json::Value& at(const Json::Value& value, Keys keys);
// The entry `index` of an array; null when there is none.
const Json::Value& entry(const Json::Value& value, Json::ArrayIndex index);
// Whether the member at `keys` differs between the two values.
bool changed(const Json::Value& oldValue, const Json::Value& newValue, Keys keys);
// Whether any of the members differs.
bool anyChanged(const Json::Value& oldValue, const Json::Value& newValue, std::initializer_list<Keys> members);
// Whether the two values differ as indented JSON text.
bool styledDiffer(const Json::Value& a, const Json::Value& b);
bool isTrue(const Json::Value& value);
// A plain value's text: strings as they are, numbers and booleans written
// out, anything else empty.
std::string text(const Json::Value& value);
// A copy of an object without one member.
Json::Value without(const Json::Value& value, const char* key);

bool beginsWith(const std::string& path, const std::string& prefix);
bool contains(const std::string& path, const std::string& part);
// The last element of the path split at "/".
std::string lastElement(const std::string& path);
// Whether the path is exactly first/second/i with i an index of
// oldValue.second; `index` receives i.
bool isIndexedPath(const std::string& path, const char* first, const char* second, const Json::Value& oldValue,
                   Json::ArrayIndex& index);

// The caller of the change, from the request's "session".
API::Session caller(const ConfigChange& change);
void post(const ConfigChange& change, int32_t code);
void post(const ConfigChange& change, int32_t code, const std::string& detail);

}  // namespace TvkChanges
}  // namespace GWX
}  // namespace NRV
