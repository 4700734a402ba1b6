// How a model turns request paths into paths inside its data and into paths
// of the database.
#include <nrv/Text.h>

#include "core/JsonPath.h"
#include "core/Model.h"

namespace NRV {
namespace API {

namespace {

// Strips leading and trailing slashes only, so "//a/b//" gives "a/b" and a text of slashes alone
// gives an empty string.
std::string trimSlashes(const std::string& text) {
    const std::size_t first = text.find_first_not_of('/');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of('/') - first + 1);
}

// Any text Text::parse accepts as int32_t counts as an index, negative numbers included, and the
// callers take anything else as a GUID.
bool isSignedIndex(const std::string& segment, int32_t& index) { return Text::parse(index, segment); }

}  // namespace

// The collection is found as a substring anywhere in path. With the array collection "users",
// "api/users/3/name/" gives "name", and a path with nothing after the model gives an empty
// relative path. relativePath is left as it was on failure.
bool Model::getRelativePath(const std::string& path, std::string& relativePath) {
    if (path.empty()) return fail("Path is emtpy");
    const std::size_t start = path.find(collection);
    if (start == std::string::npos) return fail("Path [" + path + "] does not contain [" + collection + "]");
    std::size_t slash = path.find('/', start);
    if (arrayCollection) {
        if (slash == std::string::npos || slash + 1 == path.size()) {
            return fail("Path [" + path +
                        "] leads to an array collection but there is no index to a model. Could not resolve "
                        "relative path.");
        }
        // Skipping one more slash drops the element selector, such as "3" or a GUID.
        slash = path.find('/', slash + 1);  // past the element selector
    }
    relativePath = slash == std::string::npos ? std::string() : trimSlashes(path.substr(slash));
    return true;
}

bool Model::resolveElementPath(const std::string& path, std::string& resolvedPath) {
    return resolveElement(path, &resolvedPath, nullptr);
}

bool Model::resolveIndexedElementPath(const std::string& path, std::string& selector) {
    return resolveElement(path, nullptr, &selector);
}

// resolved runs from the collection to the next slash. A non-array collection stops there and
// leaves selectorOut untouched.
bool Model::resolveElement(const std::string& path, std::string* resolvedPath, std::string* selectorOut) {
    if (path.empty()) return fail("Path is emtpy");
    const std::size_t start = path.find(collection);
    if (start == std::string::npos) return fail("Path [" + path + "] does not contain [" + collection + "]");
    const std::size_t slash = path.find('/', start);
    std::string resolved = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!arrayCollection) {
        if (resolvedPath != nullptr) *resolvedPath = resolved;
        return true;
    }
    if (slash == std::string::npos || slash + 1 == path.size())
        return fail("Path [" + path + "] leads to an array collection but there is no index to a model");
    const std::size_t next = path.find('/', slash + 1);
    // The selector is the segment after the collection, so "users/abc/x" gives "abc".
    const std::string selector =
        trimSlashes(path.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1));
    if (selectorOut != nullptr) *selectorOut = selector;

    int32_t index = 0;
    if (isSignedIndex(selector, index)) {
        // Taken as written; whether the element exists is not checked here.
        resolved += "/" + selector;
    } else {
        // A GUID is looked up under guidKey in the stored collection and replaced by its position,
        // so "abc" at position 2 gives "users/2". arrayKeys plays no part here.
        Json::Value query(Json::objectValue);
        query[guidKey] = selector;
        const Json::Value stored = getReadDatabase().query(resolved, Json::Value::nullSingleton());
        Json::ArrayIndex position = 0;
        if (findArrayElement(stored, query, position) == nullptr) {
            return fail("Path [" + path + "] leads to a collection array but [" + selector +
                        "] does not index into an element");
        }
        resolved += "/" + std::to_string(position);
    }
    if (resolvedPath != nullptr) *resolvedPath = resolved;
    return true;
}

// Unlike the other resolvers, this one needs the first segment to equal the collection exactly. It
// walks a copy of the stored data segment by segment and replaces each GUID by its array position,
// so "users/abc/name" with abc at 2 gives "users/2/name".
bool Model::resolveDatabasePath(const std::string& path, std::string& databasePath) {
    if (path.empty()) return fail("Path is emtpy");
    const std::vector<std::string> segments = splitJsonPath(path);
    if (segments.empty() || segments[0] != collection)
        return fail("Path [" + path + "] does not contain [" + collection + "]");

    std::string resolved = collection;
    Json::Value current = getReadDatabase().query(collection, Json::Value::nullSingleton());
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        std::string step = segment;
        if (current.isNull()) return fail("Path [" + path + "] leads to null at [" + resolved + "]");
        if (current.isArray()) {
            int32_t index = 0;
            if (isSignedIndex(segment, index)) {
                // Here indices are checked against the stored array size, unlike in
                // resolveElement.
                if (index < 0 || static_cast<Json::ArrayIndex>(index) >= current.size()) {
                    return fail("Path [" + path + "] contains invalid index at [" + resolved + "][" +
                                std::to_string(index) + "]");
                }
                step = std::to_string(index);
                // The element is copied before the swap because it lives inside current.
                Json::Value element = current[static_cast<Json::ArrayIndex>(index)];
                current.swap(element);
            } else {
                std::string member = guidKey;
                // arrayKeys is looked up by the path resolved so far, such as "users/2/ports".
                // With no entry, the model's guidKey names the member to match.
                const auto arrayKey = arrayKeys.find(resolved);
                if (arrayKey != arrayKeys.end()) {
                    member = arrayKey->second;
                    if (member.empty()) {
                        return fail("Path [" + path + "] leads to an array with empty GUID key-name at [" + resolved +
                                        "][" + segment + "]",
                                    404);
                    }
                }
                Json::Value query(Json::objectValue);
                query[member] = segment;
                Json::ArrayIndex position = 0;
                const Json::Value* element = findArrayElement(current, query, position);
                if (element == nullptr) {
                    return fail("Path [" + path + "] leads to NULL at at [" + resolved + "] using query [" + member +
                                    "] == [" + segment + "]",
                                404);
                }
                step = std::to_string(position);
                Json::Value found = *element;
                current.swap(found);
            }
        } else if (current.isObject()) {
            const Json::Value* member = findMember(current, segment);
            if (member == nullptr)
                return fail("Path [" + path + "] leads to null at [" + resolved + "][" + segment + "] HERE");
            Json::Value found = *member;
            current.swap(found);
        }
        // A text, number or bool stays current: the rest of the path is taken as written.
        resolved += "/" + step;
    }
    databasePath = resolved;
    return true;
}

// The last segment that parses as an integer is the index, and the segments before it form the
// array path. "users/2/ports/1/name" gives arrayPath "users/2/ports" and index 1, and "name" is
// dropped.
bool Model::splitArrayIndexPath(const std::string& path, std::string& arrayPath, int32_t& index) {
    if (path.empty()) return fail("Path is empty and does not lead to an array");
    std::vector<std::string> segments = splitJsonPath(path);
    if (segments.empty()) segments.push_back(path);

    std::size_t position = segments.size();
    int32_t found = 0;
    while (position > 0 && !isSignedIndex(segments[position - 1], found)) --position;
    if (position == 0) return fail("Path [" + path + "] does not lead to an array");
    --position;

    std::string before;
    if (position == 0) {
        before = segments[0];
    } else {
        before = Text::join(std::vector<std::string>(segments.begin(), segments.begin() + position), "/");
    }
    // The database check needs the collection in front, so the collection is added when the path
    // lacks it.
    const std::string prefixed = segments[0] == collection ? before : collection + "/" + before;
    if (!getReadDatabase().isArray(prefixed)) return fail("Path " + prefixed + " does not lead to an array");
    arrayPath = before;
    index = found;
    return true;
}

// Only array collections are handled, and others get false with no message. For example,
// "users/abc" resolves to "users/2" and then splits into index 2.
bool Model::resolveArrayElement(const std::string& path, int32_t& index) {
    if (!arrayCollection) return false;
    std::string resolved;
    std::string arrayPath;
    return resolveElementPath(path, resolved) && splitArrayIndexPath(resolved, arrayPath, index);
}

}  // namespace API
}  // namespace NRV
