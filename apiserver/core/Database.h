#pragma once
// The interface through which controllers and models read and change a JSON
// document (see core/JsonPath.h for paths and queries).
//
// load, initialize, query, find, update, add and remove hold the database
// lock around the virtual call. get, resolve, size, isArray and isObject take
// no lock: they are the fast read path of the request thread, and what get
// and resolve hand back points into the live document, valid until its next
// change.
#include <string>

#include <json/json.h>
#include <nrv/AutoPtr.h>
#include <nrv/Lock.h>

#include "core/Cursor.h"

namespace NRV {
namespace API {

// Keys every stored collection element may carry: its data version and the
// time of its last change.
extern const std::string VERSION_KEY;    // "__v"
extern const std::string TIMESTAMP_KEY;  // "timestamp"

class Database {
public:
    // The most elements an array collection may hold.
    static const unsigned MAX_COLLECTION_SIZE = 250;

    Database();
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Callers pass the JSON null value as options.
    bool load(const Json::Value& options);
    bool initialize(const Json::Value& options);
    Json::Value query(const std::string& path, const Json::Value& query);
    Cursor find(const std::string& path, const Json::Value& query, unsigned limit, unsigned offset);
    bool update(const std::string& path, const Json::Value& query, const Json::Value& value);
    bool add(const std::string& path, const Json::Value& value);
    bool remove(const std::string& path, const Json::Value& query);

    const Json::Value& get(const std::string& path, const Json::Value& query);
    Json::Value* resolve(const std::string& path, const Json::Value& query);
    unsigned size(const std::string& path, const Json::Value& query);
    bool isArray(const std::string& path);
    bool isObject(const std::string& path);

protected:
    virtual bool doLoad(const Json::Value& options) = 0;
    virtual bool doClear() = 0;
    virtual Json::Value doQuery(const std::string& path, const Json::Value& query) = 0;
    virtual Cursor doFind(const std::string& path, const Json::Value& query, unsigned limit, unsigned offset) = 0;
    virtual bool doUpdate(const std::string& path, const Json::Value& query, const Json::Value& value) = 0;
    virtual bool doAdd(const std::string& path, const Json::Value& value) = 0;
    virtual bool doRemove(const std::string& path, const Json::Value& query) = 0;
    virtual const Json::Value& doGet(const std::string& path, const Json::Value& query);
    virtual Json::Value* doResolve(const std::string& path, const Json::Value& query);
    virtual unsigned doSize(const std::string& path, const Json::Value& query);
    virtual bool doIsArray(const std::string& path);
    virtual bool doIsObject(const std::string& path);

private:
    AutoPtr<Lock> m_lock;
};

}  // namespace API
}  // namespace NRV
