/*
 * Builds the change tree described in DbChanges.h by recursive descent. diff() compares two values
 * and hands objects to handleObject and arrays to the two array passes, which call diff() again
 * for each member or shared index. getAllMemberNames merges both objects' names so each member is
 * visited once. The array passes first record the tail only one side has, then diff the shared
 * prefix; the common count the first pass returns must equal the one the second recomputes. The
 * predicates at the end read such a tree back by its reserved keys.
 */
#include "core/DbChanges.h"

#include <cstdlib>

#include <nrv/Logger.h>

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

const char* const DbChanges::KEY_OLD = "_old_";
const char* const DbChanges::KEY_NEW = "_new_";
const char* const DbChanges::KEY_TYPE = "_type_";
const char* const DbChanges::TYPE_ARRAY = "ARRAY";
const char* const DbChanges::INDEX_KEY_PREFIX = "_";
const char* const DbChanges::KEY_INDEX = "_index_";

namespace {

// A changed scalar, or two values of different types, as {"_old_": old, "_new_": new}.
Json::Value leafChange(const Json::Value& oldValue, const Json::Value& newValue) {
    Json::Value leaf(Json::objectValue);
    leaf[DbChanges::KEY_OLD] = oldValue;
    leaf[DbChanges::KEY_NEW] = newValue;
    return leaf;
}

// A removed or added value: a one-member object under "_old_" or "_new_".
Json::Value oneSided(const char* key, const Json::Value& value) {
    Json::Value leaf(Json::objectValue);
    leaf[key] = value;
    return leaf;
}

// The array functions are only ever handed arrays by diff(); anything else
// is a fault in the caller, not in the data.
void requireArrays(const Json::Value& jOld, const Json::Value& jNew, const char* where) {
    // Aborting rather than returning keeps size() and operator[] from ever running on a non-array.
    if (jOld.isArray() && jNew.isArray()) return;
    NRV_LOG_FATAL("[DATABASE] %s needs two arrays", where);
    std::abort();
}

}  // namespace

Json::Value DbChanges::diff(const Json::Value& oldValue, const Json::Value& newValue) {
    Json::Value result(Json::objectValue);
    // Equal values of the same type give {}; otherwise the result takes the shape of the old
    // value's type.
    if (oldValue.type() == newValue.type()) {
        if (oldValue == newValue) return result;
        if (oldValue.isObject()) {
            handleObject(oldValue, newValue, result);
        } else if (oldValue.isArray()) {
            // The tail pass runs first and its common count feeds the prefix pass, so both cover
            // the same split. The "_type_" marker is set whenever the arrays compare unequal,
            // whatever the element diffs hold.
            handleCommonArrayElements(oldValue, newValue, result,
                                      handleUncommonArrayElements(oldValue, newValue, result));
            result[KEY_TYPE] = TYPE_ARRAY;
        } else {
            result = leafChange(oldValue, newValue);
        }
        return result;
    }
    // A signed and an unsigned integer of the same value are no change.
    if (oldValue.isIntegral() && newValue.isIntegral() && oldValue.asString() == newValue.asString()) return result;
    return leafChange(oldValue, newValue);
}

void DbChanges::handleObject(const Json::Value& oldValue, const Json::Value& newValue, Json::Value& out) {
    for (const std::string& name : getAllMemberNames(oldValue, newValue)) {
        const Json::Value* before = API::findMember(oldValue, name);
        const Json::Value* after = API::findMember(newValue, name);
        // Every name comes from one object or the other, so at most one of the two lookups is
        // null.
        if (after == nullptr) {
            out[name] = oneSided(KEY_OLD, *before);
        } else if (before == nullptr) {
            out[name] = oneSided(KEY_NEW, *after);
        } else {
            Json::Value change = diff(*before, *after);
            // Members whose diff is {} are left out, so an object's diff lists only what changed.
            if (!change.empty()) out[name] = std::move(change);
        }
    }
}

std::vector<std::string> DbChanges::getAllMemberNames(const Json::Value& oldValue, const Json::Value& newValue) {
    // jsoncpp hands member names out sorted byte-wise already.
    const std::vector<std::string> none;
    const std::vector<std::string> oldNames = oldValue.isObject() ? oldValue.getMemberNames() : none;
    const std::vector<std::string> newNames = newValue.isObject() ? newValue.getMemberNames() : none;
    std::vector<std::string> names;
    names.reserve(oldNames.size() + newNames.size());
    auto o = oldNames.begin();
    auto n = newNames.begin();
    // A merge of two sorted lists: equal names are pushed once and advance both sides. Example:
    // old [a, c] and new [b, c] give [a, b, c]. Unsorted input could let a name repeat.
    while (o != oldNames.end() || n != newNames.end()) {
        if (n == newNames.end() || (o != oldNames.end() && *o < *n)) {
            names.push_back(*o++);
        } else if (o == oldNames.end() || *n < *o) {
            names.push_back(*n++);
        } else {
            names.push_back(*o++);
            ++n;
        }
    }
    return names;
}

Json::ArrayIndex DbChanges::getNumCommonElements(const Json::Value& jOld, const Json::Value& jNew) {
    requireArrays(jOld, jNew, "getNumCommonElements");
    return jOld.size() < jNew.size() ? jOld.size() : jNew.size();
}

Json::ArrayIndex DbChanges::handleUncommonArrayElements(const Json::Value& oldValue, const Json::Value& newValue,
                                                        Json::Value& out) {
    const Json::ArrayIndex common = getNumCommonElements(oldValue, newValue);
    // Only one of these loops runs: the common count equals the shorter size. Example: old of 5
    // elements, new of 3 gives common 3 and "_3", "_4" as {"_old_": element}.
    for (Json::ArrayIndex i = common; i < oldValue.size(); ++i) out[indexKey(i)] = oneSided(KEY_OLD, oldValue[i]);
    for (Json::ArrayIndex i = common; i < newValue.size(); ++i) out[indexKey(i)] = oneSided(KEY_NEW, newValue[i]);
    return common;
}

void DbChanges::handleCommonArrayElements(const Json::Value& jOld, const Json::Value& jNew, Json::Value& out,
                                          Json::ArrayIndex nElementsCommon) {
    // A count larger than the shorter array would index past its end, so a mismatch aborts.
    if (nElementsCommon != getNumCommonElements(jOld, jNew)) {
        NRV_LOG_FATAL("[DATABASE] handleCommonArrayElements got a wrong common count");
        std::abort();
    }
    for (Json::ArrayIndex i = 0; i < nElementsCommon; ++i) {
        Json::Value change = diff(jOld[i], jNew[i]);
        if (!change.empty()) out[indexKey(i)] = std::move(change);
    }
}

void DbChanges::handleCommonArrayElements(const Json::Value& jOld, const Json::Value& jNew, Json::Value& out) {
    handleCommonArrayElements(jOld, jNew, out, getNumCommonElements(jOld, jNew));
}

// Example: index 3 gives "_3".
std::string DbChanges::indexKey(Json::ArrayIndex index) { return INDEX_KEY_PREFIX + std::to_string(index); }

bool DbChanges::isLeafChange(const Json::Value& node) { return isAdded(node) || isRemoved(node); }

bool DbChanges::isAdded(const Json::Value& node) { return API::findMember(node, KEY_NEW) != nullptr; }

bool DbChanges::isRemoved(const Json::Value& node) { return API::findMember(node, KEY_OLD) != nullptr; }

bool DbChanges::isArrayDiff(const Json::Value& node) {
    const Json::Value* type = API::findMember(node, KEY_TYPE);
    return type != nullptr && type->isString() && type->asString() == TYPE_ARRAY;
}

bool DbChanges::isReservedKey(const std::string& name) {
    // Example: "_old_" and "_index_" are reserved, "__" is too short, and index keys like "_3" are
    // not, since they end in a digit.
    return name.size() > 2 && name.front() == '_' && name.back() == '_';
}

}  // namespace GWX
}  // namespace NRV
