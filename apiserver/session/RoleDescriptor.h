#pragma once
// One parsed role definition: {"name", "description", "permissions"}, where
// "permissions" maps each endpoint (a request path, possibly with "%param%"
// elements) to five flags: GET, EDIT, ADD, REMOVE and a fifth flag that is
// kept but decides nothing.
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace API {

class RoleDescriptor {
public:
    RoleDescriptor();

    // Parses and validates a definition. On failure the descriptor is left
    // unchanged and `error` says why; on success `error` is empty.
    bool fromJson(const Json::Value& json, std::string& error);
    const Json::Value& toJson() const;

    std::string getName() const;
    std::string getDescription() const;
    void setName(const std::string& name);
    void setDescription(const std::string& description);

    // Endpoint names in the JSON library's member order (sorted by name).
    std::vector<std::string> getEndpoints() const;
    bool getEndpointPermissions(const std::string& endpoint, bool& get, bool& edit, bool& add,
                                bool& remove, bool& fifth) const;
    // Does not add the endpoint to the parametrised list.
    bool setEndpointPermissions(const std::string& endpoint, bool get, bool edit, bool add,
                                bool remove, bool fifth);

    // The first parametrised endpoint, in sorted order, that matches `path`
    // element for element ("%param%" standing for any one element).
    bool matchParamEndpoint(const std::string& path, std::string& pattern) const;

    // Writes the definition and the parametrised endpoints to a board file.
    void save(const std::string& path) const;

    // True and the flags filled when `value` is an array of exactly five
    // booleans.
    static bool parsePermissionArray(const Json::Value& value, bool& get, bool& edit, bool& add,
                                     bool& remove, bool& fifth);

private:
    std::vector<std::string> m_paramEndpoints;
    Json::Value m_definition;
};

}  // namespace API
}  // namespace NRV
