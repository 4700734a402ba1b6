#include "Process/StopSequence.h"

#include "Database/LoraDatabase.h"
#include "Process/EventPublishing.h"
#include "Process/StopFlag.h"
#include "Process/ThreadTable.h"
#include "nrv/Logger.h"

StopOutcome endThreadsThenPublishEvents(uint64_t threadWaitMs, uint64_t publishWaitMs) {
    requestProcessStop();
    StopOutcome outcome;
    outcome.threadsEnded = waitForThreadsToEnd(threadWaitMs);
    if (!outcome.threadsEnded) {
        NRV_LOG_WARNING("%zu threads still running at shut-down; what they use is left in place",
                        runningThreadCount());
    }
    // Events held until their uplinks' writes are committed join the queue.
    if (ILoraDatabase* database = currentDatabase()) database->connection().flush();
    // Even then: what the ended threads queued is published.
    outcome.eventsLeft = publishRemainingEvents(publishWaitMs);
    return outcome;
}
