/*
 * Watches the local packet forwarder once a minute from its own thread. It reads the upstream
 * port's receive-queue size from netstat; if that queue stayed above 160000 bytes without
 * shrinking between two readings, it stops the process and kills the forwarders. It also measures
 * the time since packetForwarderLastSeen, which the receive loops stamp, logging each whole minute
 * of silence and killing the forwarders after ten. The two judgements are plain functions of their
 * inputs, and MonitorThread supplies the readings.
 */
#include "Process/ForwarderMonitor.h"

#include <cstdlib>

#include "Forwarder/ForwarderActivity.h"
#include "Process/ForwarderPorts.h"
#include "Process/StopFlag.h"
#include "Process/WorkerThreads.h"
#include "Util/Clock.h"
#include "nrv/Logger.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {

const uint64_t BACKLOG_BYTES = 160000;
const uint64_t MINUTE_MS = 60000;
const uint64_t RESTART_SILENCE_MS = 10 * MINUTE_MS;
const uint64_t CYCLE_MS = MINUTE_MS;

void restartForwarders() {
    // Sends signal 9 to every lora_pkt_fwd process; a non-zero exit status, including when none
    // was running, is logged.
    if (NRV::System::execute("killall", {"-9", "lora_pkt_fwd"}) != 0) NRV_LOG_ERROR("Error issuing restart\r\n");
}

// Receive-queue size and local address of the socket bound to the port.
std::string queueCommand(uint16_t port) {
    // Columns 2 and 4 of netstat are the receive queue and the local address. The grep keeps the
    // line whose address ends in the port, so the text starts with the queue's byte count.
    return "netstat -aupn | awk '{print $2,$4}' | grep -e \":" + std::to_string(port) + "$\"";
}

}  // namespace

bool isUpstreamBacklog(uint64_t currentBytes, uint64_t previousBytes) {
    // Example: previous 170000 and current 170000 is a backlog. Previous 170000 and current 150000
    // is not, since the queue is draining. The first cycle's previous of 0 never is.
    return currentBytes >= previousBytes && previousBytes > BACKLOG_BYTES;
}

ForwarderSilence judgeForwarderSilence(uint64_t elapsedMs) {
    ForwarderSilence silence;
    if (elapsedMs >= RESTART_SILENCE_MS) {
        silence.restart = true;
        silence.message = "Packet forwarder not seen in 10 minutes, restarting all lora_pkt_fwd processes";
    } else if (elapsedMs >= MINUTE_MS) {
        // Whole minutes, rounded down: 150000 ms gives 2 minutes.
        const unsigned long long minutes = elapsedMs / MINUTE_MS;
        silence.message = minutes == 1 ? NRV::Text::printf("Packet forwarder not seen in %llu minute", minutes)
                                       : NRV::Text::printf("Packet forwarder not seen in %llu minutes", minutes);
    }
    return silence;
}

void* MonitorThread(void*) {
    const std::string command = queueCommand(configuredUpstreamPort());
    // Stamped at start, so that silence is not counted from before the thread ran.
    packetForwarderLastSeen.store(monotonicMs());
    uint64_t previous = 0;
    while (!isProcessStopping()) {
        const uint64_t now = monotonicMs();
        const uint64_t lastSeen = packetForwarderLastSeen.load();
        // Clamped at zero when a receive loop stamped a time after now was read.
        const uint64_t elapsed = now > lastSeen ? now - lastSeen : 0;

        std::string output;
        NRV::System::runShell(command, output);
        // Empty or unmatched output parses as 0, which cannot count as a backlog on the next
        // cycle.
        const uint64_t current = std::strtoull(output.c_str(), nullptr, 10);
        NRV_LOG_TRACE("Upstream UDP backup this: %d last: %d", static_cast<int>(current), static_cast<int>(previous));

        if (isUpstreamBacklog(current, previous)) {
            NRV_LOG_WARNING("Upstream UDP backup detected, restarting network server... (%s)",
                            NRV::Text::forLog(output).c_str());
            requestProcessStop();
            restartForwarders();
            return nullptr;
        }
        const ForwarderSilence silence = judgeForwarderSilence(elapsed);
        if (!silence.message.empty()) NRV_LOG_ERROR("%s", silence.message.c_str());
        if (silence.restart) restartForwarders();

        // previous is updated only after a full sleep, so each comparison is between readings a
        // minute apart.
        if (!sleepUnlessStopping(CYCLE_MS)) break;
        previous = current;
    }
    return nullptr;
}
