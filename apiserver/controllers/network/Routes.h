#pragma once
// Static IPv4 routes (array collection "routes" by "name"): the API stores
// and checks the list; the apply step hands it to the board's services.
#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Route : public Model {
public:
    Route();
    explicit Route(const Json::Value& data);
    ~Route() override;

protected:
    bool doValidate() override;
};

// Entry point "routes": the base operations of an array collection.
class RoutesController : public Controller {
public:
    RoutesController();
    ~RoutesController() override;
};

}  // namespace GWX
}  // namespace NRV
