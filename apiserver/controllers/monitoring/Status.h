#pragma once
// Status messages: short notices for the user interface ("the tunnel's
// settings were changed by the upgrade", "the app failed to install"). They
// live in the runtime database only, as the array collection "status" keyed
// by "guid". Clients may read and delete them; only the server's own code
// (and programs on the device) may post them, through setStatusMessage.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// One message: {"guid", "type" ("INFO", "WARNING" or "ERROR"), "msg",
// "timestamp"}.
class Status : public Model {
public:
    // A model builder over the runtime database.
    class Builder : public Model::Builder {
    public:
        Builder(const std::string& name, const std::string& collection) : Model::Builder(name, collection) {}

    protected:
        NRV::API::Database& getDatabase() const override;
    };

    Status();
    NRV::API::JsonDatabase& getDatabase() override;
    NRV::API::JsonDatabase& getReadDatabase() override;

protected:
    bool doValidate() override;
};

class StatusController : public Controller {
public:
    StatusController();

    // Posts a message as the device's own administrator; with `replace` a
    // message of the same guid is removed first, so the new one is the last
    // of the list with a fresh time stamp. False when the message was
    // refused (bad type, text too long, collection full); callers log it.
    static bool setStatusMessage(const std::string& guid, const std::string& type, const std::string& message,
                                 bool replace);
    // Removes the message; an unknown guid is not an error.
    static void removeStatusMessage(const std::string& guid);

    // The request that in-process callers hand to a controller: the
    // device's own administrator, which passes every permission check.
    static Json::Value internalAdminRequest();

    // Both stamp "timestamp" with the local time over what the caller sent.
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    NRV::API::Database& getDatabase() override;
    NRV::API::Database& getReadDatabase() override;
    // Only internal requests may write; no feature or "default" handling.
    bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
