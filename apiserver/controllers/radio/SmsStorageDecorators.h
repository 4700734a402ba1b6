#pragma once
// Layers over a collection store, each owning the store it wraps. The SMS
// controller stacks them, outermost first: GuidTime, Status, Limit, then the
// FolderCollectionStorage.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/radio/SmsStorage.h"

namespace NRV {
namespace GWX {

// Passes every call to the wrapped store.
class CollectionStorageDecorator : public ICollectionStorage {
public:
    explicit CollectionStorageDecorator(std::shared_ptr<ICollectionStorage> wrapped);
    ~CollectionStorageDecorator() override;

    bool save(const Json::Value& message, int32_t status) override;
    bool remove(const Json::Value& message, int32_t status) override;
    Json::Value read(const Json::Value& query, int32_t status) override;
    bool move(const Json::Value& query, int32_t from, int32_t to) override;
    bool hasStatus(int32_t status) const override;
    bool holds(const std::string& guid, int32_t status) override;
    std::vector<std::string> guids(int32_t status) override;
    void holdSaves() override;
    std::size_t commitSaves() override;

protected:
    ICollectionStorage& wrapped() { return *m_wrapped; }

private:
    std::shared_ptr<ICollectionStorage> m_wrapped;
};

// Keeps a message's "status" member in step with its status when it moves
// (status 1 has none).
class StatusCollectionStorageDecorator : public CollectionStorageDecorator {
public:
    using CollectionStorageDecorator::CollectionStorageDecorator;

    // Each matching message is saved with its new status (through this
    // layer's save) and then removed from the old one by its guid. A target
    // without folder is refused before anything is touched.
    bool move(const Json::Value& query, int32_t from, int32_t to) override;
};

// Bounds the received group (status 1) and the outgoing group (2, 3, 4):
// saving into a full group first drops its oldest message, the one with
// the smallest guid. A limit of 0 means none.
class LimitCollectionStorageDecorator : public CollectionStorageDecorator {
public:
    LimitCollectionStorageDecorator(std::shared_ptr<ICollectionStorage> wrapped, uint32_t receivedLimit,
                                    uint32_t outgoingLimit);

    bool save(const Json::Value& message, int32_t status) override;

private:
    void dropOldestReceived();
    void dropOldestOutgoing();

    uint32_t m_receivedLimit;
    uint32_t m_outgoingLimit;
};

// Gives each new message its guid, the local time as "%Y%m%d%H%M%S" and a
// two-digit counter (so guids sort in the order of creation), and a
// "timestamp" ("%Y/%m/%d %X", local time). A guid is free when no status
// holds it, so moves between statuses never meet a namesake.
class GuidTimeCollectionStorageDecorator : public CollectionStorageDecorator {
public:
    using Clock = std::function<std::time_t()>;

    explicit GuidTimeCollectionStorageDecorator(std::shared_ptr<ICollectionStorage> wrapped,
                                                Clock clock = [] { return std::time(nullptr); });

    // Saves a copy with its new guid; false when the 100 guids of the
    // current second are all taken.
    bool save(const Json::Value& message, int32_t status) override;

    // The most messages one second can give guids to.
    static const int32_t MAX_PER_SECOND = 100;

private:
    // Whether a message of the status, or of any other status kept, has
    // the guid.
    bool isTaken(const std::string& guid, int32_t status);

    Clock m_clock;
};

// The chain the SMS controller keeps: guids, statuses and limits over the
// folders under "/var/config/sms", staging in a folder of its own in "/tmp".
std::shared_ptr<ICollectionStorage> buildSmsStorage(uint32_t receivedLimit, uint32_t outgoingLimit);

// Removes the staging folders that an earlier run of the program left in
// "/tmp"; at start, before any chain is built.
void removeSmsStagingLeftovers();

}  // namespace GWX
}  // namespace NRV
