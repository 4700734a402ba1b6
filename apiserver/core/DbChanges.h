#pragma once
// The difference between two versions of the configuration document, as a
// JSON tree of the same shape that keeps only what changed:
//   changed value   {"_old_": old, "_new_": new}
//   removed value   {"_old_": old}
//   added value     {"_new_": new}
//   changed object  {member: diff, ...}        (unchanged members left out)
//   changed array   {"_type_": "ARRAY", "_3": diff, ...}  (by position)
//   no change       {}
// Arrays are compared position by position: an element inserted at the
// front shows as a change of every common index plus one added element.
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace GWX {

class DbChanges {
public:
    static const char* const KEY_OLD;           // "_old_"
    static const char* const KEY_NEW;           // "_new_"
    static const char* const KEY_TYPE;          // "_type_"
    static const char* const TYPE_ARRAY;        // "ARRAY"
    static const char* const INDEX_KEY_PREFIX;  // "_"
    static const char* const KEY_INDEX;         // "_index_", the apply-rule key for any element

    static Json::Value diff(const Json::Value& oldValue, const Json::Value& newValue);

    // Adds the member diffs of two objects to `out`.
    static void handleObject(const Json::Value& oldValue, const Json::Value& newValue, Json::Value& out);
    // The member names of both objects, each once, in ascending byte order.
    static std::vector<std::string> getAllMemberNames(const Json::Value& oldValue, const Json::Value& newValue);
    // Both arguments must be arrays.
    static Json::ArrayIndex getNumCommonElements(const Json::Value& jOld, const Json::Value& jNew);
    // Adds the removed and added tail elements; returns the common count.
    static Json::ArrayIndex handleUncommonArrayElements(const Json::Value& oldValue, const Json::Value& newValue,
                                                        Json::Value& out);
    // Adds the diffs of the first `nElementsCommon` elements; the count must
    // be the one getNumCommonElements gives.
    static void handleCommonArrayElements(const Json::Value& jOld, const Json::Value& jNew, Json::Value& out,
                                          Json::ArrayIndex nElementsCommon);
    static void handleCommonArrayElements(const Json::Value& jOld, const Json::Value& jNew, Json::Value& out);

    // "_" followed by the decimal index.
    static std::string indexKey(Json::ArrayIndex index);
    static bool isLeafChange(const Json::Value& node);
    static bool isAdded(const Json::Value& node);
    static bool isRemoved(const Json::Value& node);
    static bool isArrayDiff(const Json::Value& node);
    // Longer than two characters and both beginning and ending with "_".
    static bool isReservedKey(const std::string& name);
};

}  // namespace GWX
}  // namespace NRV
