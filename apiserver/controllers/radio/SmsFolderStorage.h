#pragma once
// The single-folder message stores.
#include <string>
#include <vector>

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

// A store whose messages are written in a staging folder first and then
// moved into the final folder, so the final folder never holds a message
// file half written.
class MoveFolderStorage : public FolderStorage {
public:
    MoveFolderStorage(const std::string& folder, const std::string& stagingFolder);
    ~MoveFolderStorage() override;

    bool save(const Json::Value& message) override;

private:
    FolderStorage m_staging;
};

}  // namespace GWX
}  // namespace NRV
