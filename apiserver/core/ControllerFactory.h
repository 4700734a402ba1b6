#pragma once
// The gateway's controller factory: a new controller for each of the fixed
// entry-point names. Start-up creates the manifest's controllers through it;
// migration, verification and save-and-apply make short-lived ones.
#include <map>
#include <string>

#include <json/json.h>

#include "core/ControllerFactoryInterface.h"

namespace NRV {
namespace GWX {

class ControllerFactory : public NRV::API::ControllerFactoryInterface {
public:
    // Created on first use, never destroyed.
    static ControllerFactory& instance();
    ControllerFactory();
    ~ControllerFactory() override;
    ControllerFactory(const ControllerFactory&) = delete;
    ControllerFactory& operator=(const ControllerFactory&) = delete;

    // A new controller, or null with a warning for a name the factory does
    // not know. `parameters` is not read. Names are compared byte for byte.
    NRV::API::Controller* create(const std::string& name, const Json::Value& parameters) override;

private:
    typedef NRV::API::Controller* (ControllerFactory::*Creator)();
    template <typename T>
    NRV::API::Controller* make() {
        return new T();
    }
    // Read-only after construction, so create takes no lock.
    std::map<std::string, Creator> m_creators;
};

}  // namespace GWX
}  // namespace NRV
