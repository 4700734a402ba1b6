#pragma once
// Entry point "syslog": the logging settings. A saved "logLevel" also sets
// this server's own print level at once.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class SyslogController : public Controller {
public:
    SyslogController();
    ~SyslogController() override;

    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    // Takes the older layer's settings over and drops the members that moved
    // to the event log settings; settings that fail the checks are not taken.
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
};

}  // namespace GWX
}  // namespace NRV
