#include "session/PlaceholderDatabase.h"

#include "core/JsonFile.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"

namespace NRV {
namespace GWX {

namespace {

std::string g_currentPath = "/var/config/db.json";
std::string g_defaultPath = "/etc/db_default.json";
std::string g_oemPath = "/var/oem/db.json";

bool readObjectFile(const std::string& boardPath, Json::Value& value) {
    return API::readJsonFile(boardPath, value, "") && value.isObject();
}

}  // namespace

Database& Database::instance() {
    static Lock lock;
    static Database* database = nullptr;
    LockGuard guard(lock);
    if (database == nullptr) database = new Database();
    return *database;
}

void Database::setCurrentPath(const std::string& path) { g_currentPath = path; }
void Database::setDefaultPath(const std::string& path) { g_defaultPath = path; }
void Database::setOemPath(const std::string& path) { g_oemPath = path; }
std::string Database::getCurrentPath() { return g_currentPath; }
std::string Database::getDefaultPath() { return g_defaultPath; }
std::string Database::getOemPath() { return g_oemPath; }

bool Database::reload() {
    Json::Value root;
    if (readObjectFile(g_currentPath, root) || readObjectFile(g_defaultPath, root)) {
        m_root.swap(root);
        return true;
    }
    NRV_LOG_WARNING("[DATABASE] No configuration in [%s] or [%s]; starting empty", g_currentPath.c_str(),
                    g_defaultPath.c_str());
    m_root = Json::Value(Json::objectValue);
    return false;
}

Json::Value Database::getCollection(const std::string& name) const {
    const Json::Value* collection = m_root.find(name.data(), name.data() + name.size());
    return collection != nullptr ? *collection : Json::Value();
}

void Database::setCollection(const std::string& name, const Json::Value& value) {
    m_root[name] = value;
    m_modified = true;
}

bool Database::save() {
    NRV_LOG_DEBUG("[DATABASE] Configuration kept in memory only");
    return true;
}

PlaceholderModel::PlaceholderModel(const std::string& collection)
    : Json::Value(Database::instance().getCollection(collection)), m_collection(collection) {}

bool PlaceholderModel::setData(const Json::Value& data) {
    if (!data.isObject()) {
        m_errorText = "data is not an object";
        m_errorCode = 400;
        return false;
    }
    if (!isObject()) Json::Value::operator=(Json::Value(Json::objectValue));
    for (const std::string& name : data.getMemberNames()) (*this)[name] = data[name];
    return true;
}

bool PlaceholderModel::validateAndSave() {
    Database::instance().setCollection(m_collection, *this);
    return true;
}

}  // namespace GWX
}  // namespace NRV
