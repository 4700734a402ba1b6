// "save_apply" up to the call of the apply script, on a board-sized
// configuration with one changed field: reading the saved file, the diff
// against the live database and every manifest controller's apply-rule walk,
// as the command controller runs them. The save itself is left out (see
// ConfigurationChangeBench). Runs in a private temporary root of its own.
#include "BenchmarkMain.h"
#include "BoardConfiguration.h"

#include <iostream>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/command/CommandControllers.h"
#include "core/ApplyRules.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonFile.h"

namespace {

std::vector<std::string> manifestControllers() {
    std::vector<std::string> names;
    const Json::Value manifest = BoardConfiguration::shippedFile("manifest.json");
    for (const Json::Value& name : manifest["controllers"])
        names.push_back(name.asString());
    return names;
}

struct Fixture {
    std::vector<std::string> controllers = manifestControllers();

    Fixture() {
        NRV::API::writeJsonFile(NRV::GWX::ApplyRules::RULES_FILE, BoardConfiguration::shippedFile("apply_rules.json"));
        NRV::API::writeJsonFile(NRV::GWX::Database::getCurrentPath(), BoardConfiguration::boardConfiguration());
        NRV::GWX::Database& database = NRV::GWX::Database::instance();
        database.reload();
        // The one-field change that is being applied.
        database.getRoot()["lan"]["mtu"] = 1400;
    }
};

Fixture* fixture = nullptr;

// As the server runs it: the command controller lives as long as the
// server, so the apply rules are read at the first "save_apply" only.
void BM_SaveApplyUpToTheApplyCall(benchmark::State& state) {
    NRV::GWX::CommandController controller;
    for (auto _ : state) benchmark::DoNotOptimize(controller.pendingServices(fixture->controllers));
    state.counters["controllers"] = static_cast<double>(fixture->controllers.size());
}
BENCHMARK(BM_SaveApplyUpToTheApplyCall)->Unit(benchmark::kMillisecond);

// The first "save_apply" of a controller, which reads the apply rules too.
void BM_FirstSaveApplyUpToTheApplyCall(benchmark::State& state) {
    for (auto _ : state) {
        NRV::GWX::CommandController controller;
        benchmark::DoNotOptimize(controller.pendingServices(fixture->controllers));
    }
}
BENCHMARK(BM_FirstSaveApplyUpToTheApplyCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/config"));
        NRV::Paths::makeDirectories(NRV::Paths::map("/etc/api"));
        Fixture board;
        fixture = &board;
        std::string saved;
        NRV::System::readFile(NRV::Paths::map(NRV::GWX::Database::getCurrentPath()), saved);
        NRV::GWX::CommandController controller;
        std::cerr << "configuration: " << saved.size() << " bytes saved, " << board.controllers.size()
                  << " controllers; the change restarts:";
        for (const std::string& service : controller.pendingServices(board.controllers)) std::cerr << " " << service;
        std::cerr << "\n";
        benchmark::RunSpecifiedBenchmarks();
        fixture = nullptr;
    });
}
