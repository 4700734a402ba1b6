/*
 * Gives the two storage interfaces their default holds() and guids(), both built on the store's
 * own read(), and maps status numbers to names and folders. holds() reads with a query whose only
 * member is the guid and reports whether any message came back. guids() reads everything with a
 * null query and collects the guids.
 */
#include "controllers/radio/SmsStorage.h"

namespace NRV {
namespace GWX {

namespace {

Json::Value guidQuery(const std::string& guid) {
    Json::Value query(Json::objectValue);
    query["guid"] = guid;
    return query;
}

bool anyFound(const Json::Value& messages) { return messages.isArray() && !messages.empty(); }

// Entries that are not objects, or whose guid is not a string, are skipped, so the list can be
// shorter than the array read.
std::vector<std::string> guidsIn(const Json::Value& messages) {
    std::vector<std::string> guids;
    for (const Json::Value& message : messages) {
        if (message.isObject() && message["guid"].isString()) guids.push_back(message["guid"].asString());
    }
    return guids;
}

}  // namespace

bool IStorage::holds(const std::string& guid) { return anyFound(read(guidQuery(guid))); }

std::vector<std::string> IStorage::guids() { return guidsIn(read(Json::Value())); }

bool ICollectionStorage::holds(const std::string& guid, int32_t status) {
    return anyFound(read(guidQuery(guid), status));
}

std::vector<std::string> ICollectionStorage::guids(int32_t status) { return guidsIn(read(Json::Value(), status)); }

const char* smsStatusName(int32_t status) {
    switch (status) {
    case SmsStatus::RECEIVED: return "received";
    case SmsStatus::SENDING: return "sending";
    case SmsStatus::SENT: return "sent";
    case SmsStatus::FAILED: return "failed";
    default: return "unknown";
    }
}

// Status 1 goes under inbox and 2 to 4 under outbox. For example, root "/r" with status 3 gives
// "/r/outbox/sent", and status 5 gives the empty text that callers take as no folder.
std::string smsStatusFolder(const std::string& root, int32_t status) {
    if (status == SmsStatus::RECEIVED) return root + "/inbox/" + smsStatusName(status);
    if (status >= SmsStatus::SENDING && status <= SmsStatus::FAILED) return root + "/outbox/" + smsStatusName(status);
    return std::string();
}

std::string smsLandingFolder(const std::string& root) { return root + "/.landing"; }

// Each refused text would not name one plain file inside the folder: "." and ".." name folders,
// "/" reaches below or out of it, and NUL ends a C path early.
bool isStorableGuid(const Json::Value& guid) {
    if (!guid.isString()) return false;
    const std::string text = guid.asString();
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
           text.find('\0') == std::string::npos;
}

}  // namespace GWX
}  // namespace NRV
