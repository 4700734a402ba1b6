/*
 * Implements the connection-level parts of LoraDatabase: opening and reconnecting the SQLite
 * connection, one session update through the shared general client, and the row and count readers,
 * which step a client with next() and read its column texts. A process-wide atomic pointer holds
 * the current database. Until setCurrentDatabase stores one, the forwarding functions do nothing
 * and answer false.
 */
#include "Database/LoraDatabase.h"

#include <atomic>
#include <cstdlib>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

// Holds the database but never deletes it; atomic so that a load and a store from different
// threads each see a whole pointer.
std::atomic<ILoraDatabase*> processDatabase{nullptr};

// Reads the next row of a client with a row type's column reader.
template <typename Row>
Row readNextRow(SqlDb::Client& client) {
    // With no row left, the row type's default comes back, which the readers treat as the "no row"
    // form.
    if (!client.next()) return Row();
    // fromColumns pulls each column by index through the lambda, so the row type decides which
    // columns it reads and in what order.
    return Row::fromColumns([&client](unsigned index) { return client.column(static_cast<int>(index)); });
}

uint32_t readCountColumn(SqlDb::Client& client) {
    if (!client.next()) return 0;
    // Column 0 is read as base-10 text; text that is not a number reads as 0, the same answer as a
    // missing row.
    return static_cast<uint32_t>(std::strtoul(client.column(0).c_str(), nullptr, 10));
}

}  // namespace

// m_generalClient is built on m_connection's address. This works because m_connection is declared
// first and so is constructed first.
LoraDatabase::LoraDatabase(const std::string& sourcePath)
    : m_connection(sourcePath), m_generalClient(&m_connection) {}

LoraDatabase::~LoraDatabase() = default;

bool LoraDatabase::isOpen() {
    return m_connection.isOpen();
}

bool LoraDatabase::reconnect() {
    // Start-up removes the source file once it is loaded. Opening again
    // loads the source file, so it is first written from the working copy:
    // a missing one would load as an empty database.
    const std::string& source = m_connection.getSourcePath();
    if (m_connection.isOpen() && !NRV::System::fileExists(NRV::Paths::map(source))) {
        m_connection.copyDatabase(source, SqlDb::Connection::SAVE, true);
    }
    // Closing first makes OpenConnection load the source file again; the answer is that of the
    // reopen alone.
    m_connection.close();
    return m_connection.OpenConnection();
}

std::string LoraDatabase::lastErrorMessage() {
    return m_connection.errorMessage();
}

Lora::EUI LoraDatabase::emptyEui() {
    return Lora::EUI();
}

void LoraDatabase::deleteAllPackets() {
    deleteJoinRequests();
    deleteDownlinkPackets();
    deleteUplinkPackets();
}

bool LoraDatabase::updateSessionJoinEui(const Lora::EUI& deviceEui, const Lora::EUI& applicationEui,
                                        const Lora::EUI& joinEui, bool remoteJoin) {
    // The session is reached through the device's row id, looked up by EUI; remoteJoin is bound as
    // 1 or 0.
    const bool ok = m_generalClient.query(
        "UPDATE sessions SET join_eui = ?, app_eui = ?, remote_join = ?"
        " WHERE device_id = (SELECT id FROM end_devices WHERE device_eui = ?);",
        {joinEui.plainText(), applicationEui.plainText(), remoteJoin ? 1 : 0, deviceEui.plainText()}, false);
    if (!ok) NRV_LOG_ERROR("SQL Query failed to update device eui's");
    return ok;
}

SqlDb::Connection& LoraDatabase::connection() {
    return m_connection;
}

LoraDatabase::Client::Client(SqlDb::Connection* connection, const std::string& sql,
                             const std::vector<SqlDb::Value>& parameters)
    : SqlDb::Client(connection), m_sql(sql) {
    // The statement runs in the constructor with true, as the look-ups elsewhere pass for
    // statements whose rows are read, so a row client can be read as soon as it exists.
    query(m_sql, parameters, true);
}

LoraDatabase::Client::~Client() = default;

ApplicationNetworkRow LoraDatabase::ApplicationNetworkClient::readRow() {
    return readNextRow<ApplicationNetworkRow>(*this);
}

AdrPolicyRow LoraDatabase::AdrPolicyClient::readRow() {
    return readNextRow<AdrPolicyRow>(*this);
}

NetworkProfileRow LoraDatabase::NetworkProfileClient::readRow() {
    return readNextRow<NetworkProfileRow>(*this);
}

DeviceProfileRow LoraDatabase::DeviceProfileClient::readRow() {
    return readNextRow<DeviceProfileRow>(*this);
}

uint32_t LoraDatabase::DeviceCountClient::readCount() {
    return readCountColumn(*this);
}

uint32_t LoraDatabase::DeviceSessionCountClient::readCount() {
    return readCountColumn(*this);
}

ILoraDatabase* currentDatabase() {
    return processDatabase.load();
}

void setCurrentDatabase(ILoraDatabase* database) {
    processDatabase.store(database);
}

bool databaseAddAddressRange(uint32_t start, uint32_t size) {
    ILoraDatabase* database = currentDatabase();
    // Answers false while no database is set, as well as when the range is refused.
    return database != nullptr && database->addAddressRange(start, size);
}

void databaseDeleteAddressRange(uint32_t start) {
    if (ILoraDatabase* database = currentDatabase()) database->deleteAddressRange(start);
}

void databaseDeleteDeviceByAddress(uint32_t devAddr) {
    if (ILoraDatabase* database = currentDatabase()) database->deleteDeviceByAddress(devAddr);
}

void databaseAddGateway(uint64_t gatewayEui, int protocolVersion, const sockaddr_in& address) {
    if (ILoraDatabase* database = currentDatabase()) database->addGateway(gatewayEui, protocolVersion, address);
}

void databaseUpdateGateway(uint64_t gatewayEui, int protocolVersion, const GatewayStat& status) {
    if (ILoraDatabase* database = currentDatabase()) database->updateGateway(gatewayEui, protocolVersion, status);
}

void databaseUpdateGatewayPosition(uint64_t gatewayEui, const GatewayPosition& position) {
    if (ILoraDatabase* database = currentDatabase()) database->updateGatewayPosition(gatewayEui, position);
}

void databaseDeleteGateway(uint64_t gatewayEui) {
    if (ILoraDatabase* database = currentDatabase()) database->deleteGateway(gatewayEui);
}

bool databaseSaveJoinedDevice(uint32_t devAddr, const Lora::EUI& deviceEui, const Lora::EUI& joinEui,
                              const Lora::EUI& applicationEui, uint32_t netId,
                              const Lora::CypherKey& networkSessionKey, const Lora::CypherKey& applicationSessionKey,
                              uint32_t upCounter, uint32_t downCounter, std::string deviceClass,
                              std::string deviceProfileId, std::string networkProfileId) {
    ILoraDatabase* database = currentDatabase();
    // The three strings arrive by value and are passed on as const references.
    return database != nullptr &&
           database->saveJoinedDevice(devAddr, deviceEui, joinEui, applicationEui, netId, networkSessionKey,
                                      applicationSessionKey, upCounter, downCounter, deviceClass, deviceProfileId,
                                      networkProfileId);
}
