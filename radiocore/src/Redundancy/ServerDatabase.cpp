// The running server's database as the role threads see it. A received
// database is loaded into the open connection with SQLite's backup, under
// the connection's own lock: the database object, its statements and its
// writer thread stay as they are, so no thread is left holding anything
// freed, and a load that fails leaves the old content in place.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "Database/DatabaseFiles.h"
#include "Database/DatabaseSettings.h"
#include "Database/LoraDatabase.h"
#include "Database/StatsClient.h"
#include "Device/DeviceMemoryList.h"
#include "Device/ProfileLists.h"
#include "Lora/GatewayMemoryList.h"
#include "Process/RecordLists.h"
#include "Process/RuntimeSettings.h"
#include "Redundancy/RedundancyDatabase.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace {

void reloadDevices() {
    DeviceMemoryList* devices = currentDeviceList();
    if (devices == nullptr) return;
    // The loader keeps devices already listed: they go first, so that every
    // device comes back with the counters and keys of the new database.
    for (const DeviceMemoryList::DevicePointer& device : devices->devices()) {
        devices->remove(device->getDevAddr(), false);
    }
    devices->loadFromDatabase();
}

class ServerDatabase : public RedundancyDatabase {
public:
    std::string scratchDirectory() override { return databaseSettings().runDirectory + "/lora"; }

    bool snapshot(const std::string& path) override {
        ILoraDatabase* database = currentDatabase();
        if (database == nullptr) return false;
        // Every write handed over so far belongs in the copy.
        database->connection().flush();
        const int result = database->connection().copyDatabase(path, SqlDb::Connection::SAVE, true);
        if (result != SQLITE_OK) NRV_LOG_ERROR("Database copy for the peer failed: %s", sqlite3_errstr(result));
        return result == SQLITE_OK;
    }

    bool install(const std::string& path) override {
        ILoraDatabase* database = currentDatabase();
        if (database == nullptr) return false;
        if (!DatabaseFiles::isSound(NRV::Paths::map(path))) {
            NRV_LOG_ERROR("Db sync failed, the received database is damaged");
            return false;
        }
        SqlDb::Connection& connection = database->connection();
        connection.flush();
        const int result = connection.copyDatabase(path, SqlDb::Connection::LOAD, true);
        if (result != SQLITE_OK) {
            NRV_LOG_ERROR("Db sync failed, the received database could not be loaded: %s", sqlite3_errstr(result));
            return false;
        }
        // The backups are written from the source file: it holds the new
        // content from now on, or the next backup would save the old one.
        const std::string source = NRV::Paths::map(connection.getSourcePath());
        DatabaseFiles::removeJournals(source);
        if (::rename(NRV::Paths::map(path).c_str(), source.c_str()) != 0) {
            connection.copyDatabase(connection.getSourcePath(), SqlDb::Connection::SAVE, true);
        }

        LoraDatabase::StatsClient statistics(&connection);
        deviceProfileList().load();
        networkProfileList().load();
        setCurrentGatewayList(std::make_shared<GatewayMemoryList>(runtimeSettings().maxGateways, true));
        reloadDevices();
        applicationNetworkList().load();
        adrPolicyList().load();
        return true;
    }
};

}  // namespace

RedundancyDatabase& serverRedundancyDatabase() {
    static ServerDatabase database;
    return database;
}

ScratchFile::ScratchFile(const std::string& directory, const char* purpose) {
    const std::string mappedDirectory = NRV::Paths::map(directory);
    if (!DatabaseFiles::makePrivateDirectory(mappedDirectory)) return;
    const std::string name = std::string("radiocore.db.") + purpose + "-";
    std::string pattern = mappedDirectory + "/" + name + "XXXXXX";
    const int descriptor = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (descriptor < 0) {
        NRV_LOG_ERROR("Cannot make a file in %s for the database transfer", directory.c_str());
        return;
    }
    ::close(descriptor);
    m_path = directory + "/" + pattern.substr(mappedDirectory.size() + 1);
}

ScratchFile::~ScratchFile() {
    if (!m_path.empty()) DatabaseFiles::remove(NRV::Paths::map(m_path));
}
