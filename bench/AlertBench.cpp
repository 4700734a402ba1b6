// The alert daemon's two hot paths: one tick of the CPU overuse monitor with
// the host's procps top (the listing command, its parse and the averages),
// and one security event record taken from the daemon's queue through the
// subscribed monitor and the dispatcher to a line of the alert history.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "AlertServer.h"
#include "BenchmarkMain.h"
#include "MonitorCPUResources.h"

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

// The daemon's own CPU and that of the listing's processes (shell, top,
// head, tail), per tick; at one tick per second, ms per tick / 10 is the
// share of one core in percent.
void BM_CpuMonitorTick(benchmark::State& state) {
    QuietServer server;
    MonitorCPUResources monitor(server);
    time_t wall = 1000000;
    const double before = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        server.setWallTimeForTest(++wall);
        server.removeTimer(&monitor, 0);
        monitor.onAlarm(0);
    }
    const double used = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN) - before;
    const double msPerTick = used * 1000 / double(state.iterations());
    state.counters["cpu_ms_per_tick"] = msPerTick;
    state.counters["core_percent_at_1Hz"] = msPerTick / 10;
    state.counters["processes_parsed"] = double(monitor.processes().size());
}
BENCHMARK(BM_CpuMonitorTick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] { benchmark::RunSpecifiedBenchmarks(); });
}
