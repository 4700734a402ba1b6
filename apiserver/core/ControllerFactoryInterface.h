#pragma once
// What start-up needs of a controller factory: a new controller for an
// entry-point name, or null for a name it does not know. The caller owns the
// controller and deletes it through its virtual destructor.
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {

class Controller;

class ControllerFactoryInterface {
public:
    virtual ~ControllerFactoryInterface() = default;
    // `parameters` is passed as the null value by every caller.
    virtual Controller* create(const std::string& name, const Json::Value& parameters) = 0;
};

}  // namespace API
}  // namespace NRV
