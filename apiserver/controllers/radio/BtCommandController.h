#pragma once
// /api/btCommand: POST btCommand/<command>[/<parameter>] switches the
// classic Bluetooth scan of the board's list library on or off; GET
// btCommand lists the command names. PUT and DELETE are refused.
#include <map>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class BtCommandController : public Controller {
public:
    BtCommandController();
    ~BtCommandController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

private:
    // Handlers answer through the response; null means none.
    using PostHandler = bool (BtCommandController::*)(const Json::Value& data, const std::string& parameter);
    using GetHandler = bool (BtCommandController::*)(Json::Value& result, const std::string& parameter);

    bool scanOn(const Json::Value& data, const std::string& parameter);
    bool scanOff(const Json::Value& data, const std::string& parameter);
    bool unknownCommand(const std::string& name);

    std::map<std::string, PostHandler> m_postCommands;
    std::map<std::string, GetHandler> m_getCommands;
};

}  // namespace GWX
}  // namespace NRV
