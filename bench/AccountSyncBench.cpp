// The account writer over a board's worth of users: 250 stored users, 5 of
// them administrators, written into the account, shadow, group and SSH
// access files with their home directories. Runs in a private root laid out
// by scripts/lay-out-root.
//   BM_SyncUnchanged: every account is already there (a user's record changed)
//   BM_SyncOnePasswordChanged: one user's password hash changed
//   BM_SyncOneAdded:  one user more than the files hold
//   BM_SyncFromEmpty: the files hold only the board's own accounts
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <json/json.h>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "BoardRootBenchmarkMain.h"
#include "TestRoot.h"
#include "controllers/system/User.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonFile.h"

namespace {

const unsigned USERS = 250;
const unsigned ADMINISTRATORS = 5;

const char* const ACCOUNT_FILES[] = {"/var/config/passwd", "/var/config/shadow", "/var/config/group",
                                     "/var/config/gshadow"};

Json::Value storedUser(unsigned index) {
    Json::Value user(Json::objectValue);
    const std::string name = "user" + std::to_string(index);
    user["name"] = name;
    user["permission"] = index < ADMINISTRATORS ? "admin" : "user";
    user["password"] = "$1$s" + std::to_string(index % 10) + "lt$0123456789abcdefghijkl";
    user["firstName"] = "First" + std::to_string(index);
    user["lastName"] = "Last";
    user["email"] = name + "@example.com";
    user["__v"] = 2;
    return user;
}

Json::Value configuration(unsigned users) {
    Json::Value document(Json::objectValue);
    document["users"] = Json::Value(Json::arrayValue);
    for (unsigned i = 0; i < users; ++i) document["users"].append(storedUser(i));
    document["passwordComplexityRules"]["minPasswordAge"] = 1;
    document["passwordComplexityRules"]["maxPasswordAge"] = 90;
    return document;
}

void store(const Json::Value& document) {
    NRV::API::writeJsonFile(NRV::GWX::Database::getCurrentPath(), document);
    NRV::GWX::Database::instance().reload();
}

// The account files as the board ships them, no user accounts, no homes.
void resetAccounts() {
    for (const char* file : ACCOUNT_FILES) {
        const std::string name = std::string(file).substr(std::string(file).rfind('/') + 1);
        std::string content;
        NRV::System::readFile(NRV::Paths::map("/etc/" + name + ".default"), content);
        NRV::System::writeFileAtomic(NRV::Paths::map(file), content, 0600);
    }
    NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/home")) + " " +
                          NRV::System::shellQuote(NRV::Paths::map("/var/config/user.list")));
}

void sync(benchmark::State& state) {
    if (!NRV::GWX::User::syncSystemAccounts()) state.SkipWithError("the account writer failed");
}

void BM_SyncUnchanged(benchmark::State& state) {
    store(configuration(USERS));
    sync(state);
    for (auto _ : state) sync(state);
    state.counters["users"] = USERS;
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMillisecond);

void BM_SyncOnePasswordChanged(benchmark::State& state) {
    Json::Value document = configuration(USERS);
    unsigned round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        document["users"][7]["password"] = "$1$round$" + std::to_string(++round % 2) + "123456789abcdefghijkl";
        store(document);
        state.ResumeTiming();
        sync(state);
    }
    state.counters["users"] = USERS;
}
BENCHMARK(BM_SyncOnePasswordChanged)->Unit(benchmark::kMillisecond);

void BM_SyncOneAdded(benchmark::State& state) {
    const Json::Value before = configuration(USERS - 1);
    const Json::Value after = configuration(USERS);
    for (auto _ : state) {
        state.PauseTiming();
        store(before);
        sync(state);
        store(after);
        state.ResumeTiming();
        sync(state);
    }
    state.counters["users"] = USERS;
}
BENCHMARK(BM_SyncOneAdded)->Unit(benchmark::kMillisecond);

void BM_SyncFromEmpty(benchmark::State& state) {
    store(configuration(USERS));
    for (auto _ : state) {
        state.PauseTiming();
        resetAccounts();
        state.ResumeTiming();
        sync(state);
    }
    state.counters["users"] = USERS;
}
BENCHMARK(BM_SyncFromEmpty)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInLaidOutRoot(argc, argv, [] {
        benchmark::RunSpecifiedBenchmarks();
        return true;
    });
}
