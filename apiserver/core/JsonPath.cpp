/*
 * Implements path walking, query matching, removal and cursor search over jsoncpp documents. Each
 * lookup splits the path with splitJsonPath and steps through it with walkSegments, which reports
 * why a walk stopped. findJsonNode and findIntoCursor then apply a query to the node reached, and
 * removeJsonNode removes by path or erases the first matching array element. Mutable overloads
 * reuse the const ones and cast the result back, which is valid because the document they were
 * given is mutable.
 */
#include "core/JsonPath.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

namespace NRV {
namespace API {

namespace {

// Why a walk stopped; only removeByPath turns it into a log line, other callers just get no node.
enum class WalkFailure { NONE, NULL_NODE, BAD_INDEX, NO_MEMBER };

// Follows the first `count` segments from `root`; never creates anything.
const Json::Value* walkSegments(const Json::Value& root, const std::vector<std::string>& segments,
                                std::size_t count, WalkFailure& failure) {
    const Json::Value* node = &root;
    failure = WalkFailure::NONE;
    for (std::size_t i = 0; i < count; ++i) {
        // A null node is returned only when it is the last one reached. Example: "a/b" on
        // {"a":null} stops with NULL_NODE, while "a" returns the null member.
        if (node->isNull()) {
            failure = WalkFailure::NULL_NODE;
            return nullptr;
        }
        if (node->isArray()) {
            uint32_t index = 0;
            // The segment must parse as an unsigned number below the size: "2" on a three-element
            // array picks its last element, "3" or "x" fail.
            if (!Text::parse(index, segments[i]) || index >= node->size()) {
                failure = WalkFailure::BAD_INDEX;
                return nullptr;
            }
            node = &(*node)[index];
        } else {
            // Scalars land here too; findMember gives none for them, so they count as NO_MEMBER.
            node = findMember(*node, segments[i]);
            if (node == nullptr) {
                failure = WalkFailure::NO_MEMBER;
                return nullptr;
            }
        }
    }
    return node;
}

void logWalkFailure(WalkFailure failure) {
    switch (failure) {
    case WalkFailure::NULL_NODE:
        NRV_LOG_WARNING("[DATABASE] Could not remove element, path led to null");
        break;
    case WalkFailure::BAD_INDEX:
        NRV_LOG_WARNING("[DATABASE] Could not remove element, path led to array without a valid index");
        break;
    case WalkFailure::NO_MEMBER:
        NRV_LOG_WARNING("[DATABASE] Could not remove element, path did not lead to object or array");
        break;
    case WalkFailure::NONE:
        break;
    }
}

// Null query: the last segment is removed from the node the others lead to.
bool removeByPath(Json::Value& document, const std::vector<std::string>& segments) {
    if (segments.empty()) {
        NRV_LOG_WARNING("[DATABASE] Could not remove element, path is empty");
        return false;
    }
    Json::Value* parent = &document;
    if (segments.size() > 1) {
        WalkFailure failure = WalkFailure::NONE;
        // The walk stops one segment short to reach the parent of the last one; with a single
        // segment the parent is the document itself.
        parent = const_cast<Json::Value*>(walkSegments(document, segments, segments.size() - 1, failure));
        if (parent == nullptr) {
            logWalkFailure(failure);
            return false;
        }
    }
    const std::string& last = segments.back();
    // A null parent is accepted the same way as an object.
    if (parent->isObject() || parent->isNull()) {
        parent->removeMember(last);
        return true;  // whether or not the member was there
    }
    // Only an element index can be taken out of an array; anything else stays.
    uint32_t index = 0;
    // Example: "list/1" on {"list":[a,b,c]} leaves [a,c]; a non-numeric last segment on an array
    // is logged, an out-of-range one just fails.
    if (parent->isArray() && Text::parse(index, last)) return eraseArrayElement(*parent, index);
    NRV_LOG_WARNING("[DATABASE] Could not remove element, path did not lead to object or array");
    return false;
}

}  // namespace

std::vector<std::string> splitJsonPath(const std::string& path) {
    std::vector<std::string> segments;
    for (std::string& segment : Text::split(path, '/')) {
        if (!segment.empty()) segments.push_back(std::move(segment));
    }
    return segments;
}

const Json::Value* findMember(const Json::Value& node, const std::string& key) {
    // The object test comes before find, which, unlike operator[], looks the key up without adding
    // it.
    if (!node.isObject()) return nullptr;
    return node.find(key.data(), key.data() + key.size());
}

Json::Value* findMember(Json::Value& node, const std::string& key) {
    return const_cast<Json::Value*>(findMember(static_cast<const Json::Value&>(node), key));
}

const Json::Value& memberOrNull(const Json::Value& node, const std::string& key) {
    const Json::Value* found = findMember(node, key);
    return found != nullptr ? *found : Json::Value::nullSingleton();
}

bool isTrueMember(const Json::Value& node, const std::string& key) {
    const Json::Value& value = memberOrNull(node, key);
    // Only the boolean true counts; the text "true" or the number 1 do not.
    return value.isBool() && value.asBool();
}

bool matchesQuery(const Json::Value& element, const Json::Value& query) {
    if (!query.isObject()) return false;
    for (auto pair = query.begin(); pair != query.end(); ++pair) {
        // A non-object element fails every key, so it matches only the empty query. Example:
        // {"id":1} matches {"id":1,"x":2} but not {"id":"1"}.
        const Json::Value* member = findMember(element, pair.name());
        if (member == nullptr || !(*member == *pair)) return false;
    }
    return true;
}

const Json::Value* findJsonNode(const Json::Value& document, const Json::Value& query, const std::string& path) {
    WalkFailure failure = WalkFailure::NONE;
    const std::vector<std::string> segments = splitJsonPath(path);
    const Json::Value* node = walkSegments(document, segments, segments.size(), failure);
    // A null or non-object query returns the walk result unfiltered; a failed walk returns none
    // whatever the query.
    if (node == nullptr || !query.isObject()) return node;
    if (node->isArray()) {
        Json::ArrayIndex index = 0;
        return findArrayElement(*node, query, index);
    }
    // On an object, the query tests the object itself rather than selecting a member.
    if (node->isObject()) return matchesQuery(*node, query) ? node : nullptr;
    NRV_LOG_WARNING("[DATABASE] can only query on an array or object. path [%s]", NRV::Text::forLog(path).c_str());
    return nullptr;
}

Json::Value* findJsonNode(Json::Value& document, const Json::Value& query, const std::string& path) {
    return const_cast<Json::Value*>(findJsonNode(static_cast<const Json::Value&>(document), query, path));
}

const Json::Value* findArrayElement(const Json::Value& array, const Json::Value& query, Json::ArrayIndex& index) {
    // The query is checked before the array, so a bad query is logged even when `array` is not an
    // array.
    if (!query.isObject()) {
        NRV_LOG_ERROR("[DATABASE] query must be an object of key-value pairs");
        return nullptr;
    }
    if (!array.isArray()) return nullptr;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        if (matchesQuery(array[i], query)) {
            index = i;
            return &array[i];
        }
    }
    return nullptr;
}

Json::Value* findArrayElement(Json::Value& array, const Json::Value& query, Json::ArrayIndex& index) {
    return const_cast<Json::Value*>(findArrayElement(static_cast<const Json::Value&>(array), query, index));
}

bool removeJsonNode(Json::Value& document, const Json::Value& query, const std::string& path) {
    // Only a null query removes by path; any other non-object query is refused below.
    if (query.isNull()) return removeByPath(document, splitJsonPath(path));
    if (!query.isObject()) {
        NRV_LOG_WARNING("[DATABASE] Could not remove from node, query is not key-value object");
        return false;
    }
    // The path is resolved without a query, so it must name the array itself.
    Json::Value* node = findJsonNode(document, Json::Value::nullSingleton(), path);
    if (node == nullptr) {
        NRV_LOG_WARNING("[DATABASE] Could not remove element, path led to null");
        return false;
    }
    if (node->isArray()) {
        for (Json::ArrayIndex i = 0; i < node->size(); ++i) {
            const Json::Value& element = (*node)[i];
            // Nested arrays are skipped, since the empty query would match them too; only the
            // first match is removed.
            if (!element.isArray() && matchesQuery(element, query)) return eraseArrayElement(*node, i);
        }
        NRV_LOG_WARNING("[DATABASE] Could not find element in array to remove");
        return false;
    }
    if (node->isObject()) {
        NRV_LOG_WARNING("[DATABASE] Can Not Use a Query to Remove Elements from an Object, only used to find "
                        "Elements in Arrays");
        return false;
    }
    NRV_LOG_WARNING("[DATABASE] Could not remove element, path did not lead to object or array");
    return false;
}

bool eraseArrayElement(Json::Value& array, Json::ArrayIndex index) {
    if (!array.isArray() || index >= array.size()) return false;
    Json::Value removed;
    return array.removeIndex(index, &removed);
}

Cursor findIntoCursor(const Json::Value& document, const Json::Value& query, const std::string& path,
                      unsigned limit, unsigned offset) {
    Cursor cursor;
    // Unlike findJsonNode, a null query is refused here; a failed walk also yields an empty
    // cursor, without a log line.
    if (!query.isObject()) {
        NRV_LOG_WARNING("[DATABASE] jQuery must be an object");
        return cursor;
    }
    WalkFailure failure = WalkFailure::NONE;
    const std::vector<std::string> segments = splitJsonPath(path);
    const Json::Value* node = walkSegments(document, segments, segments.size(), failure);
    if (node == nullptr) return cursor;
    if (node->isArray()) {
        unsigned skipped = 0;
        unsigned added = 0;
        for (const Json::Value& element : *node) {
            if (!matchesQuery(element, query)) continue;
            // The offset counts matches, not positions: offset 2 with matches at indices 1, 4 and
            // 7 starts the cursor at index 7.
            if (skipped < offset) {
                ++skipped;
                continue;
            }
            cursor.add(element);
            // The limit is tested only after adding, so a limit of 0 still yields one row; limit 2
            // stops after the second.
            if (++added >= limit) break;
        }
    } else if (node->isObject()) {
        // A single object gives one row at most; offset and limit do not apply to it.
        if (matchesQuery(*node, query)) cursor.add(*node);
    } else {
        NRV_LOG_WARNING("[DATABASE] can only query on an array or object. path [%s]", NRV::Text::forLog(path).c_str());
    }
    return cursor;
}

}  // namespace API
}  // namespace NRV
