#pragma once
// The messages waiting in the SMS outbox of the private root, as the SMS
// controller queues them (one file per recipient, named by its guid).
#include <json/json.h>

#include <vector>

namespace NRV {
namespace Testing {

// The queued messages in file-name order.
std::vector<Json::Value> queuedSms();
// The same, and the outbox emptied.
std::vector<Json::Value> takeQueuedSms();

}  // namespace Testing
}  // namespace NRV
