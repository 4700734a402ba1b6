/*
 * Declares the database contract the server codes against and its SQLite class. That class owns
 * one connection and a general-purpose client built on it. Nested clients each run a single
 * statement when built and then hand back typed rows. Writers take EUIs, keys and JSON objects,
 * and readers return row records whose default form means nothing was found. A process-wide
 * pointer, set at start-up, lets code reach the database without holding it, either directly or
 * through the forwarding functions declared at the end.
 */
#pragma once
// The database of the network server: the interface all of the server
// uses (ILoraDatabase), its one implementation on SQLite (LoraDatabase), the
// row clients through which statements deliver their rows, and the
// process-wide instance with its null-safe forwarding functions.
//
// The order of the virtual operations is fixed; new operations go at the end.
#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Database/AddressRangeList.h"
#include "Database/AdrPolicy.h"
#include "Database/ApplicationNetwork.h"
#include "Database/DatabaseRows.h"
#include "Database/DeviceProfile.h"
#include "Database/NetworkProfile.h"
#include "Database/SchemaLookup.h"
#include "Database/SqlClient.h"
#include "Database/SqlConnection.h"
#include "Lora/CypherKey.h"
#include "Lora/EUI.h"

// These types are only declared, since every use below is by reference and the full types are not
// needed here.
struct sockaddr_in;
struct GatewayStat;  // a gateway's status report with running totals
class Device;
namespace Lora {
class Frame;
class ReceivedFrame;
}  // namespace Lora

// Callers depend on these operations, not on SQLite; LoraDatabase is the implementation behind
// them.
class ILoraDatabase {
public:
    // Saves the working copy and writes the compressed backups; 0 on success.
    virtual int BackupDatabase(int allAtOnce) = 0;
    // Virtual so that deleting through an ILoraDatabase pointer runs the derived destructor.
    virtual ~ILoraDatabase() = default;
    // Creates or upgrades the schema of the loaded database.
    virtual void OpenDatabase() = 0;
    // LoraDatabase answers with its connection's open state.
    virtual bool isOpen() = 0;
    // In LoraDatabase this closes and reopens the connection, first saving the source file if it
    // is gone, and answers whether the reopen succeeded.
    virtual bool reconnect() = 0;
    // The connection's last error text.
    virtual std::string lastErrorMessage() = 0;
    // LoraDatabase stamps jointime with the current ISO time on the device reached through the
    // session with this address, and does nothing when end_devices lacks that column.
    virtual void updateJoinTime(uint32_t devAddr) = 0;
    // True, with devAddr set, when the device has a session; on a failed query or with no session
    // it answers false and leaves devAddr unchanged.
    virtual bool getDeviceAddress(const Lora::EUI& deviceEui, uint32_t& devAddr) = 0;
    virtual void saveSessionKeys(uint32_t devAddr, const Lora::CypherKey& networkSessionKey,
                                 const Lora::CypherKey& applicationSessionKey) = 0;
    // Writes class on the device reached through the session address; skipped when end_devices has
    // no class column.
    virtual void updateDeviceClass(uint32_t devAddr, const std::string& deviceClass) = 0;
    virtual uint64_t insertUplinkPacket(const Lora::ReceivedFrame& frame, uint32_t devAddr, uint32_t counter) = 0;
    virtual void insertDownlinkPacket(const Lora::Frame& frame, const Json::Value& txpk, uint64_t gatewayEui,
                                      Device& device) = 0;
    virtual int64_t queueDownlink(const Json::Value& request) = 0;
    virtual bool saveNonce(const Lora::EUI& deviceEui, uint32_t nonce, uint32_t appNonce) = 0;
    // A default DeviceRow unless exactly one device is reached through the address.
    virtual DeviceRow getDeviceByAddress(uint32_t devAddr) = 0;
    // Adds the device row, or refreshes its profile links, and then its session. False for the
    // address 0xFFFFFFFF, for a device that already has a session, or when a write fails. A
    // non-empty class selects the base-layout insert.
    virtual bool saveJoinedDevice(uint32_t devAddr, const Lora::EUI& deviceEui, const Lora::EUI& joinEui,
                                  const Lora::EUI& applicationEui, uint32_t netId,
                                  const Lora::CypherKey& networkSessionKey,
                                  const Lora::CypherKey& applicationSessionKey, uint32_t upCounter,
                                  uint32_t downCounter, const std::string& deviceClass,
                                  const std::string& deviceProfileId, const std::string& networkProfileId) = 0;
    // Inserts an end_devices row from a JSON object that has deveui. Profile ids given as texts
    // must name listed profiles, and a member of an unusable type fails the whole add.
    virtual bool addDevice(const Json::Value& device) = 0;
    // Count of end_devices rows; 0 when the count yields no row.
    virtual uint32_t countDevices() = 0;
    // A default-constructed EUI.
    virtual Lora::EUI emptyEui() = 0;
    // Count of sessions rows; 0 when the count yields no row.
    virtual uint32_t countSessions() = 0;
    virtual SessionRow getDeviceSessionByAddress(uint32_t devAddr) = 0;
    virtual SessionRow getDeviceSessionByEui(const Lora::EUI& deviceEui) = 0;
    // Sets the join EUI, application EUI and remote-join flag on the session of the device with
    // this EUI.
    virtual bool updateSessionJoinEui(const Lora::EUI& deviceEui, const Lora::EUI& applicationEui,
                                      const Lora::EUI& joinEui, bool remoteJoin) = 0;
    // Takes "deveui" (and "beacon_datarate") out of the caller's object.
    virtual bool updateSession(Json::Value& session) = 0;
    // Deletes the device, its queue entries and its packets, then its session, all found through
    // the session address.
    virtual void deleteDeviceByAddress(uint32_t devAddr) = 0;
    // Deletes the session, queue entries, packets and device row that belong to this EUI.
    virtual void deleteDeviceByEui(const Lora::EUI& deviceEui) = 0;
    // Empties the device, session, queue and packet tables, and device_statistics when that table
    // exists.
    virtual void deleteAllDevices() = 0;
    virtual NetworkProfileRow getNetworkProfile(const std::string& profileId) = 0;
    virtual bool getNetworkProfileRowId(const std::string& profileId) = 0;
    virtual bool addNetworkProfile(const Json::Value& profile) = 0;
    virtual bool updateNetworkProfileById(const Json::Value& profile) = 0;
    virtual bool updateNetworkProfile(const Json::Value& profile) = 0;
    virtual void deleteNetworkProfile(const std::string& profileId) = 0;
    virtual AdrPolicyRow getAdrPolicy(const std::string& policyUuid) = 0;
    virtual bool getAdrPolicyRowId(const std::string& policyId) = 0;
    virtual bool getAdrPolicyRowIdByUuid(const std::string& policyUuid) = 0;
    virtual bool addAdrPolicy(const Json::Value& policy) = 0;
    virtual bool updateAdrPolicyById(const Json::Value& policy) = 0;
    virtual bool updateAdrPolicy(const Json::Value& policy) = 0;
    virtual void deleteAdrPolicy(const std::string& policyUuid) = 0;
    virtual ApplicationNetworkRow getApplicationNetwork(const std::string& networkUuid) = 0;
    virtual bool getApplicationNetworkRowIdByEui(const Lora::EUI& eui) = 0;
    virtual bool getApplicationNetworkRowId(const std::string& networkUuid) = 0;
    // The application-network writers take the double quotes out of the
    // text members of the caller's "options" object.
    virtual bool addApplicationNetwork(Json::Value& network) = 0;
    virtual bool updateApplicationNetworkById(Json::Value& network) = 0;
    virtual bool updateApplicationNetwork(Json::Value& network) = 0;
    virtual void deleteApplicationNetwork(const std::string& networkUuid) = 0;
    virtual DeviceProfileRow getDeviceProfile(const std::string& profileId) = 0;
    virtual bool getDeviceProfileRowId(const std::string& profileId) = 0;
    virtual bool addDeviceProfile(const Json::Value& profile) = 0;
    virtual bool updateDeviceProfileById(const Json::Value& profile) = 0;
    virtual bool updateDeviceProfile(const Json::Value& profile) = 0;
    virtual void deleteDeviceProfile(const std::string& profileId) = 0;
    virtual bool addSession(const Json::Value& session) = 0;
    virtual SessionDetailRow getSessionByAddress(uint32_t devAddr) = 0;
    virtual void deleteSessionByAddress(uint32_t devAddr) = 0;
    virtual void deleteAllSessions() = 0;
    virtual void setSessionClassB(uint32_t devAddr, int flag) = 0;
    virtual void trimPackets(int rowsToKeep) = 0;
    // Runs deleteJoinRequests, deleteDownlinkPackets and deleteUplinkPackets in that order.
    virtual void deleteAllPackets() = 0;
    virtual void deleteJoinRequests() = 0;
    virtual void deleteUplinkPackets() = 0;
    virtual void deleteDownlinkPackets() = 0;
    // Entry id -1 empties the device's queue.
    virtual void deleteQueuedDownlink(int32_t entryId, const Lora::EUI& deviceEui) = 0;
    // True only when an end_devices row has this EUI; a failed query also gives false.
    virtual bool getDeviceRowId(const Lora::EUI& deviceEui) = 0;
    virtual void updateDownCounter(uint32_t devAddr, uint32_t counter) = 0;
    virtual void updateUpCounter(uint32_t devAddr, uint32_t counter) = 0;
    // Writes one caller-named end_devices column for the device of this session address.
    // Frequencies go in as floats, profile ids with their updated_at stamp, information texts as
    // given, and other existing columns as integers. An unknown column name writes nothing.
    virtual void updateDeviceFrequency(uint32_t devAddr, const std::string& column, const std::string& value) = 0;
    // Takes "deveui" out of the caller's object.
    virtual bool updateDeviceInfo(Json::Value& device) = 0;
    virtual bool addAddressRange(uint32_t start, uint32_t size) = 0;
    virtual void deleteAddressRange(uint32_t start) = 0;
    virtual void addGateway(uint64_t gatewayEui, int protocolVersion, const sockaddr_in& address) = 0;
    virtual void updateGateway(uint64_t gatewayEui, int protocolVersion, const GatewayStat& status) = 0;
    virtual void updateGatewayPosition(uint64_t gatewayEui, const GatewayPosition& position) = 0;
    virtual void deleteGateway(uint64_t gatewayEui) = 0;
    // The underlying connection, for code that builds its own clients on it.
    virtual SqlDb::Connection& connection() = 0;
};

// Owns the connection, and every client it builds points at m_connection, so this object must
// outlive those clients.
class LoraDatabase : public ILoraDatabase {
public:
    // Builds the connection on the database source file, which loads the
    // working copy. The schema is brought up to date by OpenDatabase.
    explicit LoraDatabase(const std::string& sourcePath);
    ~LoraDatabase() override;
    // Copying is deleted because m_generalClient holds the address of this object's own
    // connection, and a copy would point at the original's.
    LoraDatabase(const LoraDatabase&) = delete;
    LoraDatabase& operator=(const LoraDatabase&) = delete;

    int BackupDatabase(int allAtOnce) override;
    void OpenDatabase() override;
    bool isOpen() override;
    bool reconnect() override;
    std::string lastErrorMessage() override;
    void updateJoinTime(uint32_t devAddr) override;
    bool getDeviceAddress(const Lora::EUI& deviceEui, uint32_t& devAddr) override;
    void saveSessionKeys(uint32_t devAddr, const Lora::CypherKey& networkSessionKey,
                         const Lora::CypherKey& applicationSessionKey) override;
    void updateDeviceClass(uint32_t devAddr, const std::string& deviceClass) override;
    uint64_t insertUplinkPacket(const Lora::ReceivedFrame& frame, uint32_t devAddr, uint32_t counter) override;
    void insertDownlinkPacket(const Lora::Frame& frame, const Json::Value& txpk, uint64_t gatewayEui,
                              Device& device) override;
    int64_t queueDownlink(const Json::Value& request) override;
    bool saveNonce(const Lora::EUI& deviceEui, uint32_t nonce, uint32_t appNonce) override;
    DeviceRow getDeviceByAddress(uint32_t devAddr) override;
    bool saveJoinedDevice(uint32_t devAddr, const Lora::EUI& deviceEui, const Lora::EUI& joinEui,
                          const Lora::EUI& applicationEui, uint32_t netId, const Lora::CypherKey& networkSessionKey,
                          const Lora::CypherKey& applicationSessionKey, uint32_t upCounter, uint32_t downCounter,
                          const std::string& deviceClass, const std::string& deviceProfileId,
                          const std::string& networkProfileId) override;
    bool addDevice(const Json::Value& device) override;
    uint32_t countDevices() override;
    Lora::EUI emptyEui() override;
    uint32_t countSessions() override;
    SessionRow getDeviceSessionByAddress(uint32_t devAddr) override;
    SessionRow getDeviceSessionByEui(const Lora::EUI& deviceEui) override;
    bool updateSessionJoinEui(const Lora::EUI& deviceEui, const Lora::EUI& applicationEui, const Lora::EUI& joinEui,
                              bool remoteJoin) override;
    bool updateSession(Json::Value& session) override;
    void deleteDeviceByAddress(uint32_t devAddr) override;
    void deleteDeviceByEui(const Lora::EUI& deviceEui) override;
    void deleteAllDevices() override;
    NetworkProfileRow getNetworkProfile(const std::string& profileId) override;
    bool getNetworkProfileRowId(const std::string& profileId) override;
    bool addNetworkProfile(const Json::Value& profile) override;
    bool updateNetworkProfileById(const Json::Value& profile) override;
    bool updateNetworkProfile(const Json::Value& profile) override;
    void deleteNetworkProfile(const std::string& profileId) override;
    AdrPolicyRow getAdrPolicy(const std::string& policyUuid) override;
    bool getAdrPolicyRowId(const std::string& policyId) override;
    bool getAdrPolicyRowIdByUuid(const std::string& policyUuid) override;
    bool addAdrPolicy(const Json::Value& policy) override;
    bool updateAdrPolicyById(const Json::Value& policy) override;
    bool updateAdrPolicy(const Json::Value& policy) override;
    void deleteAdrPolicy(const std::string& policyUuid) override;
    ApplicationNetworkRow getApplicationNetwork(const std::string& networkUuid) override;
    bool getApplicationNetworkRowIdByEui(const Lora::EUI& eui) override;
    bool getApplicationNetworkRowId(const std::string& networkUuid) override;
    bool addApplicationNetwork(Json::Value& network) override;
    bool updateApplicationNetworkById(Json::Value& network) override;
    bool updateApplicationNetwork(Json::Value& network) override;
    void deleteApplicationNetwork(const std::string& networkUuid) override;
    DeviceProfileRow getDeviceProfile(const std::string& profileId) override;
    bool getDeviceProfileRowId(const std::string& profileId) override;
    bool addDeviceProfile(const Json::Value& profile) override;
    bool updateDeviceProfileById(const Json::Value& profile) override;
    bool updateDeviceProfile(const Json::Value& profile) override;
    void deleteDeviceProfile(const std::string& profileId) override;
    bool addSession(const Json::Value& session) override;
    SessionDetailRow getSessionByAddress(uint32_t devAddr) override;
    void deleteSessionByAddress(uint32_t devAddr) override;
    void deleteAllSessions() override;
    void setSessionClassB(uint32_t devAddr, int flag) override;
    void trimPackets(int rowsToKeep) override;
    void deleteAllPackets() override;
    void deleteJoinRequests() override;
    void deleteUplinkPackets() override;
    void deleteDownlinkPackets() override;
    void deleteQueuedDownlink(int32_t entryId, const Lora::EUI& deviceEui) override;
    bool getDeviceRowId(const Lora::EUI& deviceEui) override;
    void updateDownCounter(uint32_t devAddr, uint32_t counter) override;
    void updateUpCounter(uint32_t devAddr, uint32_t counter) override;
    void updateDeviceFrequency(uint32_t devAddr, const std::string& column, const std::string& value) override;
    bool updateDeviceInfo(Json::Value& device) override;
    bool addAddressRange(uint32_t start, uint32_t size) override;
    void deleteAddressRange(uint32_t start) override;
    void addGateway(uint64_t gatewayEui, int protocolVersion, const sockaddr_in& address) override;
    void updateGateway(uint64_t gatewayEui, int protocolVersion, const GatewayStat& status) override;
    void updateGatewayPosition(uint64_t gatewayEui, const GatewayPosition& position) override;
    void deleteGateway(uint64_t gatewayEui) override;
    SqlDb::Connection& connection() override;

    // A client that runs its statement at once and keeps the rows.
    class Client : public SqlDb::Client {
    public:
        // Runs sql with the bound parameters at once; parameters default to none.
        Client(SqlDb::Connection* connection, const std::string& sql,
               const std::vector<SqlDb::Value>& parameters = {});
        ~Client() override;
        // The statement text this client ran.
        const std::string& getSql() const { return m_sql; }

    private:
        // Kept so that getSql can return the text after the query has run.
        std::string m_sql;
    };

    // Row clients: each reader moves to the next row and returns it, or the
    // record's "no row" form when none is left.
    class ApplicationNetworkClient : public Client {
    public:
        using Client::Client;
        ApplicationNetworkRow readRow();
    };
    class AdrPolicyClient : public Client {
    public:
        using Client::Client;
        AdrPolicyRow readRow();
    };
    class NetworkProfileClient : public Client {
    public:
        using Client::Client;
        NetworkProfileRow readRow();
    };
    class DeviceProfileClient : public Client {
    public:
        using Client::Client;
        DeviceProfileRow readRow();
    };
    class RangeClient : public Client {
    public:
        using Client::Client;
        AddressRangeList::RangeRow readRow();
    };
    class DeviceClient : public Client {
    public:
        using Client::Client;
        DeviceRow readRow();
    };
    class DeviceSessionClient : public Client {
    public:
        using Client::Client;
        SessionRow readRow();
    };
    class SessionClient : public Client {
    public:
        using Client::Client;
        SessionDetailRow readRow();
    };
    // Count readers: column 0 of the next row as an unsigned decimal; 0
    // when there is no row.
    class DeviceCountClient : public Client {
    public:
        using Client::Client;
        uint32_t readCount();
    };
    class DeviceSessionCountClient : public Client {
    public:
        using Client::Client;
        uint32_t readCount();
    };
    class PacketClient : public Client {
    public:
        using Client::Client;
        PacketRow readRow();
    };
    class UplinkPacketClient : public Client {
    public:
        using Client::Client;
        UplinkPacketRow readRow();
    };
    class DownlinkPacketClient : public Client {
    public:
        using Client::Client;
        DownlinkPacketRow readRow();
    };
    class JoinRequestClient : public Client {
    public:
        using Client::Client;
        JoinRequestRow readRow();
    };
    class DownlinkQueueClient : public Client {
    public:
        using Client::Client;
        DownlinkQueueEntry readRow();
    };
    class GatewayClient : public Client {
    public:
        using Client::Client;
        GatewayRow readRow();
    };
    // Defined with the legacy node reader, whose readRow turns rows of the older node table into
    // NodeRow records.
    class NodeClient;
    class StatsClient;

private:
    void createDatabase(SqlDb::Client& client);
    void importLegacyNodes(SqlDb::Client& client);

    // Declared before m_generalClient so that it is constructed first, since the client is built
    // on its address.
    SqlDb::Connection m_connection;
    // Shared by operations that run a write without a client of their own, such as
    // updateSessionJoinEui.
    SqlDb::Client m_generalClient;
    SchemaLookup::ColumnCache m_sessionColumns{"sessions"};
};

// The process-wide database; null until start-up creates it.
ILoraDatabase* currentDatabase();
// Stores the pointer without taking ownership; storing null makes the forwarding functions do
// nothing again.
void setCurrentDatabase(ILoraDatabase* database);

// Forwarding functions: they call the process-wide database, or do nothing
// (and answer 0) while there is none.
bool databaseAddAddressRange(uint32_t start, uint32_t size);
void databaseDeleteAddressRange(uint32_t start);
void databaseDeleteDeviceByAddress(uint32_t devAddr);
void databaseAddGateway(uint64_t gatewayEui, int protocolVersion, const sockaddr_in& address);
void databaseUpdateGateway(uint64_t gatewayEui, int protocolVersion, const GatewayStat& status);
void databaseUpdateGatewayPosition(uint64_t gatewayEui, const GatewayPosition& position);
void databaseDeleteGateway(uint64_t gatewayEui);
bool databaseSaveJoinedDevice(uint32_t devAddr, const Lora::EUI& deviceEui, const Lora::EUI& joinEui,
                              const Lora::EUI& applicationEui, uint32_t netId,
                              const Lora::CypherKey& networkSessionKey, const Lora::CypherKey& applicationSessionKey,
                              uint32_t upCounter, uint32_t downCounter, std::string deviceClass,
                              std::string deviceProfileId, std::string networkProfileId);
