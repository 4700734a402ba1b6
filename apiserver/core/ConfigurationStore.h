#pragma once
// Stand-in for the layered configuration database until that arrives: one
// process-wide JSON database over the current configuration file, for code
// that needs "the configuration". Replace its users' calls with the real
// configuration database and delete this file then.
#include <string>

#include "core/JsonDatabase.h"

namespace NRV {
namespace API {

class ConfigurationStore {
public:
    // Created on first use over the path set at that time
    // ("/var/config/db.json" unless changed).
    static JsonDatabase& instance();
    // Takes effect only before the first instance() call.
    static void setPath(const std::string& path);
};

}  // namespace API
}  // namespace NRV
