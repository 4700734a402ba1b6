#pragma once
// Walking JSON documents by "/"-separated paths and picking array elements
// by key-value queries.
//
// A path is cut at every "/" and empty segments are dropped, so "", "/" and
// "//" all name the root. A segment names an object member by its exact name
// or, on an array, an element by its unsigned decimal index. A query is an
// object of key-value pairs; an element matches when it has every key with a
// type-strict equal value (the integer 1 does not match the text "1"). The
// empty query matches everything. Nothing here creates a node or throws.
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/Cursor.h"

namespace NRV {
namespace API {

// The non-empty segments of a path.
std::vector<std::string> splitJsonPath(const std::string& path);

// The named member of an object; none when the node is not an object or
// lacks it. Safe on any node (jsoncpp's own access throws on non-objects).
const Json::Value* findMember(const Json::Value& node, const std::string& key);
Json::Value* findMember(Json::Value& node, const std::string& key);
// The same as a value: the member, or null.
const Json::Value& memberOrNull(const Json::Value& node, const std::string& key);
// True when the member is the boolean true.
bool isTrueMember(const Json::Value& node, const std::string& key);

// True when `query` is an object and `element` carries every one of its pairs.
bool matchesQuery(const Json::Value& element, const Json::Value& query);

// The node that `path` and then `query` name; none when the walk fails or
// nothing matches. A null or non-object query is not applied.
const Json::Value* findJsonNode(const Json::Value& document, const Json::Value& query, const std::string& path);
Json::Value* findJsonNode(Json::Value& document, const Json::Value& query, const std::string& path);

// The first element of `array` that matches; its index goes to `index`,
// which is left alone when nothing matches.
const Json::Value* findArrayElement(const Json::Value& array, const Json::Value& query, Json::ArrayIndex& index);
Json::Value* findArrayElement(Json::Value& array, const Json::Value& query, Json::ArrayIndex& index);

// Removes the member `path` names (null query), or the first element of the
// array at `path` that matches `query`.
bool removeJsonNode(Json::Value& document, const Json::Value& query, const std::string& path);

// Removes one element, moving the later ones down.
bool eraseArrayElement(Json::Value& array, Json::ArrayIndex index);

// The matches of `query` at `path`: the first `offset` matches are skipped and
// the scan stops once `limit` rows were added (so at least one is).
Cursor findIntoCursor(const Json::Value& document, const Json::Value& query, const std::string& path,
                      unsigned limit, unsigned offset);

}  // namespace API
}  // namespace NRV
