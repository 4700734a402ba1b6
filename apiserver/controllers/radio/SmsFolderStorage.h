#pragma once
// The single-folder message stores.
#include <memory>
#include <string>
#include <vector>

#include "controllers/radio/SmsStagingArea.h"
#include "controllers/radio/SmsStorage.h"

namespace NRV {
namespace GWX {

// Messages as files <folder>/<guid>. Folders are board paths.
class FolderStorage : public IStorage {
public:
    // Creates the folder (and its parents) when missing.
    explicit FolderStorage(const std::string& folder);
    ~FolderStorage() override;

    bool save(const Json::Value& message) override;
    bool remove(const Json::Value& message) override;
    Json::Value read(const Json::Value& query) override;
    // By the file names alone: a message file is named by its guid.
    bool holds(const std::string& guid) override;
    std::vector<std::string> guids() override;

    const std::string& getFolder() const { return m_folder; }

private:
    bool removeAll();

    std::string m_folder;
};

// A store whose messages are written in a staging area first and then
// moved into the final folder, so the final folder never holds a message
// file half written. Messages the area holds back count as kept for holds()
// and guids() and can be removed; read() sees the moved ones only.
class MoveFolderStorage : public FolderStorage {
public:
    MoveFolderStorage(const std::string& folder, std::shared_ptr<StagingArea> staging);
    ~MoveFolderStorage() override;

    bool save(const Json::Value& message) override;
    bool remove(const Json::Value& message) override;
    bool holds(const std::string& guid) override;
    std::vector<std::string> guids() override;

private:
    std::shared_ptr<StagingArea> m_staging;
};

}  // namespace GWX
}  // namespace NRV
