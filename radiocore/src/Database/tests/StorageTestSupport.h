#pragma once
// A fully created database for the storage tests, and the texts that mean
// something to SQL which every stored text must survive unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Database/LoraDatabase.h"
#include "Device/ProfileLists.h"
#include "DatabaseTestSupport.h"

namespace StorageTest {

// Each must be stored as it is and match only itself.
inline const std::vector<std::string>& nastyTexts() {
    static const std::vector<std::string> texts = {
        "with \"double\" quotes",
        "\"",
        "it's",
        "-- comment",
        "x\" OR \"1\"=\"1",
        "'; DROP TABLE end_devices; --",
        "id",
        "network_profile_id",
        "device_profile_id",
        "adr_policy_uuid",
        "app_net_uuid",
        "device_eui",
        "?",
        "caf\xc3\xa9",
    };
    return texts;
}

// Empties one of the process's record lists.
template <typename List>
void clearList(List& list) {
    std::lock_guard<std::mutex> guard(list.mutex());
    list.list().clear();
}

// Empties the process's profile lists, which outlive each test.
inline void clearProfileLists() {
    clearList(networkProfileList());
    clearList(deviceProfileList());
}

class Database : public DatabaseTest::DatabaseFolders {
protected:
    void SetUp() override {
        DatabaseFolders::SetUp();
        NRV::Paths::makeDirectories(mapped(settings().runDirectory));
        database = std::make_unique<LoraDatabase>(settings().sourcePath);
        database->OpenDatabase();
    }
    void TearDown() override {
        StorageTest::clearProfileLists();
        setCurrentDatabase(nullptr);
        database.reset();
        DatabaseFolders::TearDown();
    }

    // Loads the process's profile lists from this database.
    void loadProfileLists() {
        setCurrentDatabase(database.get());
        networkProfileList().load();
        deviceProfileList().load();
    }

    DatabaseTest::Rows rows(const std::string& sql) { return DatabaseTest::select(database->connection(), sql); }
    std::string value(const std::string& sql) { return DatabaseTest::value(database->connection(), sql); }
    void execute(const std::string& sql) { DatabaseTest::execute(database->connection(), sql); }

    std::unique_ptr<LoraDatabase> database;
};

}  // namespace StorageTest
