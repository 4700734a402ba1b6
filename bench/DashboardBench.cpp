// The dashboard and service statistics in process, on a root laid out by
// scripts/lay-out-root with the default configuration: a rebuild of the
// dashboard document, a cached answer as a user of the role "user" gets it
// (the GET entry with the permission check and the narrowing per role), and
// a GET of stats/service (fourteen settings reads, the process checks and
// the continuous-ping init script).
#include <benchmark/benchmark.h>

#include <iostream>
#include <string>

#include "BoardRootBenchmarkMain.h"
#include "TestRoot.h"
#include "controllers/monitoring/DashboardCache.h"
#include "controllers/monitoring/StatisticsController.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonFile.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "session/PermissionManager.h"
#include "session/UserRole.h"

namespace {

Json::Value requestOf(const std::string& user, const std::string& role) {
    Json::Value request(Json::objectValue);
    request["session"]["user"] = user;
    request["session"]["permission"] = role;
    return request;
}

void BM_DashboardRebuild(benchmark::State& state) {
    const Json::Value request = requestOf("admin", "admin");
    for (auto _ : state) {
        NRV::GWX::DashboardCache::instance().rebuild(request);
        benchmark::DoNotOptimize(NRV::GWX::DashboardCache::instance().getData());
    }
}
BENCHMARK(BM_DashboardRebuild)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CachedDashboardAnswer(benchmark::State& state) {
    NRV::GWX::StatisticsController controller;
    controller.setPermissionManager(&NRV::API::PermissionManager::instance());
    const Json::Value request = requestOf("ulla", "user");
    const NRV::API::UserRole role("user");
    // A fresh document: the measurement (well under the 5 s period) then
    // runs on the cache alone.
    NRV::GWX::DashboardCache::instance().rebuild(request);
    const NRV::API::Response& first = controller.get(role, "stats/dashboard", request);
    if (!first.isSuccess() || !first.getResult().isMember("stats_memory")) {
        state.SkipWithError("unexpected answer");
        return;
    }
    for (auto _ : state) {
        const NRV::API::Response& response = controller.get(role, "stats/dashboard", request);
        benchmark::DoNotOptimize(response.getResult());
    }
}
BENCHMARK(BM_CachedDashboardAnswer)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ServiceStatus(benchmark::State& state) {
    NRV::GWX::StatisticsController controller;
    const Json::Value request = requestOf("admin", "admin");
    const NRV::API::Response& first = controller.get(NRV::API::UserRole::admin(), "stats/service", request);
    if (!first.isSuccess() || first.getResult().size() != 14) {
        state.SkipWithError("unexpected answer");
        return;
    }
    for (auto _ : state) {
        const NRV::API::Response& response = controller.get(NRV::API::UserRole::admin(), "stats/service", request);
        benchmark::DoNotOptimize(response.getResult());
    }
}
BENCHMARK(BM_ServiceStatus)->Unit(benchmark::kMillisecond);

void BM_OneService(benchmark::State& state, const char* name) {
    NRV::GWX::StatisticsController controller;
    const Json::Value request = requestOf("admin", "admin");
    const std::string path = std::string("stats/service/") + name;
    for (auto _ : state) benchmark::DoNotOptimize(controller.get(NRV::API::UserRole::admin(), path, request).getResult());
}
BENCHMARK_CAPTURE(BM_OneService, sms, "sms")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneService, continuousPing, "continuousPing")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneService, reverseSsh, "reverseSsh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneService, sntp, "sntp")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInLaidOutRoot(argc, argv, [] {
        // The default configuration as the current one, and the shipped roles.
        Json::Value defaults;
        NRV::API::readJsonFile("/etc/db_default.json", defaults, "");
        NRV::API::writeJsonFile(NRV::GWX::Database::getCurrentPath(), defaults);
        NRV::GWX::Database::instance().reload();
        std::string error;
        for (const char* role : {"admin", "user", "guest"}) {
            if (!NRV::API::PermissionManager::instance().loadRoleFile(
                    std::string("/etc/api/permissions-") + role + ".json", true, error)) {
                std::cerr << "cannot load the role " << role << ": " << error << "\n";
                return false;
            }
        }
        benchmark::RunSpecifiedBenchmarks();
        return true;
    });
}
