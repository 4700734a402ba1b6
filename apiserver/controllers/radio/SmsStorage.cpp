#include "controllers/radio/SmsStorage.h"

namespace NRV {
namespace GWX {

const char* smsStatusName(int32_t status) {
    switch (status) {
    case SmsStatus::RECEIVED: return "received";
    case SmsStatus::SENDING: return "sending";
    case SmsStatus::SENT: return "sent";
    case SmsStatus::FAILED: return "failed";
    default: return "unknown";
    }
}

std::string smsStatusFolder(const std::string& root, int32_t status) {
    if (status == SmsStatus::RECEIVED) return root + "/inbox/" + smsStatusName(status);
    if (status >= SmsStatus::SENDING && status <= SmsStatus::FAILED) return root + "/outbox/" + smsStatusName(status);
    return std::string();
}

bool isStorableGuid(const Json::Value& guid) {
    if (!guid.isString()) return false;
    const std::string text = guid.asString();
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
           text.find('\0') == std::string::npos;
}

}  // namespace GWX
}  // namespace NRV
