/*
 * Holds one JSON document in memory and maps the database operations onto it by path, using the
 * file at m_path as its store. The document is read on the first doLoad and again on reload. Every
 * change lands in m_root and sets m_modified, and only save or saveCollection writes the file. A
 * save writes nothing when the document nests deeper than the readers accept.
 */
#include "core/JsonDatabase.h"

#include <nrv/JsonNesting.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/JsonFile.h"
#include "core/JsonPath.h"

namespace NRV {
namespace API {

namespace {

// A null query, used where the path alone locates the node to add to, update or test.
const Json::Value& noQuery() { return Json::Value::nullSingleton(); }

// The file must read back: a document nested deeper than the readers take
// stays in memory only, and the file keeps what it had.
bool readsBack(const Json::Value& document, const std::string& path) {
    if (jsonNestingWithinLimit(document)) return true;
    NRV_LOG_WARNING("[JSONDB] Document for [%s] %s.  Save to file failed.", NRV::Text::forLog(path).c_str(),
                    jsonNestingError().c_str());
    return false;
}

}  // namespace

// The second argument is ignored and nothing is read here; the document stays null until the first
// doLoad.
JsonDatabase::JsonDatabase(const std::string& path, const Json::Value&) : m_path(path) {}

JsonDatabase::~JsonDatabase() = default;

bool JsonDatabase::reload() { return doReload(); }

bool JsonDatabase::save() {
    NRV_LOG_INFO("[JSONDB] Calling doSave()");
    const bool saved = doSave();
    // Only a written file clears the flag, so after a failed save the document still counts as
    // modified.
    if (saved) m_modified = false;
    return saved;
}

bool JsonDatabase::saveCollection(const std::string& name) {
    NRV_LOG_INFO("[JSONDB] Calling doSave(collection)");
    // The flag is left as it is, since only one collection reached the file.
    return doSaveCollection(name);
}

bool JsonDatabase::clear() {
    m_root = Json::Value();
    // Clearing m_loaded makes the next doLoad read the file again.
    m_loaded = false;
    m_modified = false;
    return true;
}

Json::Value& JsonDatabase::getOrCreateCollection(const std::string& name, bool isArray) {
    // A root that is a scalar or an array cannot take a named member. The caller gets a scratch
    // value instead, which is never saved and is replaced by the next such call.
    if (!m_root.isObject() && !m_root.isNull()) {
        NRV_LOG_ERROR("[JSONDB] Root of [%s] is not an object, cannot hold collection [%s]", m_path.c_str(),
                      name.c_str());
        m_detached = Json::Value(isArray ? Json::arrayValue : Json::objectValue);
        return m_detached;
    }
    Json::Value* collection = findMember(m_root, name);
    if (collection != nullptr) return *collection;
    // Example: a null root with name "routes" and isArray true becomes {"routes": []}, and the new
    // array is returned. An existing member is returned as found, whatever its type.
    return m_root[name] = Json::Value(isArray ? Json::arrayValue : Json::objectValue);
}

bool JsonDatabase::doLoad(const Json::Value&) { return m_loaded || loadFromFile(); }

bool JsonDatabase::doClear() { return clear(); }

bool JsonDatabase::loadFromFile() {
    // A failed read keeps the document held so far: saving it again must
    // not turn a damaged file into an empty configuration.
    Json::Value document;
    m_loaded = readJsonFile(m_path, document, "");
    // A failed read, including one during a reload, sets m_loaded false, so the next doLoad tries
    // the file again.
    if (m_loaded) m_root.swap(document);
    return m_loaded;
}

bool JsonDatabase::doReload() { return loadFromFile(); }

bool JsonDatabase::doSave() { return readsBack(m_root, m_path) && writeJsonFile(m_path, m_root); }

bool JsonDatabase::doSaveCollection(const std::string& name) {
    Json::Value stored;
    // The file is read afresh and only this collection is replaced in it, so other collections
    // keep what the file holds, not what memory holds. A collection missing from the file or from
    // memory fails the save instead of being added.
    if (!readJsonFile(m_path, stored, "")) return false;
    Json::Value* target = findMember(stored, name);
    const Json::Value* source = findMember(m_root, name);
    if (target == nullptr || source == nullptr) return false;
    *target = *source;
    return readsBack(stored, m_path) && writeJsonFile(m_path, stored);
}

Json::Value JsonDatabase::doQuery(const std::string& path, const Json::Value& query) {
    const Json::Value* node = findJsonNode(m_root, query, path);
    return node != nullptr ? *node : Json::Value();
}

Cursor JsonDatabase::doFind(const std::string& path, const Json::Value& query, unsigned limit, unsigned offset) {
    return findIntoCursor(m_root, query, path, limit, offset);
}

bool JsonDatabase::doUpdate(const std::string& path, const Json::Value& query, const Json::Value& value) {
    Json::Value* node = findJsonNode(m_root, noQuery(), path);
    if (node == nullptr) {
        NRV_LOG_ERROR("[JSONDB] Update will not build path [%s] into Database", NRV::Text::forLog(path).c_str());
        return false;
    }
    // If findArrayElement matches the query, that element is replaced. With no match or a null
    // query, the value is appended. A node that is not an array is replaced whole and the query is
    // unused.
    if (!node->isArray()) {
        *node = value;
    } else {
        Json::ArrayIndex index = 0;
        Json::Value* element = query.isNull() ? nullptr : findArrayElement(*node, query, index);
        if (element != nullptr) *element = value;
        else node->append(value);
    }
    m_modified = true;
    return true;
}

bool JsonDatabase::doAdd(const std::string& path, const Json::Value& value) {
    Json::Value* node = findJsonNode(m_root, noQuery(), path);
    // A missing path fails without a log, unlike doUpdate; neither operation builds the path.
    if (node == nullptr) return false;
    if (node->isArray()) node->append(value);
    else *node = value;
    m_modified = true;
    return true;
}

bool JsonDatabase::doRemove(const std::string& path, const Json::Value& query) {
    const bool removed = removeJsonNode(m_root, query, path);
    if (removed) m_modified = true;
    return removed;
}

const Json::Value& JsonDatabase::doGet(const std::string& path, const Json::Value& query) {
    const Json::Value* node = findJsonNode(m_root, query, path);
    return node != nullptr ? *node : Json::Value::nullSingleton();
}

Json::Value* JsonDatabase::doResolve(const std::string& path, const Json::Value& query) {
    // The pointer points into m_root and stays valid only until a reload swaps the document out or
    // clear resets it.
    return findJsonNode(m_root, query, path);
}

unsigned JsonDatabase::doSize(const std::string& path, const Json::Value& query) {
    const Json::Value* node = findJsonNode(m_root, query, path);
    // A missing node or a scalar counts 0, the same as an empty array or object.
    if (node == nullptr || !(node->isArray() || node->isObject())) return 0;
    return node->size();
}

bool JsonDatabase::doIsArray(const std::string& path) {
    const Json::Value* node = findJsonNode(m_root, noQuery(), path);
    return node != nullptr && node->isArray();
}

bool JsonDatabase::doIsObject(const std::string& path) {
    const Json::Value* node = findJsonNode(m_root, noQuery(), path);
    return node != nullptr && node->isObject();
}

}  // namespace API
}  // namespace NRV
