#pragma once
// Storage of the board's text messages: one JSON file per message, named by
// the message's "guid", in one folder per message state.
//
// IStorage keeps the messages of one folder; ICollectionStorage keeps them
// by status number (1 received, 2 sending, 3 sent, 4 failed), and the
// decorators of SmsStorageDecorators.h stack on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace GWX {

class IStorage {
public:
    virtual ~IStorage() = default;
    // True when the message is stored.
    virtual bool save(const Json::Value& message) = 0;
    // A null message removes every message; else the message by its guid.
    virtual bool remove(const Json::Value& message) = 0;
    // The messages that hold every member of the query with equal values
    // (a null query takes all), as a JSON array.
    virtual Json::Value read(const Json::Value& query) = 0;
    // Whether a message of the guid is kept. The default reads for it; a
    // store whose files are named by guid answers without opening any.
    virtual bool holds(const std::string& guid);
    // The guids of every message kept, in no order; the default reads them.
    virtual std::vector<std::string> guids();
};

class ICollectionStorage {
public:
    virtual ~ICollectionStorage() = default;
    virtual bool save(const Json::Value& message, int32_t status) = 0;
    virtual bool remove(const Json::Value& message, int32_t status) = 0;
    // Null when no folder is kept for the status.
    virtual Json::Value read(const Json::Value& query, int32_t status) = 0;
    // Moves the matching messages of one status to another; false when a
    // message could not be moved or the target status has no folder (then
    // nothing is touched).
    virtual bool move(const Json::Value& query, int32_t from, int32_t to) = 0;
    // Whether a folder is kept for the status.
    virtual bool hasStatus(int32_t status) const = 0;
    // Whether the status holds a message of the guid; false for a status
    // without folder. The default reads for it.
    virtual bool holds(const std::string& guid, int32_t status);
    // The guids of the status's messages, in no order (empty for a status
    // without folder). The default reads them.
    virtual std::vector<std::string> guids(int32_t status);

    // The saves of one request together: after holdSaves() each save is
    // written but not yet in its folder (holds() and guids() count it), and
    // commitSaves() puts them all in place with one flush to the device.
    // commitSaves() counts the held saves in the order made: the count of the
    // first that could not be put in place (it and the later ones are
    // dropped), else the count of all. The defaults hold nothing: every save
    // is in place when it returns.
    virtual void holdSaves() {}
    virtual std::size_t commitSaves() { return SIZE_MAX; }
};

// The status numbers and their names.
namespace SmsStatus {
enum : int32_t { RECEIVED = 1, SENDING = 2, SENT = 3, FAILED = 4 };
}

// "received", "sending", "sent", "failed"; "unknown" for any other number.
const char* smsStatusName(int32_t status);
// The folder of a status under the root ("<root>/inbox/received", ...);
// empty for a number without folder.
std::string smsStatusFolder(const std::string& root, int32_t status);
// Where a message bound for a status folder on another file system than the
// staging folder waits for its rename: "<root>/.landing", beside the boxes.
std::string smsLandingFolder(const std::string& root);
// Whether a guid can name a file of a message folder: a non-empty text
// that is not "." or ".." and holds no "/" nor NUL.
bool isStorableGuid(const Json::Value& guid);

}  // namespace GWX
}  // namespace NRV
