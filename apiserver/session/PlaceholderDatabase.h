#pragma once
// PLACEHOLDERS of the configuration database and the model base, just enough
// for the start-up sequence to load, merge and report the configuration.
// The real database (layers, migration, verification, safe saves) and models
// replace this file; until then nothing is written back to the files.
#include <cstdint>
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class Database {
public:
    static Database& instance();

    // Board paths of the layers.
    static void setCurrentPath(const std::string& path);
    static void setDefaultPath(const std::string& path);
    static void setOemPath(const std::string& path);
    static std::string getCurrentPath();
    static std::string getDefaultPath();
    static std::string getOemPath();

    // Reads the current file, or the default file when there is no current
    // one; an empty configuration when neither reads.
    bool reload();
    Json::Value getCollection(const std::string& name) const;
    void setCollection(const std::string& name, const Json::Value& value);
    void setModified(bool modified) { m_modified = modified; }
    bool isModified() const { return m_modified; }
    // The placeholder keeps changes in memory only.
    bool save();
    std::string toStyledString() const { return m_root.toStyledString(); }

private:
    Database() = default;

    Json::Value m_root{Json::objectValue};
    bool m_modified = false;
};

// One collection of the configuration database as a JSON value.
class PlaceholderModel : public Json::Value {
public:
    explicit PlaceholderModel(const std::string& collection);
    virtual ~PlaceholderModel() = default;

    // Merges the members of an object into the data; anything else fails.
    bool setData(const Json::Value& data);
    // Stores the data as the collection of the database.
    bool validateAndSave();
    const std::string& getErrorText() const { return m_errorText; }
    int32_t getErrorCode() const { return m_errorCode; }

private:
    std::string m_collection;
    std::string m_errorText;
    int32_t m_errorCode = 0;
};

}  // namespace GWX
}  // namespace NRV
