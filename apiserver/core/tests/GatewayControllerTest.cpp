/*
 * Tests the gateway controller through a Probe subclass that records every change notification,
 * counts apply steps and can claim the device lacks the feature. Each test first writes a stored
 * layer and a default layer as board files and reloads them into the shared configuration database
 * singleton, so every test starts from the same collections. The probe's factory returns a
 * check-free "sample" model and passes other names to the gateway factory, so "routes" requests
 * use the real route model. Tests call get, edit, add and remove with "default" and "apply"
 * request flags, then compare the response, the stored database and the recorded notifier lines.
 */
#include "core/GatewayController.h"

#include <gtest/gtest.h>

#include <vector>

#include "JsonFixture.h"
#include "TestRoot.h"
#include "core/ChangeNotifier.h"
#include "core/DbChanges.h"
#include "core/ConfigurationDatabase.h"
#include "core/GatewayModel.h"
#include "core/GatewayModelFactory.h"

namespace {
namespace GatewayControllerCases {

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::ConfigChange;
using NRV::GWX::Database;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

// Both sample members differ from the default layer, so an answer shows which layer it came from;
// routes holds one element whose GUID "name" is "a".
const char* const STORED = R"({
    "samples": {"ip": "10.0.0.1", "mtu": 9000},
    "routes": [{"name": "a", "ip": "", "mask": 24, "gateway": "10.0.0.1"}]
})";
// The default layer has no routes, and its sample values are the ones a reset to defaults must
// leave stored.
const char* const DEFAULTS = R"({
    "samples": {"ip": "192.168.2.1", "mtu": 1500},
    "routes": []
})";

// What the controller told the change notifier, one line per call.
class RecordingNotifier : public NRV::GWX::ChangeNotifier {
public:
    // Each override appends one line built from compacted JSON, so a test can compare the whole
    // sequence of notifications as plain strings.
    void notifyAdded(const std::string& controller, const ConfigChange& change) override {
        calls.push_back("added " + controller + " " + change.path + " " + compactJson(change.data));
    }
    // A removal line carries the change data followed by the old and new values; RemoveRoutes
    // expects null data, the removed element as old value and null as new value.
    void notifyRemoved(const std::string& controller, const ConfigChange& change, const Json::Value& oldValue,
                       const Json::Value& newValue) override {
        calls.push_back("removed " + controller + " " + change.path + " " + compactJson(change.data) + " " +
                        compactJson(oldValue) + " " + compactJson(newValue));
    }
    void notifyEdited(const std::string& controller, const ConfigChange& change, const Json::Value& oldValue,
                      const Json::Value& newValue) override {
        calls.push_back("edited " + controller + " " + change.path + " " + compactJson(oldValue) + " " +
                        compactJson(newValue));
    }
    std::vector<std::string> calls;
};

// An object-collection model without checks ("sample", collection
// "samples"); the factory's other models as they are.
class Sample : public NRV::GWX::Model {
public:
    // resolveDefaults makes the model start from the stored "samples" object, as StartingData in
    // GatewayModelTest shows.
    Sample() : Model(Builder("sample", "samples").resolveDefaults()) {}
    // The check never refuses, so any failed edit of this model comes from the base model or the
    // controller.
    bool doValidate() override { return true; }
};

class SampleFactory : public NRV::API::ModelFactory {
public:
    // Only "sample" is answered here; "route" and every other name come from the gateway factory.
    NRV::API::Model* create(const std::string& name) override {
        if (name == "sample") return new Sample();
        return NRV::GWX::ModelFactory::instance().create(name);
    }
};

// A gateway controller with its hardware support and its apply step under
// the test's control.
class Probe : public NRV::GWX::Controller {
public:
    // The first argument names the controller and the collection that requests address; an empty
    // model name builds a controller with no model, as ControllerWithoutAModel uses.
    Probe(const std::string& name, const std::string& modelName) : Controller(Builder(name, modelName).build()) {}

    // Set to false to make isSupported refuse every request.
    bool supported = true;
    // Counts doApplyNow calls, so a test can tell which requests reached the apply step.
    int applied = 0;
    RecordingNotifier notifier;

    using Controller::getServicesToRestart;

protected:
    bool isSupported(const std::string&, const Json::Value&) override { return supported; }
    // Always reports success, so the apply step itself never turns a request into a failure here.
    bool doApplyNow() override {
        ++applied;
        return true;
    }
    NRV::GWX::ChangeNotifier& getChangeNotifier() override { return notifier; }
    NRV::API::ModelFactory& getModelFactory() override { return factory; }

private:
    SampleFactory factory;
};

class GatewayControllerTest : public ::testing::Test {
protected:
    // The database is a process-wide singleton, so both layers are rewritten and reloaded before
    // each test to discard what earlier tests stored; ASSERT_TRUE stops the test if the reload
    // fails.
    void SetUp() override {
        NRV::Testing::writeBoardFile("/var/config/db.json", STORED);
        NRV::Testing::writeBoardFile("/etc/db_default.json", DEFAULTS);
        ASSERT_TRUE(database.reload());
    }
    static Json::Value request(const char* json) { return parseJson(json); }
    // A missing path yields a null value.
    Json::Value stored(const std::string& path) { return database.get(path, Json::Value()); }

    Database& database = Database::instance();
    const UserRole& admin = UserRole::admin();
    // A controller over the "samples" collection using the "sample" model.
    Probe settings{"samples", "sample"};
};

// Only a boolean true or the exact text "true" selects the default layer; "True", 1 and an absent
// flag all return the stored collection.
TEST_F(GatewayControllerTest, DefaultFlagAnswersTheDefaultLayerOnlyWhenTrue) {
    struct Case {
        const char* request;
        bool defaults;
    } cases[] = {
        {R"({"default": true})", true},     {R"({"default": "true"})", true}, {R"({"default": false})", false},
        {R"({"default": "True"})", false},  {R"({"default": 1})", false},     {"{}", false},
    };
    for (const Case& c : cases) {
        const Response& answer = settings.get(admin, "samples", request(c.request));
        ASSERT_TRUE(answer.isSuccess()) << c.request;
        EXPECT_EQ(parseJson(c.defaults ? DEFAULTS : STORED)["samples"], answer.getResult()) << c.request;
    }
}

// With "default" true the given body is ignored and the defaults are stored; the apply step does
// not run even though "apply" is "now", and exactly one edited notification goes from the stored
// to the default values.
TEST_F(GatewayControllerTest, PutWithDefaultRestoresTheDefaultsWithoutApplying) {
    const Response& answer =
        settings.edit(admin, "samples", parseJson(R"({"mtu": 1})"), request(R"({"default": true, "apply": "now"})"));
    ASSERT_TRUE(answer.isSuccess()) << compactJson(answer);
    EXPECT_EQ(parseJson(DEFAULTS)["samples"], stored("samples"));
    EXPECT_EQ(0, settings.applied);
    ASSERT_EQ(1u, settings.notifier.calls.size());
    EXPECT_EQ(R"(edited samples samples {"ip":"10.0.0.1","mtu":9000} {"ip":"192.168.2.1","mtu":1500})", settings.notifier.calls[0]);
}

// A get never applies, and an edit applies only when it succeeds and asks for "now": after three
// edits the count is one, because "big" is refused and "later" defers.
TEST_F(GatewayControllerTest, ApplyNowRunsOnlyAfterASuccessfulChange) {
    const Json::Value applyNow = request(R"({"apply": "now"})");
    settings.get(admin, "samples", applyNow);
    EXPECT_EQ(0, settings.applied);
    EXPECT_TRUE(settings.edit(admin, "samples", parseJson(R"({"mtu": 1400})"), applyNow).isSuccess());
    EXPECT_EQ(1, settings.applied);
    EXPECT_FALSE(settings.edit(admin, "samples", parseJson(R"({"mtu": "big"})"), applyNow).isSuccess());
    EXPECT_EQ(1, settings.applied);
    EXPECT_TRUE(settings.edit(admin, "samples", parseJson(R"({"mtu": 1300})"), request(R"({"apply": "later"})")).isSuccess());
    EXPECT_EQ(1, settings.applied);

    // Add and the first remove each apply once; removing the already-removed "b" fails, so the
    // count stays at two and no third notification is recorded.
    Probe routes("routes", "route");
    EXPECT_TRUE(routes.add(admin, "routes", parseJson(R"({"name": "b", "ip": "", "mask": 24, "gateway": "10.0.0.2"})"), applyNow).isSuccess());
    EXPECT_TRUE(routes.remove(admin, "routes/b", applyNow).isSuccess());
    EXPECT_FALSE(routes.remove(admin, "routes/b", applyNow).isSuccess());
    EXPECT_EQ(2, routes.applied);
    EXPECT_EQ((std::vector<std::string>{R"(added routes routes {"gateway":"10.0.0.2","ip":"","mask":24,"name":"b"})",
                                        R"(removed routes routes/b null {"gateway":"10.0.0.2","ip":"","mask":24,"name":"b"} null)"}),
              routes.notifier.calls);
}

// Every operation, including a read of the default layer, is refused with 401 and the same text;
// the database root and the notifier stay untouched.
TEST_F(GatewayControllerTest, UnsupportedFeatureIsRefusedBeforeAnyStep) {
    settings.supported = false;
    Probe routes("routes", "route");
    routes.supported = false;
    const Json::Value before = database.getRoot();
    const Response answers[] = {
        settings.get(admin, "samples", request("{}")),
        settings.get(admin, "samples", request(R"({"default": true})")),
        settings.edit(admin, "samples", parseJson(R"({"mtu": 1})"), request(R"({"default": true})")),
        settings.edit(admin, "samples", parseJson(R"({"mtu": 1})"), request("{}")),
        routes.add(admin, "routes", parseJson(R"({"name": "b"})"), request("{}")),
        routes.remove(admin, "routes/a", request("{}")),
    };
    for (const Response& answer : answers) {
        EXPECT_EQ(401, answer.getCode());
        EXPECT_EQ("device does not support this feature", answer.getErrorText());
    }
    EXPECT_EQ(before, database.getRoot());
    EXPECT_TRUE(settings.notifier.calls.empty());
}

// Without a model a default read succeeds with no result, a default edit succeeds, and no service
// needs a restart even though the differences name a changed samples member.
TEST_F(GatewayControllerTest, ControllerWithoutAModel) {
    Probe bare("bare", "");
    const Response& defaults = bare.get(admin, "bare", request(R"({"default": "true"})"));
    EXPECT_TRUE(defaults.isSuccess());
    EXPECT_FALSE(defaults.hasResult());
    EXPECT_TRUE(bare.edit(admin, "bare", Json::Value(), request(R"({"default": true})")).isSuccess());
    EXPECT_TRUE(bare.getServicesToRestart(Json::Value(), parseJson(R"({"samples": {"mtu": {"_old_": 1, "_new_": 2}}})"),
                                          Json::Value())
                    .empty());
}

// Reset reads the default file at call time, so the empty file takes effect without a reload; the
// reset fails with 500, names the model in its error text and leaves the stored samples unchanged.
TEST_F(GatewayControllerTest, FailedResetNamesTheModel) {
    NRV::Testing::writeBoardFile("/etc/db_default.json", "{}");
    const Response& answer = settings.edit(admin, "samples", Json::Value(), request(R"({"default": true})"));
    EXPECT_EQ(500, answer.getCode());
    EXPECT_EQ("Failed to reset sampleto defaults", answer.getErrorText());
    EXPECT_EQ(parseJson(STORED)["samples"], stored("samples"));
}

TEST_F(GatewayControllerTest, ServicesToRestartWalkTheModelsCollection) {
    // A copy of the root taken before the edit, so diff can compare the old and new documents.
    Json::Value saved = database.getRoot();
    settings.edit(admin, "samples", parseJson(R"({"mtu": 1400})"), request("{}"));
    const Json::Value differences = NRV::GWX::DbChanges::diff(saved, database.getRoot());
    // The rule tree ties a change of samples/mtu to the "network" service; routes has an empty
    // rule tree.
    const Json::Value rules = parseJson(R"({"samples": {"mtu": {"_services_": ["network"]}}, "routes": {}})");
    const NRV::GWX::ApplyRules::ServiceList network{"network"}, system{"_system"};
    EXPECT_EQ(network, settings.servicesToRestart(database.getRoot(), differences, rules));
    // The routes did not change.
    EXPECT_TRUE(Probe("routes", "route").servicesToRestart(database.getRoot(), differences, rules).empty());
    // A collection without a rule tree asks for the whole device.
    EXPECT_EQ(system, settings.servicesToRestart(Json::Value(), differences, Json::Value()));
}

// Duplicate GUIDs and a full collection both return 405, and a GUID too long for the path is
// refused.
TEST_F(GatewayControllerTest, ArrayCollectionLimitAndGuidRules) {
    const Json::ArrayIndex limit = NRV::API::Database::MAX_COLLECTION_SIZE;
    Probe routes("routes", "route");
    // The routes are grown in memory through the root reference; nothing is saved to disk.
    Json::Value& collection = database.getRoot()["routes"];
    // The loop stops once the size reaches limit minus one; starting from the one stored route
    // with a limit of 5, it appends r1, r2 and r3, leaving 4.
    for (Json::ArrayIndex i = collection.size(); i + 1 < limit; ++i)
        collection.append(parseJson(R"({"name": "r)" + std::to_string(i) + R"(", "ip": "", "mask": 24, "gateway": "10.0.0.1"})"));

    // The duplicate is refused while there is still room for one more element, so this refusal
    // comes from the GUID check and not from the size limit.
    const Response& duplicate = routes.add(admin, "routes", parseJson(R"({"name": "a", "ip": "", "mask": 24, "gateway": "10.0.0.9"})"), request("{}"));
    EXPECT_EQ(405, duplicate.getCode());
    EXPECT_EQ("Can not add model [route] because it already exists with GUID [name] == [a]", duplicate.getErrorText());

    // This add fills the collection to the limit, so the following add must fail for lack of
    // capacity.
    EXPECT_TRUE(routes.add(admin, "routes", parseJson(R"({"name": "last", "ip": "", "mask": 24, "gateway": "10.0.0.1"})"), request("{}")).isSuccess());
    const Response& full = routes.add(admin, "routes", parseJson(R"({"name": "over", "ip": "", "mask": 24, "gateway": "10.0.0.1"})"), request("{}"));
    EXPECT_EQ(405, full.getCode());
    EXPECT_EQ("Can not add model [route] to collection [routes] because collection is at maximum capacity",
              full.getErrorText());
    EXPECT_EQ(limit, stored("routes").size());

    // An element whose GUID is too long cannot be removed by its path.
    const Response& longGuid = routes.remove(admin, "routes/" + std::string(251, 'x'), request("{}"));
    EXPECT_FALSE(longGuid.isSuccess());
    EXPECT_EQ(limit, stored("routes").size());
}

}  // namespace GatewayControllerCases
}  // namespace
