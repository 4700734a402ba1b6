/*
 * Reads each file in the SMS outbox's sending folder of the private root and parses it as JSON;
 * takeQueuedSms then removes that folder so a later check sees only newer messages.
 */
#include "QueuedSms.h"

#include <string>

#include "TestJson.h"
#include "TestRoot.h"

namespace NRV {
namespace Testing {

namespace {

const std::string SENDING = "/var/config/sms/outbox/sending";

}  // namespace

std::vector<Json::Value> queuedSms() {
    std::vector<Json::Value> messages;
    for (const std::string& name : boardFolderEntries(SENDING))
        messages.push_back(TestJson::parseOrNull(readBoardFile(SENDING + "/" + name)));
    return messages;
}

std::vector<Json::Value> takeQueuedSms() {
    std::vector<Json::Value> messages = queuedSms();
    // The whole sending folder goes, not just the files read.
    removeBoardPath(SENDING);
    return messages;
}

}  // namespace Testing
}  // namespace NRV
