#pragma once
// Installs new sensor definitions from a source directory into the custom
// storage: every definition is checked and staged first, conflicts with
// installed ones are checked, and only then is the custom storage written.
#include <string>

namespace NRV {
namespace SCADA {

class DefinitionsDeployment {
public:
    // True when every definition of `source` was installed.
    bool deploy(const std::string& source, bool allowOverwrite, std::string* error) const;
    // The checking and copying of deploy(), without its directory checks
    // and staging clean-up.
    bool deploy_impl(const std::string& source, bool allowOverwrite, std::string* error) const;
    bool deleteOne(const std::string& name, std::string* error) const;
    bool deleteAll(std::string* error) const;
};

}  // namespace SCADA
}  // namespace NRV
