#pragma once
// An install request for a custom application from the app store: the app's
// id, name and version and, optionally, the configurations to install with
// it. The model only checks requests; nothing of it is ever stored.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class CustomApp : public Model {
public:
    CustomApp();
    ~CustomApp() override;

protected:
    // "_id", "name" and "version" are texts of at most 250 characters;
    // "config_ids", when present, is an array.
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
