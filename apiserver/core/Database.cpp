/*
 * Database wraps a set of protected do* hooks. load, query, find, update, add and remove hold the
 * lock for the whole hook call, while get, resolve, size, isArray and isObject call their hooks
 * without taking it. The base hooks for get and resolve return the null singleton and nullptr.
 * size, isArray and isObject fall back on query, which does lock.
 */
#include "core/Database.h"

namespace NRV {
namespace API {

const std::string VERSION_KEY = "__v";
const std::string TIMESTAMP_KEY = "timestamp";

Database::Database() : m_lock(new Lock()) {}

Database::~Database() = default;

bool Database::load(const Json::Value& options) {
    LockGuard guard(*m_lock);
    return doLoad(options);
}

bool Database::initialize(const Json::Value& options) { return load(options); }

Json::Value Database::query(const std::string& path, const Json::Value& query) {
    LockGuard guard(*m_lock);
    return doQuery(path, query);
}

Cursor Database::find(const std::string& path, const Json::Value& query, unsigned limit, unsigned offset) {
    LockGuard guard(*m_lock);
    return doFind(path, query, limit, offset);
}

bool Database::update(const std::string& path, const Json::Value& query, const Json::Value& value) {
    LockGuard guard(*m_lock);
    return doUpdate(path, query, value);
}

bool Database::add(const std::string& path, const Json::Value& value) {
    LockGuard guard(*m_lock);
    return doAdd(path, value);
}

bool Database::remove(const std::string& path, const Json::Value& query) {
    LockGuard guard(*m_lock);
    return doRemove(path, query);
}

// No lock is held here, and the returned reference is used after this call returns.
const Json::Value& Database::get(const std::string& path, const Json::Value& query) { return doGet(path, query); }

Json::Value* Database::resolve(const std::string& path, const Json::Value& query) { return doResolve(path, query); }

unsigned Database::size(const std::string& path, const Json::Value& query) { return doSize(path, query); }

bool Database::isArray(const std::string& path) { return doIsArray(path); }

bool Database::isObject(const std::string& path) { return doIsObject(path); }

const Json::Value& Database::doGet(const std::string&, const Json::Value&) { return Json::Value::nullSingleton(); }

Json::Value* Database::doResolve(const std::string&, const Json::Value&) { return nullptr; }

// The lock is taken inside query. jsoncpp's size counts array elements or object members and gives
// 0 for null or scalars, so a result {"a":1,"b":2} gives 2.
unsigned Database::doSize(const std::string& path, const Json::Value& query) {
    return this->query(path, query).size();
}

bool Database::doIsArray(const std::string& path) { return query(path, Json::Value::nullSingleton()).isArray(); }

bool Database::doIsObject(const std::string& path) { return query(path, Json::Value::nullSingleton()).isObject(); }

}  // namespace API
}  // namespace NRV
