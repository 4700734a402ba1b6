// The last step of every command that answers an SMS: the reply goes to the
// SMS outbox as the administrator, addressed as the command's body says.
// What the outbox answers is not the command's answer.
#include "controllers/command/CommandControllers.h"
#include "controllers/command/SmsReplyText.h"
#include "controllers/radio/SmsController.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

const char* const OUTBOX_PATH = "sms/outbox";

}  // namespace

void CommandController::postToSmsOutbox(const Json::Value& message, const Json::Value& request) {
    SMSController sms;
    sms.add(NRV::API::UserRole::admin(), OUTBOX_PATH, message, request);
}

void CommandController::sendSmsReply(const Json::Value& data, const Json::Value& request,
                                     const std::vector<std::string>& lines) {
    Json::Value reply = data;
    if (!reply.isObject()) reply = Json::Value(Json::objectValue);
    reply["message"] = smsReplyText(lines);
    postToSmsOutbox(reply, request);
}

}  // namespace GWX
}  // namespace NRV
