// One saved configuration change on a board-sized configuration: the diff of
// the saved file against the live database, the apply-rule walk of every
// manifest controller, and the safe save (temporary file, flush, rename).
// The configuration holds every collection the models keep, filled to a
// typical board's size, unless NRV_CONFIG_FILE names a configuration file to
// use instead. Runs in a private temporary root of its own.
#include "BenchmarkMain.h"
#include "BoardConfiguration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>

#include "core/ApplyRules.h"
#include "core/ControllerFactory.h"
#include "core/ControllersManifest.h"
#include "core/DbChanges.h"
#include "core/GatewayController.h"
#include "core/GatewayModelFactory.h"
#include "core/JsonFile.h"
#include "core/Model.h"
#include "core/ConfigurationDatabase.h"

namespace {

using BoardConfiguration::boardConfiguration;
using BoardConfiguration::shippedFile;

struct Fixture {
    NRV::GWX::Database& database = NRV::GWX::Database::instance();
    Json::Value rules = shippedFile("apply_rules.json");
    std::vector<std::string> entryPoints;

    Fixture() {
        const Json::Value manifest = shippedFile("manifest.json");
        for (const Json::Value& name : manifest["controllers"]) entryPoints.push_back(name.asString());
        NRV::API::writeJsonFile(NRV::GWX::Database::getCurrentPath(), boardConfiguration());
        database.reload();
        // The one-field change that is being saved.
        database.getRoot()["lan"]["mtu"] = 1400;
    }

    Json::Value savedConfiguration() const {
        Json::Value saved;
        NRV::API::readJsonFile(NRV::GWX::Database::getCurrentPath(), saved, "");
        return saved;
    }

    NRV::GWX::ApplyRules::ServiceList servicesToRestart(const Json::Value& differences) const {
        NRV::GWX::ApplyRules::ServiceList services;
        const Json::Value& current = database.getRoot();
        for (const std::string& entryPoint : entryPoints) {
            NRV::AutoPtr<NRV::API::Controller> controller(
                NRV::GWX::ControllerFactory::instance().create(entryPoint, Json::Value()));
            auto* gateway = dynamic_cast<NRV::GWX::Controller*>(controller.get());
            if (gateway == nullptr) continue;
            const NRV::GWX::ApplyRules::ServiceList asked = gateway->servicesToRestart(current, differences, rules);
            services.insert(asked.begin(), asked.end());
        }
        return services;
    }
};

Fixture* fixture = nullptr;

void BM_Diff(benchmark::State& state) {
    const Json::Value saved = fixture->savedConfiguration();
    for (auto _ : state) benchmark::DoNotOptimize(NRV::GWX::DbChanges::diff(saved, fixture->database.getRoot()));
    state.counters["bytes"] = static_cast<double>(saved.toStyledString().size());
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMicrosecond);

void BM_ApplyRuleWalk(benchmark::State& state) {
    const Json::Value differences =
        NRV::GWX::DbChanges::diff(fixture->savedConfiguration(), fixture->database.getRoot());
    for (auto _ : state) benchmark::DoNotOptimize(fixture->servicesToRestart(differences));
    state.counters["controllers"] = static_cast<double>(fixture->entryPoints.size());
}
BENCHMARK(BM_ApplyRuleWalk)->Unit(benchmark::kMicrosecond);

void BM_SafeSave(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fixture->database.save());
}
BENCHMARK(BM_SafeSave)->Unit(benchmark::kMicrosecond);

// The saved configuration as the save-and-apply command reads it back.
void BM_ReadSavedFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fixture->savedConfiguration());
}
BENCHMARK(BM_ReadSavedFile)->Unit(benchmark::kMicrosecond);

// The change from the saved configuration in hand to the file on disk:
// diff, every controller's services, safe save.
void BM_SavedOneFieldChange(benchmark::State& state) {
    Json::Value saved = fixture->savedConfiguration();
    Json::Value& mtu = fixture->database.getRoot()["lan"]["mtu"];
    for (auto _ : state) {
        const Json::Value differences = NRV::GWX::DbChanges::diff(saved, fixture->database.getRoot());
        benchmark::DoNotOptimize(fixture->servicesToRestart(differences));
        fixture->database.save();
        state.PauseTiming();
        // The next round saves a change of the same field again.
        saved = fixture->database.getRoot();
        mtu = mtu.asInt() == 1400 ? 1300 : 1400;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SavedOneFieldChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/config"));
        Fixture board;
        fixture = &board;
        std::cerr << "configuration: " << board.database.toStyledString().size() << " bytes, "
                  << board.database.getRoot().size() << " collections; the change restarts:";
        const Json::Value differences =
            NRV::GWX::DbChanges::diff(board.savedConfiguration(), board.database.getRoot());
        for (const std::string& service : board.servicesToRestart(differences)) std::cerr << " " << service;
        std::cerr << "\n";
        benchmark::RunSpecifiedBenchmarks();
        fixture = nullptr;
    });
}
