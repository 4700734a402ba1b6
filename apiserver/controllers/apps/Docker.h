#pragma once
// The container engine's switch (collection "docker"): "enabled".
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Docker : public Model {
public:
    // The stored collection.
    Docker();
    // The given settings instead of the stored ones.
    explicit Docker(const Json::Value& data);
    ~Docker() override;

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
