// Trims the packet tables every trim period and backs the database up on
// the first whole number of trim periods that reaches the backup period.
#include "Database/Exception.h"
#include "Database/LoraDatabase.h"
#include "Process/ConsoleService.h"
#include "Process/PendingServices.h"
#include "Process/PeriodicSettings.h"
#include "Redundancy/Redundancy.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Process/WorkerThreads.h"
#include "nrv/Logger.h"

namespace {

void backUp() {
    ILoraDatabase* database = currentDatabase();
    // A server that is not serving the traffic keeps the primary's backups.
    if (database == nullptr || !isRedundancyActive()) return;
    if (database->BackupDatabase(0) != 0) NRV_LOG_ERROR("Database backup failed.");
    else NRV_LOG_INFO("Database backup ok.");
}

}  // namespace

void* DbBackupThread(void*) {
    const BackupSchedule schedule = backupSchedule();
    NRV_LOG_INFO("Database backup interval every %lu ms", static_cast<unsigned long>(schedule.backupPeriodMs));
    uint64_t sinceBackupMs = 0;
    while (!isProcessStopping()) {
        try {
            if (ILoraDatabase* database = currentDatabase()) {
                database->trimPackets(static_cast<int>(schedule.rowsToKeep));
            }
            if (!sleepUnlessStopping(schedule.trimPeriodMs)) break;
            sinceBackupMs += schedule.trimPeriodMs;
            if (sinceBackupMs >= schedule.backupPeriodMs) {
                sinceBackupMs = 0;
                backUp();
            }
        } catch (const Exception& exception) {
            consoleWrite(logThreadExceptionAtItsLevel("Db Backup thread exception : ", exception) + "\n");
        }
    }
    return nullptr;
}
