#pragma once
// /api/packages: whether the package manager is busy (GET
// "packages/locked"), installing an uploaded package (POST
// "packages/install") and removing one (DELETE "packages/remove/<name>").
// No model: nothing is stored in the configuration.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class PackagesController : public Controller {
public:
    PackagesController();
    ~PackagesController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // Installs the stored upload at `storedPath`; the answer of the upload.
    static NRV::API::Response onPackageUpload(const std::string& fileName, const std::string& storedPath);
};

}  // namespace GWX
}  // namespace NRV
