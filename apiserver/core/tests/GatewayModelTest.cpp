/*
 * Tests the gateway model base class: where a model's starting data comes from, what its builder
 * records, and how destroy, save and reset to defaults act on the shared configuration database.
 * SetUp writes a stored layer and a default layer and reloads the singleton before each test. The
 * create helper returns the test's own check-free "sample" model or the factory's model of that
 * name. Plain takes every setting as constructor arguments. Probe is an array collection keyed by
 * "name" whose check refuses "bad", and it shows that one failing default element stops a reset.
 */
#include "core/GatewayModel.h"

#include <gtest/gtest.h>

#include <nrv/AutoPtr.h>

#include "JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/system/User.h"
#include "core/GatewayModelFactory.h"
#include "core/ConfigurationDatabase.h"

namespace {
namespace GatewayModelCases {

using NRV::AutoPtr;
using NRV::GWX::Database;
using NRV::GWX::Model;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

// The "extra" member is absent from the defaults, so a reset can be seen to keep it; the three
// routes give destroy an element to remove from the middle.
const char* const STORED = R"({
    "samples": {"ip": "10.0.0.1", "mtu": 9000, "extra": "kept"},
    "routes": [{"name": "a", "ip": "", "mask": 24, "gateway": "10.0.0.1"}, {"name": "b", "ip": "", "mask": 24, "gateway": "10.0.0.2"}, {"name": "c", "ip": "", "mask": 24, "gateway": "10.0.0.3"}]
})";
// The "probes" defaults contain "bad", which Probe's check refuses.
const char* const DEFAULTS = R"({
    "samples": {"ip": "192.168.2.1", "mtu": 1500},
    "routes": [{"name": "default", "ip": "", "mask": 24, "gateway": "10.0.0.0"}, {"name": "docker", "ip": "", "mask": 24, "gateway": "10.0.0.1"}],
    "probes": [{"name": "ok"}, {"name": "bad"}]
})";

// A gateway model without checks, from explicit settings.
class Plain : public Model {
public:
    using Model::Model;
    bool doValidate() override { return true; }
};

// A gateway model whose check refuses the name "bad".
class Probe : public Model {
public:
    // An array collection keyed by "name"; for an array collection resolveDefaults gives null
    // starting data, as BuilderSettings shows.
    Probe() : Model(Builder("probe", "probes").setArrayCollection("name").resolveDefaults()) {}
    bool doValidate() override {
        // fail records the message that getError later returns, as ResetToDefaults expects with
        // "[name] is bad".
        if (!validateString("name", MAX_STRING_LENGTH)) return false;
        if ((*this)["name"].asString() != "bad") return true;
        return fail("[name] is bad");
    }
};

// An object-collection model without checks, as the factory would make it.
class Sample : public Model {
public:
    Sample() : Model(Builder("sample", "samples").resolveDefaults()) {}
    bool doValidate() override { return true; }
};

class GatewayModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        NRV::Testing::writeBoardFile("/var/config/db.json", STORED);
        NRV::Testing::writeBoardFile("/etc/db_default.json", DEFAULTS);
        ASSERT_TRUE(database.reload());
    }

    Json::Value stored(const std::string& collection) { return database.get(collection, Json::Value()); }

    // The test's own "sample" model, else the factory's model of that name.
    static Model* create(const std::string& name) {
        if (name == "sample") return new Sample();
        // The factory returns the API base type; the cast relies on every name used here producing
        // a gateway model.
        return static_cast<Model*>(NRV::GWX::ModelFactory::instance().create(name));
    }

    Database& database = Database::instance();
};

TEST_F(GatewayModelTest, StartingData) {
    // An object collection starts from the stored collection, an array
    // collection from nothing.
    AutoPtr<Model> model(create("sample"));
    EXPECT_EQ(stored("samples"), static_cast<const Json::Value&>(*model));
    AutoPtr<Model> route(create("route"));
    EXPECT_TRUE(route->isNull());

    // Given data is used as it stands; the collection is not read.
    const Json::Value given = parseJson(R"({"name": "ann"})");
    EXPECT_EQ(given, static_cast<const Json::Value&>(NRV::GWX::User(given)));
    // The first argument selects an array collection (true) or an object collection (false), as
    // CollectionNodeIsCreatedWhenMissing shows; the guid key is empty here.
    Plain explicitData(false, "sample", "samples", "", given, true);
    EXPECT_EQ(given, static_cast<const Json::Value&>(explicitData));
}

TEST_F(GatewayModelTest, BuilderSettings) {
    Model::Builder builder("probe", "samples");
    // Setting the same array key twice keeps the last value, while allowKey keeps duplicates.
    builder.setArrayKey("hosts", "mac").setArrayKey("hosts", "ip").allowKey("x").allowKey("x");
    EXPECT_EQ("ip", builder.getArrayKeys().at("hosts"));
    EXPECT_EQ((std::vector<std::string>{"x", "x"}), builder.getAllowedKeys());
    EXPECT_TRUE(builder.isStrict());
    // setObjectCollection undoes setArrayCollection and also clears its GUID key.
    EXPECT_FALSE(builder.setArrayCollection("id").setObjectCollection().isArrayCollection());
    EXPECT_EQ("", builder.getGuidKey());

    // Where the starting data comes from: the database, given data or none.
    EXPECT_EQ(stored("samples"), builder.resolveDefaults().getDefaults());
    // Given data replaces the database as the source; clearing it and switching back to the
    // database gives null once the builder is an array collection.
    EXPECT_EQ(Json::Value(7), builder.setDefaults(7).resolveDefaults().getDefaults());
    EXPECT_TRUE(builder.clearDefaults().setDatabaseDefaults().setArrayCollection("id").resolveDefaults()
                    .getDefaults()
                    .isNull());
}

// error is the text the model's error message must begin with; it is empty when the case expects
// success.
struct DestroyCase {
    const char* what;
    const char* model;
    Json::Value data;
    bool destroyed;
    const char* error;
};

// A 250-character GUID passes the check but matches no stored element, so the database refuses it;
// 251 characters or a number fail the check on [name]; only "b" is removed.
TEST_F(GatewayModelTest, DestroyNeedsAnArrayCollectionAndAValidGuid) {
    const DestroyCase cases[] = {
        {"object collection", "sample", Json::Value(), false, "samples data cannot be deleted."},
        {"guid of 251 bytes", "route", parseJson(R"({"name": ")" + std::string(251, 'r') + R"("})"), false,
         "[name]"},
        {"guid of 250 bytes reaches the database", "route",
         parseJson(R"({"name": ")" + std::string(250, 'r') + R"("})"), false, "Unable to destroy model"},
        {"guid not a text", "route", parseJson(R"({"name": 7})"), false, "[name]"},
        {"stored element", "route", parseJson(R"({"name": "b"})"), true, ""},
    };
    for (const DestroyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading for each case undoes any removal made by the case before.
        ASSERT_TRUE(database.reload());
        const Json::Value before = database.getRoot();
        AutoPtr<Model> model(create(c.model));
        // Null data leaves the model's starting data in place, which for "sample" is the stored
        // object.
        if (!c.data.isNull()) *model = c.data;
        EXPECT_EQ(c.destroyed, model->applyDestroy());
        if (c.destroyed) {
            EXPECT_EQ(parseJson(R"([{"name": "a", "ip": "", "mask": 24, "gateway": "10.0.0.1"}, {"name": "c", "ip": "", "mask": 24, "gateway": "10.0.0.3"}])"), stored("routes"));
            continue;
        }
        EXPECT_EQ(400, model->getErrorCode());
        // find returning 0 means the message starts with the expected text.
        EXPECT_EQ(0u, model->getError().find(c.error)) << model->getError();
        EXPECT_EQ(before, database.getRoot());
    }
}

TEST_F(GatewayModelTest, SaveIntoAMissingCollectionFailsAndSaysSo) {
    NRV::Testing::LogCapture log;
    // "orphans" is missing from both layers, so save must fail and log why.
    Plain orphan(false, "orphan", "orphans", "", parseJson(R"({"a": 1})"), true);
    EXPECT_FALSE(orphan.save());
    EXPECT_TRUE(log.contains("[MODEL] Collection [orphans] does not exist. Save failed.")) << log.text();
}

TEST_F(GatewayModelTest, ResetToDefaults) {
    // An object collection takes every default value; members the defaults
    // lack are kept.
    AutoPtr<Model> model(create("sample"));
    // fetchDefaults returns the default layer's collection without changing the stored one.
    EXPECT_EQ(parseJson(R"({"ip": "192.168.2.1", "mtu": 1500})"), model->fetchDefaults());
    ASSERT_TRUE(model->runResetToDefaults()) << model->getError();
    EXPECT_EQ(parseJson(R"({"ip": "192.168.2.1", "mtu": 1500, "extra": "kept"})"), stored("samples"));

    // An array collection holds exactly the default elements afterwards.
    AutoPtr<Model> route(create("route"));
    *route = parseJson(R"({"name": "z"})");
    ASSERT_TRUE(route->runResetToDefaults()) << route->getError();
    EXPECT_EQ(parseJson(DEFAULTS)["routes"], stored("routes"));
    EXPECT_TRUE(database.isModified());

    // A default element that fails the check leaves the collection alone.
    database.getRoot()["probes"] = parseJson(R"([{"name": "mine"}])");
    Probe probe;
    EXPECT_FALSE(probe.runResetToDefaults());
    EXPECT_EQ("[name] is bad", probe.getError());
    EXPECT_EQ(parseJson(R"([{"name": "mine"}])"), stored("probes"));
}

TEST_F(GatewayModelTest, ResetFailsWhenTheDefaultLayerLacksTheCollection) {
    NRV::Testing::LogCapture log;
    // The model is built before the default file is emptied, so its data still holds the stored
    // samples.
    Plain orphan(false, "orphan", "samples", "", stored("samples"), true);
    NRV::Testing::writeBoardFile("/etc/db_default.json", "{}");
    EXPECT_TRUE(orphan.fetchDefaults().isNull());
    EXPECT_TRUE(log.contains("[MIGRATION] Collection [samples] not found in default db")) << log.text();
    // The model still reports itself resettable, yet the reset fails because no defaults can be
    // read.
    EXPECT_TRUE(orphan.checkResettable());
    EXPECT_FALSE(orphan.runResetToDefaults());
    EXPECT_EQ(stored("samples"), parseJson(STORED)["samples"]);
}

TEST_F(GatewayModelTest, CollectionNodeIsCreatedWhenMissing) {
    // Neither collection exists yet; asking for its node creates an empty array or object by the
    // array flag, and the new node stays in the database.
    Plain items(true, "item", "items", "id", Json::Value(), true);
    Plain settings(false, "setting", "settings", "", Json::Value(), true);
    EXPECT_EQ(Json::Value(Json::arrayValue), items.getCollectionNode());
    EXPECT_EQ(Json::Value(Json::objectValue), settings.getCollectionNode());
    EXPECT_TRUE(stored("items").isArray());
    // An existing collection is handed back as it is.
    EXPECT_EQ(stored("samples"), Plain(true, "sample", "samples", "id", Json::Value(), true).getCollectionNode());
}

}  // namespace GatewayModelCases
}  // namespace
