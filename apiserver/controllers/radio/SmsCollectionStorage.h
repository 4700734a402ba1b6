#pragma once
// The messages of every status: one MoveFolderStorage per status folder
// under the root, all staging in one staging area.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "controllers/radio/SmsStagingArea.h"
#include "controllers/radio/SmsStorage.h"

namespace NRV {
namespace GWX {

class FolderCollectionStorage : public ICollectionStorage {
public:
    // Creates the four status folders under `root` and a staging folder of
    // its own inside `stagingParent`.
    FolderCollectionStorage(const std::string& root, const std::string& stagingParent);
    ~FolderCollectionStorage() override;

    bool save(const Json::Value& message, int32_t status) override;
    bool remove(const Json::Value& message, int32_t status) override;
    Json::Value read(const Json::Value& query, int32_t status) override;
    // Each message is saved under the target status first and removed from
    // the source only once that succeeded; the message is not changed.
    bool move(const Json::Value& query, int32_t from, int32_t to) override;
    bool hasStatus(int32_t status) const override;
    bool holds(const std::string& guid, int32_t status) override;
    std::vector<std::string> guids(int32_t status) override;
    // Held saves wait in the staging folder.
    void holdSaves() override;
    std::size_t commitSaves() override;

private:
    IStorage* storeOf(int32_t status) const;

    std::shared_ptr<StagingArea> m_staging;
    std::map<int32_t, std::shared_ptr<IStorage>> m_stores;
};

}  // namespace GWX
}  // namespace NRV
