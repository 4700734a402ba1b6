#pragma once
// The process-wide database of data that lives only while the server runs
// (status messages). Nothing loads or saves it, so its content never reaches
// the configuration file, its diff or its migration.
#include <string>

#include "core/JsonDatabase.h"

namespace NRV {
namespace GWX {

class RuntimeDatabase : public NRV::API::JsonDatabase {
public:
    // Created on first use over the path set at that time.
    static RuntimeDatabase& instance();
    // Takes effect only before the first instance() call.
    static void setPath(const std::string& path);

private:
    explicit RuntimeDatabase(const std::string& path) : JsonDatabase(path) {}
};

}  // namespace GWX
}  // namespace NRV
