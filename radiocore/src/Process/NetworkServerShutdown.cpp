// The way out: the threads are stopped and waited for before anything they
// use is freed, the events they queued are published, then the statistics
// are saved and a final backup is taken.
#include <curl/curl.h>

#include "Database/LoraDatabase.h"
#include "Lora/GatewayMemoryList.h"
#include "Process/MqttClient.h"
#include "Process/NetworkServerProcess.h"
#include "VendorRelay/PellmarConsole.h"
#include "Process/ProcessSignals.h"
#include "Process/ProcessSockets.h"
#include "Process/ReceivePool.h"
#include "Process/RuntimeSettings.h"
#include "Process/SharedHttp.h"
#include "Process/StopFlag.h"
#include "Process/StopSequence.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

// Every worker sees the stop flag within about a second.
const uint64_t WORKER_STOP_TIMEOUT_MS = 15000;
// A local broker acknowledges thousands of events a second; this bound is
// for one that has gone away.
const uint64_t EVENT_PUBLISH_TIMEOUT_MS = 10000;

}  // namespace

// Reduced packet updates leave the uplink counters to be stored here.
void NetworkServerProcess::saveDeviceUpCounters() {
    for (const DeviceMemoryList::DevicePointer& device : m_devices->devices()) {
        NRV::LockGuard guard(device->transmitLock());
        m_database->updateUpCounter(device->getDevAddr(), device->getUpCounter());
    }
}

int NetworkServerProcess::shutDown(int status) {
    NRV_LOG_DEBUG("Program closing");
    serviceProcessSignals();
    // Threads first, then their events, then the counters and the backup.
    const StopOutcome stopped = endThreadsThenPublishEvents(WORKER_STOP_TIMEOUT_MS, EVENT_PUBLISH_TIMEOUT_MS);
    const bool workersEnded = stopped.threadsEnded;

    if (m_database && m_devices && runtimeSettings().reducedPacketUpdates) saveDeviceUpCounters();
    if (m_statistics) {
        m_statistics->saveStatistics();
        m_statistics.reset();
    }
    upstreamSocket().close();
    if (m_database) {
        NRV_LOG_DEBUG("Start DB Backup");
        m_database->BackupDatabase(1);
        NRV_LOG_DEBUG("DB Backup complete");
    }

    if (workersEnded) {
        if (m_poolAllocated) receivePool().release();
        replaceMqttClient(nullptr);
        setCurrentDeviceList(nullptr);
        m_devices.reset();
        setCurrentGatewayList(nullptr);
        setCurrentDatabase(nullptr);
        m_database.reset();
        setRedundancyRole(nullptr);
        m_role.reset();
        setCurrentPellmarConsole(nullptr);
        m_relayContext.reset();
        if (m_httpReady) releaseSharedHttp();
        if (m_curlReady) curl_global_cleanup();
    } else {
        // A thread still running may use any of them until the process ends.
        m_devices.release();
        m_database.release();
        m_role.release();
        m_relayContext.release();
    }
    NRV_LOG_DEBUG("Program closed");
    return status;
}
