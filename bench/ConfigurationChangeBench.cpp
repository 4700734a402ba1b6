// One saved configuration change on a board-sized configuration: the diff of
// the saved file against the live database, the apply-rule walk of every
// manifest controller, and the safe save (temporary file, flush, rename).
// The configuration holds every collection the models keep, filled to a
// typical board's size, unless NRV_CONFIG_FILE names a configuration file to
// use instead. Runs in a private temporary root of its own.
#include "BenchmarkMain.h"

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

const char* const MODEL_NAMES[] = {
    "PasswordComplexityRules", "alert", "app", "appStore", "autoDialout", "autoReboot", "backOffTimers", "battery",
    "bluetooth", "bluetoothLowEnergy", "brand", "btDevice", "callhome", "cellTimeSync", "customApp",
    "customAppsConfig", "customRole", "ddns", "dhcp", "dns", "docker", "eventlog", "filter", "firewall", "gps",
    "greTunnel", "ipPipe", "ipsecTunnel", "lan", "lldp", "loraNetwork", "mqttBroker", "nat", "ni", "nodeRed",
    "notificationEventGroup", "ovpnTunnel", "policy", "ppp", "radius", "remoteAccess", "remoteManagement",
    "resetButton", "route", "saveAndRestore", "scada", "secureProtocol", "selfDiagnostic", "serial",
    "serialModemPassthrough", "sms", "smtp", "snmp", "sntp", "syslog", "system", "trustedIp", "user", "waninfo",
    "wanmngr", "wifi"};

const unsigned OBJECT_MEMBERS = 24;
const unsigned ARRAY_ELEMENTS = 20;

Json::Value settingsObject(const std::string& prefix, unsigned members) {
    Json::Value object(Json::objectValue);
    for (unsigned i = 0; i < members; ++i) {
        const std::string key = prefix + std::to_string(i);
        switch (i % 4) {
        case 0: object[key] = "value-" + key; break;
        case 1: object[key] = i * 37; break;
        case 2: object[key] = i % 3 == 0; break;
        default: object[key] = "192.168." + std::to_string(i) + ".1"; break;
        }
    }
    return object;
}

// A collection as a board keeps it: an object of settings with a nested
// object and a short list, or an array of elements with their own settings.
Json::Value boardCollection(bool isArray, const std::string& guidKey) {
    if (isArray) {
        Json::Value elements(Json::arrayValue);
        for (unsigned i = 0; i < ARRAY_ELEMENTS; ++i) {
            Json::Value element = settingsObject("field", 12);
            element[guidKey] = "element" + std::to_string(i);
            element["__v"] = 1;
            elements.append(element);
        }
        return elements;
    }
    Json::Value object = settingsObject("setting", OBJECT_MEMBERS);
    object["advanced"] = settingsObject("option", 8);
    for (unsigned i = 0; i < 4; ++i) object["entries"].append(settingsObject("entry", 4));
    object["mtu"] = 1500;
    object["__v"] = 1;
    return object;
}

Json::Value boardConfiguration() {
    const char* file = std::getenv("NRV_CONFIG_FILE");
    Json::Value document;
    if (file != nullptr) {
        if (!NRV::API::readJsonFile(file, document, "")) std::cerr << "cannot read " << file << "\n";
        return document;
    }
    document = Json::Value(Json::objectValue);
    for (const char* name : MODEL_NAMES) {
        NRV::AutoPtr<NRV::API::Model> model(NRV::GWX::ModelFactory::instance().create(name));
        document[model->getCollection()] = boardCollection(model->isArrayCollection(), model->getGuidKey());
    }
    document["databaseInfo"]["default"]["version"] = "1.0.0";
    return document;
}

// A board file shipped in apiserver/etc.
Json::Value shippedFile(const std::string& name) {
    std::ifstream file(std::string(NRV_SOURCE_DIR) + "/apiserver/etc/" + name);
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    if (!Json::parseFromStream(builder, file, &value, &errors)) std::cerr << "cannot read " << name << ": " << errors;
    return value;
}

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
