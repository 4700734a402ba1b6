#pragma once
// PLACEHOLDER of the layered configuration database: the JSON file database
// over the current configuration file, with the layer paths and the default
// layer's collections. The real database (layer reconciliation, migration,
// verification, stamped saves) replaces this file.
#include <string>

#include <json/json.h>

#include "core/JsonDatabase.h"

namespace NRV {
namespace GWX {

class Database : public NRV::API::JsonDatabase {
public:
    // Created on first use over the current path set at that time.
    static Database& instance();

    // Board paths of the layers.
    static void setCurrentPath(const std::string& path);
    static void setDefaultPath(const std::string& path);
    static void setOemPath(const std::string& path);
    static std::string getCurrentPath();
    static std::string getDefaultPath();
    static std::string getOemPath();

    // One collection of the default layer file; null when it has none.
    static Json::Value getDefaultCollection(const std::string& name);

private:
    explicit Database(const std::string& path) : JsonDatabase(path) {}
};

}  // namespace GWX
}  // namespace NRV
