#include <gtest/gtest.h>

#include <algorithm>

#include "AlertConfig.h"
#include "LogCapture.h"
#include "TestJson.h"

namespace {

// The answers of a standard gateway with Wi-Fi and cellular, every alert
// sent to group "g1" (one phone, two addresses).
std::map<std::string, Json::Value> standardAnswers() {
    return {
        {"/system", TestJson::parseJson(R"({"productId":"ZT-BRSAP-1","deviceId":"D42","firmware":"5.1",
            "platform":"QLP","oemString1":"OEM-P","oemString2":"OEM-D","firmwareRelease":"R9",
            "capabilities":{"wifi":true,"cell":true}})")},
        {"/alert/groups", TestJson::parseJson(R"([
            {"name":"g0","phones":[{"phone":"+100"}],"emails":[]},
            {"name":"g1","phones":[{"phone":"+4912345"}],
             "emails":[{"email":"a@example.com"},{"email":"b@example.com"}]}])")},
        {"/wifi", TestJson::parseJson(R"({"client":{"enabled":true,"mode":"WAN"}})")},
        {"/ppp", TestJson::parseJson(R"({"enabled":true})")},
        {"/selfDiagnostic", TestJson::parseJson(R"({
            "securityViolation":{"enabled":true,"disableWans":true,"disableUserFirewallRules":false},
            "flashMemoryViolation":{"enabled":true,"disableWans":false,"disableUserFirewallRules":true},
            "resourceOveruse":{"enabled":true,"rebootDevice":true}})")},
        {"/alert/alerts", TestJson::parseJson(R"([
            {"event":"Device Reboot","enabled":true,"snmp":true,"email":true,"sms":true,"notifyGroup":"g1"},
            {"event":"Data Usage","enabled":true,"notifyGroup":"g1","dataAllowedPerMonth":100,"alertOn":80,
             "dataPlanType":"Monthly","dataPlanStartDate":3,"interval":0,"intervalStartDate":""},
            {"event":"WifiWan Failure","enabled":true,"notifyGroup":"g1","interval":30,"minWaitTimeAfterAlarm":2},
            {"event":"Cellular Failure","enabled":true,"notifyGroup":"nobody","interval":40,"minWaitTimeAfterAlarm":3},
            {"event":"Ethernet Failure","enabled":true,"notifyGroup":"g1","interval":50,"minWaitTimeAfterAlarm":4},
            {"event":"WAN Failover","enabled":true,"failoverEvent":"Interface went down","minWaitTimeAfterStart":9},
            {"event":"Ethernet Traffic","enabled":true,"snmp":true,"periodicInterval":6},
            {"event":"Wifi Traffic","enabled":true,"snmp":true,"periodicInterval":7},
            {"event":"Cellular Traffic","enabled":true,"snmp":true,"periodicInterval":8},
            {"event":"Coffee Empty","enabled":true}])")},
        {"/radius", TestJson::parseJson(R"({"acctEnabled":true,"secret":"s3","host":"10.0.0.1","acctPort":1813,
            "secondaryHost":"10.0.0.2","secondaryAcctPort":1814,"timeout":5,"retries":2})")},
        {"/snmp", TestJson::parseJson(R"({"traps":{"enabled":true,"receivers":[{"enabled":false},{"enabled":true}]}})")},
        {"/notificationEventGroup/groups", TestJson::parseJson(R"([{"name":"ops","phones":[],
            "emails":[{"email":"ops@example.com"}]}])")},
        {"/notificationEventGroup/eventsGroups", TestJson::parseJson(R"([
            {"eventGroup":"Chassis","enabled":true,"email":true,"notifyGroup":"ops"},
            {"eventGroup":"Weather","enabled":true},
            {"eventGroup":"Wan","enabled":false}])")},
    };
}

class AlertConfigTest : public ::testing::Test {
protected:
    void SetUp() override { AlertConfig::resetForTest(); }
    void TearDown() override { AlertConfig::resetForTest(); }
    AlertConfig& config = AlertConfig::instance();
};

TEST_F(AlertConfigTest, StandardGatewaySettings) {
    ASSERT_TRUE(config.loadFromAnswers(standardAnswers()));
    EXPECT_EQ(config.productText, "Norvane Zentra Tessera Brisal AP.");
    EXPECT_EQ(config.productId, "ZT-BRSAP-1");
    EXPECT_TRUE(config.snmpTrapsWanted);

    EXPECT_TRUE(config.deviceReboot.enabled);
    ASSERT_EQ(config.deviceReboot.recipients.size(), 3u);
    EXPECT_EQ(config.deviceReboot.recipients[0].kind, Recipient::PHONE);
    EXPECT_EQ(config.deviceReboot.recipients[0].address, "+4912345");
    EXPECT_EQ(config.deviceReboot.recipients[1].kind, Recipient::EMAIL);
    EXPECT_EQ(config.deviceReboot.recipients[2].address, "b@example.com");

    EXPECT_EQ(config.dataUsage.allowanceBytes, 104857600u);
    EXPECT_EQ(config.dataUsage.thresholdBytes, 83886080u);
    EXPECT_FALSE(config.dataUsage.notMonthly);

    EXPECT_TRUE(config.wifiWanFailure.enabled);
    EXPECT_TRUE(config.cellularFailure.enabled);
    EXPECT_TRUE(config.cellularFailure.recipients.empty());  // group not in the list
    EXPECT_EQ(config.cellularFailure.interval, 40);
    EXPECT_EQ(config.wanFailover.failoverEvent, WanFailoverAlert::WENT_DOWN);

    for (const TrafficAlert* traffic : {&config.ethernetTraffic, &config.wifiTraffic, &config.cellularTraffic}) {
        EXPECT_TRUE(traffic->enabled);
        EXPECT_FALSE(traffic->snmp);  // traffic never goes out as a trap
    }
    EXPECT_TRUE(config.securityViolation.disableWans);
    EXPECT_TRUE(config.flashMemoryViolation.disableUserFirewallRules);
    EXPECT_TRUE(config.resourcesOveruse.rebootDevice);

    EXPECT_EQ(config.radius.port, "1813");
    EXPECT_EQ(config.radius.secondaryPort, "1814");
    EXPECT_EQ(config.radius.nasIdentity, "ZT-BRSAP-1 D42");
    EXPECT_EQ(config.radius.timeout, 5u);
}

TEST_F(AlertConfigTest, EventGroupsStartWithInvalidAndUnknownIdsFallBackToIt) {
    ASSERT_TRUE(config.loadFromAnswers(standardAnswers()));
    ASSERT_EQ(config.eventGroups.size(), 3u);
    EXPECT_EQ(config.eventGroups[0].name, "Invalid");
    EXPECT_EQ(config.findEventGroup(NotificationEventGroup::CHASSIS).name, "Chassis");
    ASSERT_EQ(config.findEventGroup(NotificationEventGroup::CHASSIS).settings.recipients.size(), 1u);
    EXPECT_EQ(config.findEventGroup(NotificationEventGroup::CHASSIS).settings.recipients[0].address, "ops@example.com");
    EXPECT_EQ(config.findEventGroup(NotificationEventGroup::SECURITY).name, "Invalid");
    EXPECT_FALSE(config.findEventGroup(NotificationEventGroup::SECURITY).settings.enabled);
}

TEST_F(AlertConfigTest, MissingRadioCapabilitiesAreNotAskedForAndGateTheirAlerts) {
    auto answers = standardAnswers();
    answers["/system"]["capabilities"]["wifi"] = false;
    answers["/system"]["capabilities"]["cell"] = false;
    std::vector<std::string> asked;
    ASSERT_TRUE(config.load([&](const std::string& resource, Json::Value& result) {
        asked.push_back(resource);
        auto found = answers.find(resource);
        if (found == answers.end())
            return false;
        result = found->second;
        return true;
    }));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/wifi"), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/ppp"), 0);
    EXPECT_FALSE(config.wifiWanFailure.enabled);
    EXPECT_FALSE(config.wifiTraffic.enabled);
    EXPECT_FALSE(config.cellularFailure.enabled);
    EXPECT_FALSE(config.cellularTraffic.enabled);
    EXPECT_TRUE(config.ethernetTraffic.enabled);
}

TEST_F(AlertConfigTest, WifiClientMustBeAnEnabledWan) {
    auto answers = standardAnswers();
    answers["/wifi"]["client"]["mode"] = "LAN";
    answers["/ppp"]["enabled"] = false;
    ASSERT_TRUE(config.loadFromAnswers(answers));
    EXPECT_FALSE(config.wifiWanFailure.enabled);
    EXPECT_TRUE(config.wifiTraffic.enabled);  // traffic needs the client on, in any mode
    EXPECT_FALSE(config.cellularFailure.enabled);
}

TEST_F(AlertConfigTest, NoDataAllowanceDisablesTheDataAlert) {
    for (int allowance : {0, -5}) {
        AlertConfig::resetForTest();
        auto answers = standardAnswers();
        answers["/alert/alerts"][1]["dataAllowedPerMonth"] = allowance;
        ASSERT_TRUE(config.loadFromAnswers(answers));
        EXPECT_FALSE(config.dataUsage.enabled) << allowance;
        EXPECT_EQ(config.dataUsage.thresholdBytes, 0u);
        EXPECT_EQ(config.dataUsage.allowanceBytes, 0u);
    }
}

TEST_F(AlertConfigTest, TrapsNeedAnEnabledReceiverAndSnmpIsOptional) {
    auto answers = standardAnswers();
    answers["/snmp"]["traps"]["receivers"][1]["enabled"] = false;
    ASSERT_TRUE(config.loadFromAnswers(answers));
    EXPECT_FALSE(config.snmpTrapsWanted);

    AlertConfig::resetForTest();
    answers.erase("/snmp");
    EXPECT_TRUE(config.loadFromAnswers(answers));
    EXPECT_FALSE(config.snmpTrapsWanted);
}

TEST_F(AlertConfigTest, PartnerEditionOverrides) {
    auto answers = standardAnswers();
    answers["/system"]["platform"] = "TVK";
    ASSERT_TRUE(config.loadFromAnswers(answers));
    EXPECT_TRUE(config.isPartnerEdition());
    EXPECT_EQ(config.productText, "TVK-2840.");
    EXPECT_EQ(config.productId, "OEM-P");
    EXPECT_EQ(config.deviceId, "OEM-D");
    EXPECT_EQ(config.firmware, "R9");
    EXPECT_EQ(config.radius.nasIdentity, "OEM-P OEM-D");
    EXPECT_EQ(config.ethernetFailure.minWaitTimeAfterAlarm, 2);
    EXPECT_EQ(config.ethernetFailure.interval, 60);
    EXPECT_EQ(config.wanFailover.minWaitTimeAfterStart, 60);
    EXPECT_EQ(config.wanFailover.failoverEvent, WanFailoverAlert::ANY_CHANGE);
}

TEST_F(AlertConfigTest, ProductTextByPlatform) {
    const struct {
        const char* platform;
        const char* productId;
        const char* text;
    } cases[] = {
        {"QLP", "ZT-1", "Norvane Zentra Tessera Brisal."},
        {"QLP", "ZT-BRSAP-1", "Norvane Zentra Tessera Brisal AP."},
        {"GWX", "ZT-BRSAP-1", "Norvane Zentra Tessera Vyra."},
        {"XYZ", "ZT-1", ""},
    };
    for (const auto& c : cases) {
        AlertConfig::resetForTest();
        auto answers = standardAnswers();
        answers["/system"]["platform"] = c.platform;
        answers["/system"]["productId"] = c.productId;
        ASSERT_TRUE(config.loadFromAnswers(answers));
        EXPECT_EQ(config.productText, c.text) << c.platform << " " << c.productId;
    }
}

TEST_F(AlertConfigTest, EachRequiredResourceFailsTheLoadWithItsText) {
    const struct {
        const char* resource;
        const char* text;
    } cases[] = {
        {"/system", "get system info failed"},
        {"/alert/groups", "get alert groups failed"},
        {"/wifi", "get wifi info failed"},
        {"/ppp", "get cellular info failed"},
        {"/selfDiagnostic", "get self-diagnostic info failed"},
        {"/alert/alerts", "get alert conf failed"},
        {"/radius", "get radius info failed"},
        {"/notificationEventGroup/groups", "get notification event groups failed"},
        {"/notificationEventGroup/eventsGroups", "get notificationEventGroup conf failed"},
    };
    for (const auto& c : cases) {
        AlertConfig::resetForTest();
        auto answers = standardAnswers();
        answers.erase(c.resource);
        NRV::Testing::LogCapture log;
        EXPECT_FALSE(config.loadFromAnswers(answers)) << c.resource;
        EXPECT_TRUE(log.contains(c.text)) << c.resource << ": " << log.text();
    }
}

}  // namespace
