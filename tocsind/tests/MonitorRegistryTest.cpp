/*
 * Tests the monitor registry: which monitors its table lists for the standard and the partner
 * edition, which of them the alert configuration switches on, and how init creates and initialises
 * the enabled entries of a table. The configuration and the registry are process-wide instances,
 * so each test resets both before and after it runs.
 */
#include <gtest/gtest.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorRegistry.h"

namespace {

// Returns the entry names in table order. When enabledOnly is false it returns all of them, and
// when it is true only the enabled ones. An empty table gives an empty list.
std::vector<std::string> namesOf(const std::vector<MonitorRegistry::Entry>& table, bool enabledOnly) {
    std::vector<std::string> names;
    for (const auto& entry : table)
        if (entry.enabled || !enabledOnly)
            names.push_back(entry.name);
    return names;
}

class MonitorRegistryTest : public ::testing::Test {
protected:
    // Resets both singletons so that switches left on by another test cannot change which entries
    // come out enabled.
    void SetUp() override {
        AlertConfig::resetForTest();
        MonitorRegistry::instance().resetForTest();
    }
    // Resets again afterwards so that the next suite also starts from the defaults.
    void TearDown() override {
        AlertConfig::resetForTest();
        MonitorRegistry::instance().resetForTest();
    }
    // A reference to the shared configuration: tests edit its fields, and each buildTable call
    // reads them at that moment.
    AlertConfig& config = AlertConfig::instance();
};

// The default platform lists fifteen monitors in a fixed order, none of them enabled. The four
// switches below enable exactly four names: securityViolation alone does not enable its monitor,
// and the one diagnostic switch enables both the memory and the CPU monitor.
TEST_F(MonitorRegistryTest, StandardEditionTableOrderAndSwitches) {
    const std::vector<std::string> all = {
        "MonitorDeviceBoot",      "MonitorSignalStrength",  "MonitorDataUsage",       "MonitorEthernetFailure",
        "MonitorWifiWanFailure",  "MonitorCellularFailure", "MonitorWanFailover",     "MonitorPingFailure",
        "MonitorEthernetTraffic", "MonitorWifiTraffic",     "MonitorCellularTraffic", "MonitorSecurityViolation",
        "MonitorFmcViolation",    "MemoryMonitorResources", "MonitorCPUResources"};
    EXPECT_EQ(namesOf(MonitorRegistry::buildTable(config), false), all);
    EXPECT_TRUE(namesOf(MonitorRegistry::buildTable(config), true).empty());

    config.pingFailure.enabled = true;
    config.deviceReboot.enabled = true;
    config.resourcesOveruse.diagnosticEnabled = true;
    config.resourcesOveruse.enabled = false;  // the alert does not create monitors, the diagnostic does
    config.securityViolation.enabled = true;
    EXPECT_EQ(namesOf(MonitorRegistry::buildTable(config), true),
              (std::vector<std::string>{"MonitorDeviceBoot", "MonitorPingFailure", "MemoryMonitorResources",
                                        "MonitorCPUResources"}));
}

// With platform TVK the table holds six monitors. The boot monitor and the three event monitors
// stay enabled even with reboot off.
TEST_F(MonitorRegistryTest, PartnerEditionFollowsTheChassisAndWanGroups) {
    config.platform = "TVK";
    // Switching reboot off shows that on this platform the boot monitor's switch does not follow
    // deviceReboot.
    config.deviceReboot.enabled = false;
    const std::vector<std::string> always = {"MonitorDeviceBoot", "MonitorUserEvent", "MonitorSystemEvent",
                                             "MonitorSyslogEvent"};
    EXPECT_EQ(namesOf(MonitorRegistry::buildTable(config), false),
              (std::vector<std::string>{"MonitorDeviceBoot", "MonitorEthernetFailure", "MonitorWanFailover",
                                        "MonitorUserEvent", "MonitorSystemEvent", "MonitorSyslogEvent"}));
    EXPECT_EQ(namesOf(MonitorRegistry::buildTable(config), true), always);

    NotificationEventGroup wan;
    wan.name = "Wan";
    wan.id = NotificationEventGroup::WAN;
    wan.settings.enabled = true;
    // Adding an enabled WAN event group enables MonitorWanFailover but leaves
    // MonitorEthernetFailure off.
    config.eventGroups.push_back(wan);
    EXPECT_EQ(namesOf(MonitorRegistry::buildTable(config), true),
              (std::vector<std::string>{"MonitorDeviceBoot", "MonitorWanFailover", "MonitorUserEvent",
                                        "MonitorSystemEvent", "MonitorSyslogEvent"}));
}

// A monitor that notes its creation and initialisation.
struct NotedMonitor : Monitor {
    // Logs "make <name>" when a factory builds it, so the log separates creation order from
    // initialisation order.
    NotedMonitor(std::vector<std::string>& log, std::string name, bool initResult)
        : log(log), name(std::move(name)), initResult(initResult) {
        log.push_back("make " + this->name);
    }
    // Logs "init <name>" and answers the result fixed at construction, which lets a table entry
    // force init to fail.
    bool init() override {
        log.push_back("init " + name);
        return initResult;
    }
    // Refers to the test's own log, which must outlive the monitor because the registry keeps its
    // monitors until it is reset.
    std::vector<std::string>& log;
    std::string name;
    bool initResult;
};

// Init builds every enabled entry in table order, skipping disabled entries and factories that
// return no monitor. It then initialises the built monitors in order and stops at the first
// failure, so "last" is made but never initialised, and init returns false.
TEST_F(MonitorRegistryTest, CreatesAllEnabledThenInitialisesInOrderUntilAFailure) {
    std::vector<std::string> log;
    // Returns a factory for a NotedMonitor. The name and the result are captured by value, so each
    // factory keeps its own, while the log is shared by reference.
    auto factory = [&log](const std::string& name, bool initResult) {
        return [&log, name, initResult](AlertServer&) {
            return std::unique_ptr<Monitor>(new NotedMonitor(log, name, initResult));
        };
    };
    const std::vector<MonitorRegistry::Entry> table = {
        {"first", true, factory("first", true)},
        {"off", false, factory("off", true)},
        {"absent", true, [](AlertServer&) { return std::unique_ptr<Monitor>(); }},
        {"failing", true, factory("failing", false)},
        {"last", true, factory("last", true)},
    };
    AlertServer server;
    EXPECT_FALSE(MonitorRegistry::instance().init(server, table));
    EXPECT_EQ(log, (std::vector<std::string>{"make first", "make failing", "make last", "init first", "init failing"}));
    // The registry still lists the built monitors after the failed init, and only these: "off" and
    // "absent" produced none.
    EXPECT_EQ(MonitorRegistry::instance().monitorNames(), (std::vector<std::string>{"first", "failing", "last"}));
}

}  // namespace
