// The memory lists' way to the process-wide database: the full-table query
// on a row client of the list's kind, and the table's look-up by key. While
// there is no database the lists see no rows.
#include <memory>

#include "Database/AdrPolicy.h"
#include "Database/ApplicationNetwork.h"
#include "Database/DeviceProfile.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkProfile.h"

namespace {

template <typename Client, typename Row>
std::function<std::function<Row()>()> tableReader() {
    return []() -> std::function<Row()> {
        ILoraDatabase* database = currentDatabase();
        if (database == nullptr) return nullptr;
        // The client lives as long as its reader: until the load is done.
        auto client = std::make_shared<Client>(&database->connection(), std::string(Row::SELECT_FROM) + ";");
        return [client]() { return client->readRow(); };
    };
}

template <typename Row>
std::function<Row(const std::string&)> rowReader(Row (ILoraDatabase::*lookUp)(const std::string&)) {
    return [lookUp](const std::string& key) {
        ILoraDatabase* database = currentDatabase();
        return database == nullptr ? Row() : (database->*lookUp)(key);
    };
}

}  // namespace

RowSource<ApplicationNetworkRow> ApplicationNetworkMemoryList::databaseRows() {
    return {tableReader<LoraDatabase::ApplicationNetworkClient, ApplicationNetworkRow>(),
            rowReader<ApplicationNetworkRow>(&ILoraDatabase::getApplicationNetwork)};
}

RowSource<AdrPolicyRow> AdrPolicyMemoryList::databaseRows() {
    return {tableReader<LoraDatabase::AdrPolicyClient, AdrPolicyRow>(),
            rowReader<AdrPolicyRow>(&ILoraDatabase::getAdrPolicy)};
}

RowSource<NetworkProfileRow> NetworkProfileMemoryList::databaseRows() {
    return {tableReader<LoraDatabase::NetworkProfileClient, NetworkProfileRow>(),
            rowReader<NetworkProfileRow>(&ILoraDatabase::getNetworkProfile)};
}

RowSource<DeviceProfileRow> DeviceProfileMemoryList::databaseRows() {
    return {tableReader<LoraDatabase::DeviceProfileClient, DeviceProfileRow>(),
            rowReader<DeviceProfileRow>(&ILoraDatabase::getDeviceProfile)};
}
