#pragma once
// /api/backOffTimers: the back-off timer settings with their read-only
// carrier entries protected. A read-only entry can be neither changed nor
// removed, and none can be created; every change is checked and stored
// through a fresh model of the stored collection.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class BackOffTimers;

class BackOffTimersController : public Controller {
public:
    BackOffTimersController();
    ~BackOffTimersController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    // "backOffTimers/enabled" sets the switch; a timer entry's path replaces
    // that carrier's entry.
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    // Appends a carrier entry (the path is not used).
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    // Removes every entry with the carrier name of the entry at the path.
    bool doRemove(const std::string& path, const Json::Value& request) override;

private:
    // The stored value at the path (null when there is none).
    const Json::Value& stored(const std::string& path);
    bool saveModel(BackOffTimers& model);
};

}  // namespace GWX
}  // namespace NRV
