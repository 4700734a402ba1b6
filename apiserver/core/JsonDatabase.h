#pragma once
// One JSON document held in memory, read from one file and written back to
// it. The document operations run under the database lock; saving, reloading,
// clearing and the flags do not (the request thread calls them between
// changes).
#include <string>

#include <json/json.h>

#include "core/Database.h"

namespace NRV {
namespace API {

class JsonDatabase : public Database {
public:
    // `options` is not used; callers pass null. `path` is a board path.
    explicit JsonDatabase(const std::string& path, const Json::Value& options = Json::Value());
    ~JsonDatabase() override;

    // Reads the file again, whether loaded or not.
    bool reload();
    // Writes the whole document; clears the modified flag when that worked.
    bool save();
    // Writes only the top-level collection `name` into the file as it stands
    // on disk; the modified flag is not touched.
    bool saveCollection(const std::string& name);
    // Back to the state after construction (the path is kept).
    bool clear();

    bool isLoaded() const { return m_loaded; }
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    const std::string& getPath() const { return m_path; }
    Json::Value& getRoot() { return m_root; }
    const Json::Value& getRoot() const { return m_root; }
    std::string toStyledString() const { return m_root.toStyledString(); }

    // The root member `name`, first created as an empty array or object when
    // missing.
    Json::Value& getOrCreateCollection(const std::string& name, bool isArray);

protected:
    bool doLoad(const Json::Value& options) override;
    bool doClear() override;
    Json::Value doQuery(const std::string& path, const Json::Value& query) override;
    Cursor doFind(const std::string& path, const Json::Value& query, unsigned limit, unsigned offset) override;
    bool doUpdate(const std::string& path, const Json::Value& query, const Json::Value& value) override;
    bool doAdd(const std::string& path, const Json::Value& value) override;
    bool doRemove(const std::string& path, const Json::Value& query) override;
    const Json::Value& doGet(const std::string& path, const Json::Value& query) override;
    Json::Value* doResolve(const std::string& path, const Json::Value& query) override;
    unsigned doSize(const std::string& path, const Json::Value& query) override;
    bool doIsArray(const std::string& path) override;
    bool doIsObject(const std::string& path) override;

    virtual bool loadFromFile();
    virtual bool doReload();
    virtual bool doSave();
    virtual bool doSaveCollection(const std::string& name);

private:
    std::string m_path;
    Json::Value m_root;
    bool m_loaded = false;
    bool m_modified = false;
    // Stands in for a collection that cannot be created because the root is
    // not an object; whatever is written to it is dropped.
    Json::Value m_detached;
};

}  // namespace API
}  // namespace NRV
