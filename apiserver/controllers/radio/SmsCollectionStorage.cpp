/*
 * Routes each SMS operation to the folder store for the message's status: received, sending, sent
 * or failed. All four stores share one staging area, so holdSaves and commitSaves act on saves to
 * every status at once. An unknown status finds no store. Then save, remove, holds and move return
 * false, read returns a null value and guids returns an empty list.
 */
#include "controllers/radio/SmsCollectionStorage.h"

#include "controllers/radio/SmsFolderStorage.h"

namespace NRV {
namespace GWX {

FolderCollectionStorage::FolderCollectionStorage(const std::string& root, const std::string& stagingParent)
    : m_staging(std::make_shared<StagingArea>(stagingParent, smsLandingFolder(root))) {
    for (int32_t status : {SmsStatus::RECEIVED, SmsStatus::SENDING, SmsStatus::SENT, SmsStatus::FAILED}) {
        // Each store receives the same shared staging pointer, which keeps the area alive as long
        // as any store holds it.
        m_stores[status] = std::make_shared<MoveFolderStorage>(smsStatusFolder(root, status), m_staging);
    }
}

FolderCollectionStorage::~FolderCollectionStorage() = default;

IStorage* FolderCollectionStorage::storeOf(int32_t status) const {
    const auto store = m_stores.find(status);
    return store != m_stores.end() ? store->second.get() : nullptr;
}

bool FolderCollectionStorage::hasStatus(int32_t status) const { return storeOf(status) != nullptr; }

bool FolderCollectionStorage::save(const Json::Value& message, int32_t status) {
    IStorage* store = storeOf(status);
    return store != nullptr && store->save(message);
}

bool FolderCollectionStorage::remove(const Json::Value& message, int32_t status) {
    IStorage* store = storeOf(status);
    return store != nullptr && store->remove(message);
}

Json::Value FolderCollectionStorage::read(const Json::Value& query, int32_t status) {
    IStorage* store = storeOf(status);
    return store != nullptr ? store->read(query) : Json::Value();
}

bool FolderCollectionStorage::holds(const std::string& guid, int32_t status) {
    IStorage* store = storeOf(status);
    return store != nullptr && store->holds(guid);
}

std::vector<std::string> FolderCollectionStorage::guids(int32_t status) {
    IStorage* store = storeOf(status);
    return store != nullptr ? store->guids() : std::vector<std::string>();
}

void FolderCollectionStorage::holdSaves() { m_staging->hold(); }

std::size_t FolderCollectionStorage::commitSaves() { return m_staging->commit(); }

bool FolderCollectionStorage::move(const Json::Value& query, int32_t from, int32_t to) {
    if (!hasStatus(from) || !hasStatus(to)) return false;
    bool movedAll = true;
    // A message whose save fails stays in its source status and makes the result false, while the
    // remaining messages are still moved.
    for (const Json::Value& message : read(query, from)) {
        if (!save(message, to)) {
            movedAll = false;
            continue;
        }
        // Saved over itself: nothing to take away.
        if (from != to && !remove(message, from)) movedAll = false;
    }
    return movedAll;
}

}  // namespace GWX
}  // namespace NRV
