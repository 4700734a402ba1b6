#pragma once
// Entry point "filters" over the model "filter": single rules must come in
// the current layout (version 2); whole arrays pass element by element, and
// migration rewrites version 1 rules.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class FiltersController : public Controller {
public:
    FiltersController();

    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
