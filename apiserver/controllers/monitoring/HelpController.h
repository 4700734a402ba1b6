#pragma once
// Entry point "help": the help document the device ships
// (/etc/api/help.json), read once at start-up. GET help/<path> answers the
// node at that path of the document under the path's name with "_" for
// "/"; the document is never changed through the API.
#include <memory>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/JsonDatabase.h"

namespace NRV {
namespace GWX {

class HelpController : public Controller {
public:
    HelpController();
    ~HelpController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

protected:
    // The document is the same on every device: no feature check and no
    // defaults ("default" has no effect here).
    bool preGet(const std::string& path, const Json::Value& request) override;
    bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preRemove(const std::string& path, const Json::Value& request) override;

private:
    std::unique_ptr<NRV::API::JsonDatabase> m_help;
};

}  // namespace GWX
}  // namespace NRV
