#pragma once
// radiocore from its command line to a running network server and back:
// configuration, identity, database, MQTT, lists, worker threads, the
// gateway receive loop on the main thread, and the orderly shut-down.
//
// Exit status: 0 after --version, --help, configuration generation or a
// normal stop; 1 when the configuration, the command line or the network
// identity is unusable, or when start-up fails (after a shut-down that
// touches only what was built).
#include <memory>
#include <string>
#include <vector>

#include "Database/StatsClient.h"
#include "Device/DeviceMemoryList.h"
#include "Process/CommandLine.h"
#include "Process/PendingServices.h"
#include "Redundancy/Redundancy.h"

class NetworkServerProcess {
public:
    NetworkServerProcess();
    ~NetworkServerProcess();
    NetworkServerProcess(const NetworkServerProcess&) = delete;
    NetworkServerProcess& operator=(const NetworkServerProcess&) = delete;

    int run(int argc, char** argv);

private:
    // Marks "go on with start-up" among the exit statuses of the phases.
    static const int CONTINUE = -1;

    int readCommandLineAndConfiguration(const std::vector<std::string>& words);
    void readDeviceInformation();
    int completeConfiguration();
    bool checkRedundancySettings();
    void logConfiguration();
    int generateForwarderConfiguration();
    bool writeForwarderConfigurationFor(const std::string& planName);

    void startServer();
    void readFirmwareVersion();
    void openDatabase();
    void connectMqtt();
    void loadLists();
    void testForwarderPorts();
    void createRoleAndRelayContext();
    void startWorkers();

    void saveDeviceUpCounters();
    int shutDown(int status);

    CommandLineOptions m_options;
    bool m_curlReady = false;
    bool m_httpReady = false;
    // What start-up built, so that the shut-down touches nothing else.
    std::unique_ptr<LoraDatabase> m_database;
    std::unique_ptr<LoraDatabase::StatsClient> m_statistics;
    std::unique_ptr<DeviceMemoryList> m_devices;
    std::unique_ptr<Redundancy> m_role;
    std::unique_ptr<PellmarConsoleContext> m_relayContext;
    bool m_poolAllocated = false;
};
