/*
 * Helpers shared by the change handlers. `at` walks a chain of object keys and returns a shared
 * static null whenever a step is missing or is not an object, so callers can chain lookups and
 * comparisons without null checks. `changed` and `anyChanged` compare what those lookups return.
 * `text`, `without` and `isTrue` reduce values to plain forms, and the path helpers test change
 * paths by prefix, substring and slash-split elements. `caller` builds the acting session from the
 * request's "session" member, and both `post` overloads pass it on.
 */
#include "session/TvkChangeSupport.h"

#include <vector>

#include <nrv/Text.h>

#include "session/SecurityEventPosting.h"

namespace NRV {
namespace GWX {
namespace TvkChanges {

namespace {

// A default-constructed value, which is a JSON null. The references returned by `at` and `entry`
// point here when nothing is found, so it lives for the whole program.
const Json::Value NULL_VALUE;

}  // namespace

// With no keys, `value` itself is returned. Example: on {"a":{"b":1}}, the keys {"a","b"} yield 1,
// while {"a","c"}, or {"a","b","c"} (which steps into a number), yield the null.
const Json::Value& at(const Json::Value& value, Keys keys) {
    const Json::Value* node = &value;
    for (const char* key : keys) {
        if (!node->isObject()) return NULL_VALUE;
        // `find` takes the key as a begin/end range, so the key's length is measured here. It
        // returns nullptr when the member is absent.
        node = node->find(key, key + std::char_traits<char>::length(key));
        if (node == nullptr) return NULL_VALUE;
    }
    return *node;
}

const Json::Value& entry(const Json::Value& value, Json::ArrayIndex index) {
    // A non-array value or an index at or past the end yields the shared null instead of indexing.
    return value.isArray() && index < value.size() ? value[index] : NULL_VALUE;
}

bool changed(const Json::Value& oldValue, const Json::Value& newValue, Keys keys) {
    // Absent members read as null, so a member missing on one side and explicitly null on the
    // other counts as unchanged.
    return at(oldValue, keys) != at(newValue, keys);
}

bool anyChanged(const Json::Value& oldValue, const Json::Value& newValue, std::initializer_list<Keys> members) {
    // Stops at the first differing member. An empty list reports no change.
    for (const Keys& keys : members) {
        if (changed(oldValue, newValue, keys)) return true;
    }
    return false;
}

bool styledDiffer(const Json::Value& a, const Json::Value& b) { return a.toStyledString() != b.toStyledString(); }

// Only a real boolean true counts. The string "true" or a non-zero number gives false.
bool isTrue(const Json::Value& value) { return value.isBool() && value.asBool(); }

std::string text(const Json::Value& value) {
    // Arrays, objects and null all give the empty string.
    if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
    return std::string();
}

Json::Value without(const Json::Value& value, const char* key) {
    Json::Value copy = value;
    if (copy.isObject()) copy.removeMember(key);
    return copy;
}

// `compare` clamps the length to the path's size, so a path shorter than the prefix simply fails
// to match.
bool beginsWith(const std::string& path, const std::string& prefix) { return path.compare(0, prefix.size(), prefix) == 0; }

bool contains(const std::string& path, const std::string& part) { return path.find(part) != std::string::npos; }

std::string lastElement(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A path without a slash is its own last element. A trailing slash yields the empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isIndexedPath(const std::string& path, const char* first, const char* second, const Json::Value& oldValue,
                   Json::ArrayIndex& index) {
    // Example: "eventlog/remote/2", with oldValue.remote holding three entries, gives index 2. By
    // contrast, "eventlog/remote/3", "eventlog/remote/x" and "eventlog/remote/2/alias" all return
    // false and leave `index` untouched.
    const std::vector<std::string> parts = Text::split(path, '/');
    if (parts.size() != 3 || parts[0] != first || parts[1] != second) return false;
    const std::string& number = parts[2];
    // The digits-only check rejects signs and spaces. A number that Text::parse refuses also
    // returns false.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    uint32_t parsed = 0;
    if (!Text::parse(parsed, number)) return false;
    // The index must name an entry that exists in the old value's array.
    const Json::Value& list = at(oldValue, {second});
    if (!list.isArray() || parsed >= list.size()) return false;
    index = parsed;
    return true;
}

API::Session caller(const ConfigChange& change) { return API::Session(at(change.request, {"session"})); }

void post(const ConfigChange& change, int32_t code) { API::postUserEvent(code, caller(change)); }

void post(const ConfigChange& change, int32_t code, const std::string& detail) {
    API::postUserEvent(code, caller(change), detail);
}

}  // namespace TvkChanges
}  // namespace GWX
}  // namespace NRV
