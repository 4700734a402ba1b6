// The alert daemon's two hot paths: one tick of the CPU overuse monitor with
// the host's procps top (the listing command, its parse and the averages),
// and one security event record taken from the daemon's queue through the
// subscribed monitor and the dispatcher to a line of the alert history.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <mqueue.h>
#include <sys/resource.h>
#include <unistd.h>

#include "AlertConfig.h"
#include "AlertHistory.h"
#include "AlertServer.h"
#include "BenchmarkMain.h"
#include "MonitorCPUResources.h"
#include "MonitorFactories.h"
#include "nrv/Paths.h"
#include "nrv/SecurityEvent.h"

namespace {

// Every notification is dropped: the tick is measured, not the dispatch.
class QuietServer : public AlertServer {
public:
    bool notify(const Notify&) override { return true; }
};

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU used per tick by the daemon itself and by the listing's processes
// (shell, top, head, tail); at one tick per second, ms per tick / 10 is the
// share of one core in percent.
void BM_CpuMonitorTick(benchmark::State& state) {
    QuietServer server;
    MonitorCPUResources monitor(server);
    time_t wall = 1000000;
    const double selfBefore = cpuSeconds(RUSAGE_SELF);
    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        server.setWallTimeForTest(++wall);
        server.removeTimer(&monitor, 0);
        monitor.onAlarm(0);
    }
    const double ticks = double(state.iterations());
    const double daemonMs = (cpuSeconds(RUSAGE_SELF) - selfBefore) * 1000 / ticks;
    const double listingMs = (cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) * 1000 / ticks;
    state.counters["daemon_cpu_ms"] = daemonMs;
    state.counters["listing_cpu_ms"] = listingMs;
    state.counters["core_percent_at_1Hz"] = (daemonMs + listingMs) / 10;
    state.counters["processes_known"] = double(monitor.processes().size());
}
BENCHMARK(BM_CpuMonitorTick)->Unit(benchmark::kMillisecond)->UseRealTime();

// The daemon's queue end and one pass's delivery.
class QueueServer : public AlertServer {
public:
    bool open() { return openQueue(); }
    // Takes one record off the queue and hands it to its subscribers, as a
    // loop pass does once poll says the queue is readable.
    bool receiveOne() {
        alignas(NRV::SecurityEvent) unsigned char record[RECORD_SIZE];
        if (mq_receive(queue_, reinterpret_cast<char*>(record), sizeof record, nullptr) != RECORD_SIZE)
            return false;
        deliver(record);
        return true;
    }
};

// A boot record posted by another program, received, routed to the boot
// monitor, dispatched (the alert is enabled, no trap, SMS or mail wanted)
// and written as one history line; the file is cut back as it grows.
void BM_RecordToHistoryLine(benchmark::State& state) {
    AlertConfig& config = AlertConfig::instance();
    config.platform = "GWX";
    config.deviceReboot.enabled = true;
    AlertHistory::instance().setLimit();
    NRV::Paths::makeDirectories(NRV::Paths::map("/var/config/tocsind"));

    QueueServer server;
    const std::unique_ptr<Monitor> monitor = makeMonitorDeviceBoot(server);
    if (!monitor || !monitor->init()) {
        state.SkipWithError("no boot monitor in this build");
        return;
    }
    if (!server.open()) {
        state.SkipWithError("cannot open the queue");
        return;
    }
    const mqd_t writer = NRV::SecurityEventQueue::open(O_WRONLY);
    const NRV::SecurityEvent boot = NRV::SecurityEvent::make(1, 0);
    for (auto _ : state) {
        if (mq_send(writer, reinterpret_cast<const char*>(&boot), sizeof boot, 0) != 0 || !server.receiveOne()) {
            state.SkipWithError("queue transfer failed");
            break;
        }
    }
    mq_close(writer);
    state.counters["history_lines"] = double(AlertHistory::instance().linesWritten());
}
BENCHMARK(BM_RecordToHistoryLine)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // A queue of this run's own, never the board's.
    const std::string queue = "/tocsind-bench-" + std::to_string(getpid());
    setenv(NRV::SecurityEventQueue::NAME_VARIABLE, queue.c_str(), 1);
    return runBenchmarksInPrivateRoot(argc, argv, [] { benchmark::RunSpecifiedBenchmarks(); });
}
