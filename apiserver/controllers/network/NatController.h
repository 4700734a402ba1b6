#pragma once
// Entry point "nat" over the model "nat": single rules must come in the
// current layout (version 2); whole arrays pass element by element, and
// migration rewrites version 1 rules. A PUT is always an edit ("default"
// does not reset the rules).
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class NatController : public Controller {
public:
    NatController();

    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
