// Merging request data into a model, with the type rules of strict models.
#include <algorithm>
#include <cmath>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/JsonNumbers.h"
#include "core/JsonPath.h"
#include "core/Model.h"

namespace NRV {
namespace API {

namespace {

// Levels of nested objects below the outermost one that a merge follows.
const unsigned MAX_MERGE_DEPTH = 10;

// These are 64-bit values so that they can be passed as range bounds to integralValueIn next to
// the INT64 limits.
const int64_t INT32_LOW = INT32_MIN;
const int64_t INT32_HIGH = INT32_MAX;
const int64_t UINT32_HIGH = UINT32_MAX;

// Fills both outputs and returns false, so a caller can record an error and fail in one return
// statement.
bool setError(int32_t& code, std::string& error, int32_t newCode, const std::string& text) {
    code = newCode;
    error = text;
    return false;
}

// The decimal text of an integral number, whatever its storage.
bool integralText(const Json::Value& number, std::string& text) {
    // Unsigned storage is formatted as uint64 so values above INT64_MAX keep their digits. Every
    // other type goes through integralValueIn and fails when that call rejects it.
    if (number.type() == Json::uintValue) {
        text = Text::format(static_cast<uint64_t>(number.asUInt64()));
        return true;
    }
    int64_t value = 0;
    if (!integralValueIn(number, INT64_MIN, INT64_MAX, value)) return false;
    text = Text::format(value);
    return true;
}

// What a strict merge stores when `source` replaces a `target` of another
// type; false for a type mismatch.
bool convertForTarget(const Json::Value& target, const Json::Value& source, Json::Value& converted) {
    int64_t integer = 0;
    // The target's type chooses the case, and a string source is parsed into that type. For
    // example, int target 5 with source "42" stores int 42, and target true with source "false"
    // stores false.
    switch (target.type()) {
    // A null target takes the source unchanged, objects and arrays included, and none of their
    // members are checked.
    case Json::nullValue:
        converted = source;
        return true;
    case Json::intValue:
        if (source.isString()) {
            int32_t parsed = 0;
            if (!Text::parse(parsed, source.asString())) return false;
            converted = parsed;
            return true;
        }
        if (!integralValueIn(source, 0, UINT32_HIGH, integer)) return false;
        converted = source;
        return true;
    case Json::uintValue:
        if (source.isString()) {
            uint32_t parsed = 0;
            if (!Text::parse(parsed, source.asString())) return false;
            converted = parsed;
            return true;
        }
        if (!integralValueIn(source, 0, INT32_HIGH, integer)) return false;
        converted = source;
        return true;
    case Json::realValue:
        if (source.isString()) {
            double parsed = 0;
            if (!Text::parse(parsed, source.asString())) return false;
            converted = parsed;
            return true;
        }
        // A real target takes only an integral source and stores it as a double, so source 7
        // becomes 7.0.
        if (!integralValueIn(source, INT32_LOW, UINT32_HIGH, integer)) return false;
        converted = static_cast<double>(integer);
        return true;
    // A number replaces a string target only if the current text parses as an integer. Target
    // "8080" with source 443 stores "443", while target "abc" rejects every number.
    case Json::stringValue: {
        int64_t current = 0;
        std::string text;
        if (!isJsonNumber(source) || !Text::parse(current, target.asString()) || !integralText(source, text))
            return false;
        converted = text;
        return true;
    }
    case Json::booleanValue:
        // Only the exact words "true" and "false" convert, so a number or "TRUE" is a mismatch.
        if (source.isString() && (source.asString() == "true" || source.asString() == "false")) {
            converted = source.asString() == "true";
            return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace

// Only the top level of data is checked, first against the target's members and then against
// allowedKeys. The first unknown key in getMemberNames order is reported, and non-object data has
// no keys and passes.
bool hasOnlyKnownKeys(const Json::Value& target, const Json::Value& data, const std::vector<std::string>& allowedKeys,
                      std::string& offendingKey) {
    if (!data.isObject()) return true;
    for (const std::string& key : data.getMemberNames()) {
        if (findMember(target, key) != nullptr) continue;
        if (std::find(allowedKeys.begin(), allowedKeys.end(), key) != allowedKeys.end()) continue;
        offendingKey = key;
        return false;
    }
    return true;
}

// depth counts nested objects below the one first passed in, so with MAX_MERGE_DEPTH 10 a merge
// reaches 11 levels before failing with 405. Members are written as they are visited, so a failure
// leaves the earlier members already merged.
bool mergeCheckedRecursive(Json::Value& target, const Json::Value& source, int32_t& code, std::string& error,
                           bool lenient, unsigned depth) {
    if (depth > MAX_MERGE_DEPTH) return setError(code, error, 405, "Node has reached maximum depth");
    if (!source.isObject() || !(target.isObject() || target.isNull())) {
        return setError(code, error, 400,
                        "Can only merge an object into an object.  Target Type [" + Model::typeName(target.type()) +
                            "] Data Type [" + Model::typeName(source.type()) + "]");
    }
    for (const std::string& key : source.getMemberNames()) {
        // operator[] adds a missing key as null, and in a strict merge that null then takes the
        // source member through the null case of convertForTarget.
        Json::Value& targetMember = target[key];
        const Json::Value& sourceMember = *findMember(source, key);
        // A pair of objects recurses, and any other same-type or lenient pair replaces the target
        // member. Int and uint storage count as different types here.
        if (lenient || targetMember.type() == sourceMember.type()) {
            if (!sourceMember.isObject()) {
                targetMember = sourceMember;
                continue;
            }
            // A lenient merge turns a member of another type into an object.
            if (!targetMember.isObject()) targetMember = Json::Value(Json::objectValue);
            if (!mergeCheckedRecursive(targetMember, sourceMember, code, error, lenient, depth + 1)) return false;
            continue;
        }
        Json::Value converted;
        if (!convertForTarget(targetMember, sourceMember, converted)) {
            return setError(code, error, 400,
                            "[" + key + "] value type mismatch [" + Model::typeName(targetMember.type()) + "] to [" +
                                Model::typeName(sourceMember.type()) + "]");
        }
        // swap moves the converted value in without another copy.
        targetMember.swap(converted);
    }
    return true;
}

bool Model::mergeChecked(Json::Value& target, const Json::Value& source, int32_t& code, std::string& error,
                         bool lenient) {
    // The public entry starts at depth 0 and passes the lenient flag down unchanged.
    return mergeCheckedRecursive(target, source, code, error, lenient, 0);
}

bool Model::update(const std::string& path, const Json::Value& data) {
    std::string relativePath;
    // A path equal to the collection skips getRelativePath and leaves relativePath empty.
    if (path != collection && !getRelativePath(path, relativePath)) {
        // For a non-array collection the message set by getRelativePath stands. An array
        // collection replaces it with a message naming the model.
        if (!arrayCollection) return false;
        return fail("Can not update element [" + name + "] in [" + collection + "] using path [" + path + "]");
    }
    Json::Value* node = findJsonNode(static_cast<Json::Value&>(*this), Json::Value::nullSingleton(), relativePath);
    if (node == nullptr) {
        return fail("Relative path [" + relativePath + "] does not lead to an element to update within model [" +
                    name + "]");
    }
    // Types must match exactly, so an int node can not take uint data and an object node can not
    // take an array.
    if (node->type() != data.type()) {
        return fail("path [" + path + "] leads to an incompatible element.  Path Element Type [" +
                    typeName(node->type()) + "] Update Data Element Type [" + typeName(data.type()) + "]");
    }
    // arrayKeys is looked up by the relative path, and an entry whose key name is empty asks for
    // no check.
    const auto arrayKey = arrayKeys.find(relativePath);
    if (arrayKey != arrayKeys.end() && !arrayKey->second.empty()) {
        // A whole embedded array must identify each of its elements too.
        bool identified = data.isObject() && findMember(data, arrayKey->second) != nullptr;
        // An array is identified only if every element holds the key, so an empty array passes.
        if (data.isArray()) {
            identified = true;
            for (const Json::Value& element : data)
                identified = identified && findMember(element, arrayKey->second) != nullptr;
        }
        if (!identified) {
            return fail("Data has to contain a guid key [" + arrayKey->second + "] for uniqueness within array [" +
                        path + "]");
        }
    }
    std::string offendingKey;
    // Only strict models check keys, and an unknown key is reported with code 404.
    if (strict && !hasOnlyKnownKeys(*node, data, allowedKeys, offendingKey)) {
        return fail("Data contains key [" + offendingKey + "] which does not exist and is not allowed in [" + path +
                        "]",
                    404);
    }
    if (!data.isObject()) {
        // Arrays and plain values have no members to merge: they replace.
        *node = data;
        return true;
    }
    // The merge is lenient exactly when the model is not strict, and its errors go to the model's
    // errorCode and errorText.
    return mergeCheckedRecursive(*node, data, errorCode, errorText, !strict, 0);
}

std::string Model::typeName(Json::ValueType type) {
    switch (type) {
    case Json::nullValue: return "NULL";
    case Json::intValue: return "INT";
    case Json::uintValue: return "UINT";
    case Json::realValue: return "REAL";
    case Json::stringValue: return "STRING";
    case Json::booleanValue: return "BOOL";
    case Json::arrayValue: return "ARRAY";
    case Json::objectValue: return "OBJECT";
    }
    return "UKNOWN";
}

std::string Model::numberToString(const Json::Value& node) {
    // A string is returned as it stands, and a real drops its fraction toward zero, so -3.7 gives
    // "-3".
    if (node.isString()) return node.asString();
    if (node.type() == Json::uintValue) return Text::format(static_cast<uint64_t>(node.asUInt64()));
    if (node.type() == Json::intValue) return Text::format(static_cast<int64_t>(node.asInt64()));
    if (node.type() == Json::realValue) {
        // The fraction is dropped; values beyond 64 bits keep their digits.
        const double whole = std::trunc(node.asDouble());
        // The bound of 9.2e18 lies inside the int64 range of about 9.22e18, so the cast is
        // defined. A value of 1e19 instead prints as "10000000000000000000".
        if (whole >= -9.2e18 && whole <= 9.2e18) return Text::format(static_cast<int64_t>(whole));
        // NaN and the infinities fall through to the warning, and so do bools, nulls, arrays and
        // objects.
        if (std::isfinite(whole)) return Text::printf("%.0f", whole);
    }
    NRV_LOG_WARNING("[MODEL] Returning empty string.  Unable to parse number *%s*",
                    NRV::Text::forLog(node.toStyledString()).c_str());
    return std::string();
}

unsigned Model::numberFromValue(const Json::Value& node) {
    uint32_t value = 0;
    // The value goes through its text form, so a real 7.9 gives 7. Any text that does not parse as
    // uint32_t gives 0 with a warning.
    if (Text::parse(value, numberToString(node))) return value;
    NRV_LOG_WARNING("[MODEL] Returning zero.  Unable to parse number *%s*",
                    NRV::Text::forLog(node.toStyledString()).c_str());
    return 0;
}

}  // namespace API
}  // namespace NRV
