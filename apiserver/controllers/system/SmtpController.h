#pragma once
// Entry point "smtp": the mail relay settings, the outbox through which the
// board's programs send mail (the alert daemon posts to "smtp/outbox"), and
// the mail log and queue reports.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class SmtpController : public Controller {
public:
    SmtpController();
    ~SmtpController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    // The outbox: hands one mail to the mail transfer agent.
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

protected:
    bool doApplyNow() override;
};

}  // namespace GWX
}  // namespace NRV
