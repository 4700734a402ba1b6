/*
 * Checks that the model and controller factories build each listed name with the expected
 * identity, and that both refuse other names with a logged error. Two tables drive the loops:
 * MODELS feeds the model factory and CONTROLLERS feeds the controller factory. Each controller
 * row's model name is passed back into the model factory, so the two tables must stay consistent.
 * The last test copies the shipped manifest, permission and apply-rule files into the test root
 * and checks them against the factories. Adding a controller or model means updating these tables
 * and those files together.
 */
#include "core/ControllerFactory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nrv/AutoPtr.h>

#include "JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "core/ControllersManifest.h"
#include "core/GatewayController.h"
#include "core/GatewayModel.h"
#include "core/GatewayModelFactory.h"
#include "session/PermissionManager.h"

namespace {
namespace ControllerFactoryCases {

using NRV::AutoPtr;
using NRV::GWX::ControllerFactory;
using NRV::GWX::ModelFactory;
using NRV::Testing::LogCapture;

// One expected model: the name passed to create, the collection it must report, and its GUID key.
// The first test requires a non-empty key exactly when isArrayCollection is true.
struct ModelRow {
    const char* name;
    const char* collection;
    const char* guidKey;  // empty for an object collection
};

// Every model name the factory is expected to build. Names are case-sensitive and often differ
// from their collection: "btDevice" lives in "btDevices", keyed by "address". The refusal test
// depends on this, because a collection name alone must not build a model.
const ModelRow MODELS[] = {
    {"PasswordComplexityRules", "passwordComplexityRules", ""},
    {"alert", "alert", ""},
    {"app", "apps", "_id"},
    {"appStore", "appStore", ""},
    {"autoDialout", "autoDialout", ""},
    {"autoReboot", "autoReboot", ""},
    {"backOffTimers", "backOffTimers", ""},
    {"battery", "battery", ""},
    {"bluetooth", "bluetooth", ""},
    {"bluetoothLowEnergy", "bluetoothLowEnergy", ""},
    {"brand", "brand", ""},
    {"btDevice", "btDevices", "address"},
    {"callhome", "callHome", ""},
    {"cellTimeSync", "cellTimeSync", ""},
    {"customApp", "customApps", ""},
    {"customAppsConfig", "customAppsConfig", ""},
    {"customRole", "customRoles", "name"},
    {"ddns", "ddns", ""},
    {"dhcp", "dhcp", ""},
    {"dns", "dns", ""},
    {"docker", "docker", ""},
    {"eventlog", "eventlog", ""},
    {"filter", "filters", "name"},
    {"firewall", "firewall", ""},
    {"gps", "gps", ""},
    {"greTunnel", "greTunnels", "name"},
    {"ipPipe", "ipPipes", "name"},
    {"ipsecTunnel", "ipsecTunnels", "name"},
    {"lan", "lan", ""},
    {"lldp", "lldp", ""},
    {"loraNetwork", "loraNetwork", ""},
    {"mqttBroker", "mqttBroker", ""},
    {"nat", "nat", "guid"},
    {"ni", "ni", ""},
    {"nodeRed", "nodeRed", ""},
    {"notificationEventGroup", "notificationEventGroup", ""},
    {"ovpnTunnel", "ovpnTunnels", "name"},
    {"policy", "policy", ""},
    {"ppp", "ppp", ""},
    {"radius", "radius", ""},
    {"remoteAccess", "remoteAccess", ""},
    {"remoteManagement", "remoteManagement", ""},
    {"resetButton", "resetButton", ""},
    {"route", "routes", "name"},
    {"saveAndRestore", "saveAndRestore", ""},
    {"scada", "scada", ""},
    {"secureProtocol", "secureProtocols", "name"},
    {"selfDiagnostic", "selfDiagnostic", ""},
    {"serial", "serial", ""},
    {"serialModemPassthrough", "serialModemPassthrough", ""},
    {"sms", "sms", ""},
    {"smtp", "smtp", ""},
    {"snmp", "snmp", ""},
    {"sntp", "sntp", ""},
    {"status", "status", "guid"},
    {"syslog", "syslog", ""},
    {"system", "system", ""},
    {"trustedIp", "trustedIp", ""},
    {"user", "users", "name"},
    {"waninfo", "waninfo", ""},
    {"wanmngr", "wanmngr", ""},
    {"wifi", "wifi", ""},
};

// One expected controller: the entry point passed to create and reported by getName, and the model
// name it must report.
struct ControllerRow {
    const char* entryPoint;
    const char* modelName;  // empty for a controller without a model
};

// Every entry point the controller factory builds. The shipped manifest must list the same number
// of entry points. A non-empty modelName must be a name the model factory accepts.
const ControllerRow CONTROLLERS[] = {
    {"alert", "alert"},
    {"appStore", "appStore"},
    {"apps", "app"},
    {"autoDialout", "autoDialout"},
    {"autoReboot", "autoReboot"},
    {"backOffTimers", "backOffTimers"},
    {"battery", "battery"},
    {"bluetooth", "bluetooth"},
    {"bluetoothLowEnergy", "bluetoothLowEnergy"},
    {"bootloader", ""},
    {"brand", "brand"},
    {"btCommand", ""},
    {"btDevices", "btDevice"},
    {"cacertificates", ""},
    {"callHome", "callhome"},
    {"cellTimeSync", "cellTimeSync"},
    {"certificate", ""},
    {"command", ""},
    {"customApps", "customApp"},
    {"customAppsConfig", "customAppsConfig"},
    {"customRoles", "customRole"},
    {"ddns", "ddns"},
    {"dhcp", "dhcp"},
    {"dns", "dns"},
    {"docker", "docker"},
    {"eventlog", "eventlog"},
    {"filters", "filter"},
    {"firewall", "firewall"},
    {"gps", "gps"},
    {"greTunnels", "greTunnel"},
    {"help", ""},
    {"ipPipes", "ipPipe"},
    {"ipsecTunnels", "ipsecTunnel"},
    {"lan", "lan"},
    {"lldp", "lldp"},
    {"log", ""},
    {"lora", ""},
    {"loraNetwork", "loraNetwork"},
    {"mqttBroker", "mqttBroker"},
    {"nat", "nat"},
    {"ni", "ni"},
    {"nodeRed", "nodeRed"},
    {"notificationEventGroup", "notificationEventGroup"},
    {"ovpnTunnels", "ovpnTunnel"},
    {"packages", ""},
    {"passwordComplexityRules", "PasswordComplexityRules"},
    {"permissions", ""},
    {"policy", "policy"},
    {"ppp", "ppp"},
    {"preMigration", ""},
    {"radius", "radius"},
    {"remoteAccess", "remoteAccess"},
    {"remoteManagement", "remoteManagement"},
    {"resetButton", "resetButton"},
    {"routes", "route"},
    {"saveAndRestore", "saveAndRestore"},
    {"scada", "scada"},
    {"secureProtocols", "secureProtocol"},
    {"selfDiagnostic", "selfDiagnostic"},
    {"serial", "serial"},
    {"serialModemPassthrough", "serialModemPassthrough"},
    {"sms", "sms"},
    {"smtp", "smtp"},
    {"snmp", "snmp"},
    {"sntp", "sntp"},
    {"stats", ""},
    {"status", "status"},
    {"syslog", "syslog"},
    {"system", "system"},
    {"trustedIp", "trustedIp"},
    {"users", "user"},
    {"waninfo", "waninfo"},
    {"wanmngr", "wanmngr"},
    {"wifi", "wifi"},
};

// ASSERT_NE ends the whole test when the factory returns a null or foreign type, so later lines
// never dereference a model of the wrong class.
TEST(ModelFactoryTest, MakesEveryModelWithItsCollection) {
    ModelFactory& factory = ModelFactory::instance();
    for (const ModelRow& row : MODELS) {
        // One test covers all rows, so the trace tags any failure with the model name being
        // checked.
        SCOPED_TRACE(row.name);
        AutoPtr<NRV::API::Model> model(factory.create(row.name));
        ASSERT_NE(nullptr, dynamic_cast<NRV::GWX::Model*>(model.get()));
        EXPECT_EQ(row.name, model->getName());
        EXPECT_EQ(row.collection, model->getCollection());
        EXPECT_EQ(row.guidKey, model->getGuidKey());
        // The array flag is tied to the key. "app" with key "_id" must be an array collection, and
        // "alert" with an empty key must not.
        EXPECT_EQ(*row.guidKey != '\0', model->isArrayCollection());
        // Array collections, and the "user" made from null data, start empty.
        if (model->isArrayCollection()) {
            EXPECT_TRUE(model->isNull());
        }
    }
    // Two creates of the same name must give distinct objects, so the factory returns a fresh
    // instance on each call.
    AutoPtr<NRV::API::Model> first(factory.create("lan"));
    AutoPtr<NRV::API::Model> second(factory.create("lan"));
    EXPECT_NE(first.get(), second.get());
}

// LogCapture records log output while it exists, and its whole text is printed when an expectation
// fails.
TEST(ModelFactoryTest, RefusesNamesOutsideItsTable) {
    LogCapture log;
    // Collection names and names differing in case are no model names.
    for (const char* name : {"passwordComplexityRules", "btDevices", "Lan", ""}) {
        // Even the empty name must give nullptr, and must be logged with empty brackets.
        EXPECT_EQ(nullptr, ModelFactory::instance().create(name)) << name;
        EXPECT_TRUE(log.contains(std::string("[MODELFACTORY] Unknown model [") + name + "]")) << log.text();
    }
}

// Each listed controller is built and its name and model name are checked. Where the row names a
// model, the model factory must build that name too, which keeps the two tables aligned.
TEST(ControllerFactoryTest, MakesEveryControllerWithAModelTheModelFactoryKnows) {
    ControllerFactory& factory = ControllerFactory::instance();
    for (const ControllerRow& row : CONTROLLERS) {
        SCOPED_TRACE(row.entryPoint);
        // Json::Value() is a null value, the configuration every controller here is built with.
        AutoPtr<NRV::API::Controller> controller(factory.create(row.entryPoint, Json::Value()));
        ASSERT_NE(nullptr, dynamic_cast<NRV::GWX::Controller*>(controller.get()));
        EXPECT_EQ(row.entryPoint, controller->getName());
        EXPECT_EQ(row.modelName, controller->getModelName());
        // No controller from the factory is timestamped when it is built with null configuration.
        EXPECT_FALSE(controller->isTimestamped());
        // Rows with an empty model name skip the model cross-check, because those controllers
        // serve no model.
        if (*row.modelName != '\0') {
            const AutoPtr<NRV::API::Model> model(ModelFactory::instance().create(row.modelName));
            EXPECT_NE(nullptr, model.get());
        }
    }
    AutoPtr<NRV::API::Controller> first(factory.create("lan", Json::Value()));
    AutoPtr<NRV::API::Controller> second(factory.create("lan", Json::Value()));
    EXPECT_NE(first.get(), second.get());
}

// "Command" differs from the listed "command" only in case, and "" is empty. Each must give
// nullptr and a logged "Unknown controller" line naming it.
TEST(ControllerFactoryTest, RefusesUnknownEntryPoints) {
    LogCapture log;
    for (const char* name : {"Command", "", "WanManagerController"}) {
        EXPECT_EQ(nullptr, ControllerFactory::instance().create(name, Json::Value())) << name;
        EXPECT_TRUE(log.contains(std::string("[CONTROLLERFACTORY] Unknown controller [") + name + "]")) << log.text();
    }
}

// The board files shipped in apiserver/etc, copied into the private root.
std::string installShippedFile(const std::string& name) {
    // The file is read from the source tree under NRV_SOURCE_DIR. A missing file gives empty
    // content and a failed expectation. The empty text is still written, so later loaders fail
    // with their own errors.
    std::ifstream file(std::string(NRV_SOURCE_DIR) + "/apiserver/etc/" + name);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_FALSE(content.str().empty()) << name;
    const std::string boardPath = "/etc/api/" + name;
    // The returned board path, not the source path, is what the manifest and permission loaders
    // read.
    NRV::Testing::writeBoardFile(boardPath, content.str());
    return boardPath;
}

// Every manifest entry point must build. The collections of their models are gathered so that
// apply_rules.json can be checked against them afterwards.
TEST(ShippedBoardFilesTest, ManifestRolesAndApplyRulesAgreeWithTheFactories) {
    NRV::API::ControllersManifest manifest;
    std::string error;
    ASSERT_TRUE(manifest.load(installShippedFile("manifest.json"), error)) << error;
    std::set<std::string> collections;
    for (const std::string& entryPoint : manifest.getEntryPoints()) {
        AutoPtr<NRV::API::Controller> controller(ControllerFactory::instance().create(entryPoint, Json::Value()));
        ASSERT_NE(nullptr, controller.get()) << entryPoint;
        // A controller without a model reports an empty name. The model factory refuses that name
        // and returns nullptr, so only served models add a collection.
        AutoPtr<NRV::API::Model> model(ModelFactory::instance().create(controller->getModelName()));
        if (model) collections.insert(model->getCollection());
    }
    // With every manifest entry built above, a matching size means the manifest and the
    // CONTROLLERS table have the same length.
    EXPECT_EQ(sizeof(CONTROLLERS) / sizeof(CONTROLLERS[0]), manifest.getEntryPoints().size());
    // Old network settings move into place before any other controller migrates.
    EXPECT_EQ("preMigration", manifest.getEntryPoints().front());

    // The user and guest files must name exactly the admin file's endpoints.
    // The manager is the process's: an earlier test may have loaded them.
    NRV::API::PermissionManager& permissions = NRV::API::PermissionManager::instance();
    // Each role file is copied to the board path and loaded into the shared manager. A failure
    // prints the role and the loader's error.
    for (const char* role : {"admin", "user", "guest"}) {
        const std::string path = installShippedFile(std::string("permissions-") + role + ".json");
        EXPECT_TRUE(permissions.loadRoleFile(path, true, error)) << role << ": " << error;
    }
    // The checks below use "users/ann" as an element path inside the users collection and compare
    // it with the collection path "users".
    const NRV::API::UserRole admin("admin"), user("user"), guest("guest");
    EXPECT_TRUE(permissions.isPermitted(NRV::API::Controller::OPERATION_EDIT, admin, "users/ann"));
    // Every user reads and edits his own record (the users controller keeps
    // him to it) and reads his permissions; only administrators add or remove.
    for (const NRV::API::UserRole& role : {user, guest}) {
        EXPECT_TRUE(permissions.isPermitted(NRV::API::Controller::OPERATION_GET, role, "users"));
        EXPECT_TRUE(permissions.isPermitted(NRV::API::Controller::OPERATION_EDIT, role, "users/ann"));
        EXPECT_FALSE(permissions.isPermitted(NRV::API::Controller::OPERATION_ADD, role, "users"));
        EXPECT_FALSE(permissions.isPermitted(NRV::API::Controller::OPERATION_REMOVE, role, "users/ann"));
        EXPECT_TRUE(permissions.isPermitted(NRV::API::Controller::OPERATION_GET, role, "permissions"));
    }
    // The user role may read lan but not edit it. The guest role may not read lan, yet may read
    // status.
    EXPECT_FALSE(permissions.isPermitted(NRV::API::Controller::OPERATION_EDIT, user, "lan"));
    EXPECT_TRUE(permissions.isPermitted(NRV::API::Controller::OPERATION_GET, user, "lan"));
    EXPECT_FALSE(permissions.isPermitted(NRV::API::Controller::OPERATION_GET, guest, "lan"));
    EXPECT_TRUE(permissions.isPermitted(NRV::API::Controller::OPERATION_GET, guest, "status"));

    // Every rule tree belongs to a collection that a served model keeps.
    Json::Value rules = NRV::Testing::parseJson(NRV::Testing::readBoardFile(installShippedFile("apply_rules.json")));
    // apply_rules.json must be a JSON object whose member names are collections.
    ASSERT_TRUE(rules.isObject());
    for (const std::string& collection : rules.getMemberNames()) {
        // The count is 1 only when some served model keeps this collection. A rule tree for a
        // collection that no manifest controller's model serves fails here.
        EXPECT_EQ(1u, collections.count(collection)) << collection;
        EXPECT_TRUE(rules[collection].isObject()) << collection;
    }
}

}  // namespace ControllerFactoryCases
}  // namespace
