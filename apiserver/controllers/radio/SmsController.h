#pragma once
// Entry point "sms": the SMS settings, the messages received ("sms/inbox")
// and the outgoing ones ("sms/outbox": sending, sent, failed). A POST to
// "sms/outbox" queues one message per recipient for the board's SMS
// service; the message files are reached only through the storage chain
// (SmsStorageDecorators.h), which this controller owns.
#include <cstdint>
#include <memory>
#include <string>

#include <json/json.h>

#include "controllers/radio/SmsStorage.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class SMSController : public Controller {
public:
    SMSController();
    ~SMSController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

protected:
    // False on the radios that cannot send SMS.
    bool isSupported(const std::string& path, const Json::Value& request) override;

private:
    // A chain that enforces the stored limits.
    void rebuildStorage();
    bool removeMessages(const std::string& box, const std::string& guid);
    // Removes the oldest messages beyond a new limit.
    bool trimReceived(uint32_t limit);
    bool trimSent(uint32_t limit);

    std::shared_ptr<ICollectionStorage> m_storage;
};

}  // namespace GWX
}  // namespace NRV
