// Remote access, firewall counts and remote management read from fixture
// answers of the API.
#include <gtest/gtest.h>

#include <nrv/LocalApi.h>
#include <nrv/Paths.h>

#include "ModuleTestSupport.h"
#include "UnixSocketStandIn.h"
#include "nrv_router_mib_firewall.h"
#include "nrv_router_mib_remoteaccess.h"
#include "nrv_router_mib_remoteaccesshttp.h"
#include "nrv_router_mib_remotemanagement.h"

using namespace gwxsnmp;
using namespace gwxsnmp::testing;

namespace {

// One check: the object's name, the JSON answer it reads and the value it must give.
struct Case {
    const char* object;
    const char* result;
    MibValue expected;
};

// Each case reads its object from its own answer, so the cases of one list share no state; a
// failure message names the object and the answer.
void expectScalars(const std::vector<ScalarSpec>& scalars, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, scalar(scalars, c.object, answer(c.result))) << c.object << " of " << c.result;
    }
}

TEST(RemoteAccessHttp, SettingsAndTimeout) {
    const char* const settings = R"({
        "remoteAccess_http": {"enabled": false, "wan": false, "lan": true, "redirectToHttps": "yes"},
        "remoteAccess_https": {"enabled": true, "lan": true},
        "remoteAccess_timeoutSeconds": 300})";
    // Traced: false gives 2, true 1 and the word "yes" 0, while the absent remoteAccess_https.wan
    // also gives 2, so a missing member reads as false. The last two cases show a quoted time-out
    // and an array in place of the http object both answer 0.
    expectScalars(remoteaccesshttpmib::scalars(),
                  {
                      {"nrvRemoteAccessHTTPSessionTimeout", settings, MibValue::integer(300)},
                      {"nrvRemoteAccessHTTPEnabled", settings, MibValue::integer(2)},
                      {"nrvRemoteAccessHTTPLan", settings, MibValue::integer(1)},
                      {"nrvRemoteAccessHTTPtoHTTPs", settings, MibValue::integer(0)},
                      {"nrvRemoteAccessHTTPsEnabled", settings, MibValue::integer(1)},
                      {"nrvRemoteAccessHTTPsWan", settings, MibValue::integer(2)},
                      {"nrvRemoteAccessHTTPSessionTimeout", R"({"remoteAccess_timeoutSeconds": "300"})",
                       MibValue::integer(0)},
                      {"nrvRemoteAccessHTTPEnabled", R"({"remoteAccess_http": [true]})", MibValue::integer(0)},
                  });
}

// ipDefenseEnabled answers 1 at the first true member in the order dosAttackPrevention, pingLimit,
// bruteForcePrevention.
TEST(RemoteAccess, IpDefenseIsOnWhenAnyDefenceIs) {
    // Each enabled member is passed as raw JSON text, so a string can be put in with its quotes.
    const auto access = [](const std::string& dos, const std::string& ping, const std::string& brute) {
        return R"({"remoteAccess": {"dosAttackPrevention": {"enabled": )" + dos + R"(}, "pingLimit": {"enabled": )" +
               ping + R"(}, "bruteForcePrevention": {"enabled": )" + brute + "}}}";
    };
    const struct {
        std::string result;
        long expected;
    } cases[] = {
        {access("false", "true", "false"), 1},
        {access("false", "false", "true"), 1},
        {access("false", "false", "false"), 2},
        {"{}", 2},
        // Read in order: a broken member fails only when reached.
        {access("true", "false", "\"on\""), 1},
        {access("\"on\"", "true", "false"), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MibValue::integer(c.expected),
                  scalar(remoteaccessmib::scalars(), "nrvRemoteAccessIpDefenseEnabled", answer(c.result)))
            << c.result;
    }
}

TEST(RemoteAccess, ServicesReadTheirOwnMembers) {
    const char* const settings = R"({"remoteAccess": {
        "ssh": {"enabled": true, "wan": false, "lan": true},
        "icmp": {"enabled": true, "respondToWan": false, "respondToLan": true},
        "pingLimit": {"enabled": "x"}}})";
    // The broken pingLimit answers 0 while the absent DoS member still answers 2, so each object
    // reads only its own member and a broken neighbour does not spill over.
    expectScalars(remoteaccessmib::scalars(), {
                                             {"nrvRemoteAccessSSHEnabled", settings, MibValue::integer(1)},
                                             {"nrvRemoteAccessSSHWan", settings, MibValue::integer(2)},
                                             {"nrvRemoteAccessIcmpWan", settings, MibValue::integer(2)},
                                             {"nrvRemoteAccessIcmpLan", settings, MibValue::integer(1)},
                                             {"nrvRemoteAccessPingLimitEnabled", settings, MibValue::integer(0)},
                                             {"nrvRemoteAccessDoSPreventEnabled", settings, MibValue::integer(2)},
                                         });
}

// Counts depend on the exact target or chain word and on an enabled that reads as true.
TEST(Firewall, CountsEnabledRulesByExactWord) {
    const char* const rules = R"({
        "nat": [
            {"target": "DNAT", "enabled": true}, {"target": "DNAT", "enabled": true},
            {"target": "DNAT", "enabled": false}, {"target": "dnat", "enabled": true},
            {"target": "SNAT", "enabled": true}, {"target": "MASQUERADE", "enabled": true},
            {"target": "MASQUERADE", "enabled": false}],
        "filters": [
            {"chain": "INPUT", "enabled": true}, {"chain": "INPUT", "enabled": false},
            {"chain": "input", "enabled": true}, {"chain": "FORWARD", "enabled": true},
            {"chain": "OUTPUT", "enabled": true}, {"chain": "OUTPUT", "enabled": 1}]})";
    // Traced: prerouting counts the two enabled DNAT rules and skips the disabled one and the
    // lowercase dnat; postrouting counts the enabled SNAT and MASQUERADE; input skips lowercase
    // input; output counts both OUTPUT rules, so a numeric 1 reads as enabled. A missing list and
    // an empty one both count 0.
    expectScalars(firewallmib::scalars(), {
                                         {"nrvFirewallPreroutingRulesNumEnabled", rules, MibValue::integer(2)},
                                         {"nrvFirewallInputFilterRulesNumEnabled", rules, MibValue::integer(1)},
                                         {"nrvFirewallForwardFilterRulesNumEnabled", rules, MibValue::integer(1)},
                                         {"nrvFirewallOutputFilterRulesNumEnabled", rules, MibValue::integer(2)},
                                         {"nrvFirewallPostroutingRulesNumEnabled", rules, MibValue::integer(2)},
                                         {"nrvFirewallPreroutingRulesNumEnabled", "{}", MibValue::integer(0)},
                                         {"nrvFirewallOutputFilterRulesNumEnabled", R"({"filters": []})",
                                          MibValue::integer(0)},
                                     });
}

TEST(Firewall, ABrokenRuleAnswersNoSuchInstanceInsteadOfACount) {
    // An SNAT rule whose "enabled" is not a boolean breaks only the count
    // that reads it; an element that is not a rule breaks every count of
    // its list.
    const char* const brokenSnat = R"({"nat": [{"target": "DNAT", "enabled": true},
                                               {"target": "SNAT", "enabled": "yes"}]})";
    const char* const notARule = R"({"nat": [{"target": "DNAT", "enabled": true}, 5],
                                     "filters": [{"chain": "INPUT", "enabled": true}]})";
    // Unlike the remote-access objects, which fall back to 0, a failed count answers
    // noSuchInstance. The last two cases break the chain member and then the list itself.
    expectScalars(firewallmib::scalars(),
                  {
                      {"nrvFirewallPreroutingRulesNumEnabled", brokenSnat, MibValue::integer(1)},
                      {"nrvFirewallPostroutingRulesNumEnabled", brokenSnat, MibValue::noSuchInstance()},
                      {"nrvFirewallPreroutingRulesNumEnabled", notARule, MibValue::noSuchInstance()},
                      {"nrvFirewallPostroutingRulesNumEnabled", notARule, MibValue::noSuchInstance()},
                      {"nrvFirewallInputFilterRulesNumEnabled", notARule, MibValue::integer(1)},
                      {"nrvFirewallInputFilterRulesNumEnabled", R"({"filters": [{"chain": ["INPUT"]}]})",
                       MibValue::noSuchInstance()},
                      {"nrvFirewallInputFilterRulesNumEnabled", R"({"filters": {"chain": "INPUT"}})",
                       MibValue::noSuchInstance()},
                  });
}

TEST(RemoteManagement, ServerAndPort) {
    const char* const byName = R"({"remoteManagement": {"enabled": true, "serverName": "rm.example.com",
                                                        "serverPort": 443}})";
    const char* const byAddress = R"({"remoteManagement": {"enabled": false, "serverName": "10.1.2.3",
                                                           "serverPort": -1}})";
    // A name gives address type 16 and its own text as octets, a dotted address type 1 and its
    // four bytes; a port of -1 does not convert and answers 0, and an empty name answers type 0.
    expectScalars(remotemanagementmib::scalars(),
                  {
                      {"nrvRemMgmtEnabled", byName, MibValue::integer(1)},
                      {"nrvRemMgmtServerPort", byName, MibValue::gauge32(443)},
                      {"nrvRemMgmtServerAddrType", byName, MibValue::integer(16)},
                      {"nrvRemMgmtServerAddr", byName, MibValue::octets("rm.example.com")},
                      {"nrvRemMgmtEnabled", byAddress, MibValue::integer(2)},
                      {"nrvRemMgmtServerPort", byAddress, MibValue::gauge32(0)},
                      {"nrvRemMgmtServerAddrType", byAddress, MibValue::integer(1)},
                      {"nrvRemMgmtServerAddr", byAddress, octets({10, 1, 2, 3})},
                      {"nrvRemMgmtServerAddrType", R"({"remoteManagement": {"serverName": ""}})",
                       MibValue::integer(0)},
                  });
}

}  // namespace

namespace {

// The exported getter reads through the module's own cached query.
TEST(RemoteAccess, IcmpLanGetterFailsOnlyWhenTheQueryDoes) {
    // -1 marks the value as untouched, so the next check shows a failing getter leaves it alone.
    long value = -1;
    EXPECT_FALSE(nrvRemoteAccessIcmpLan(value)) << "no API on the local socket";
    EXPECT_EQ(-1, value);

    const std::string socket = NRV::Paths::map(NRV::LocalApi::SOCKET_PATH);
    NRV::Paths::makeDirectories(socket.substr(0, socket.rfind('/')));
    NRV::Testing::UnixSocketStandIn api(socket);
    ASSERT_TRUE(api.isListening());
    api.answer(200, R"({"code": 200, "result": {"remoteAccess": {"icmp": {"respondToLan": true}}}})");
    // A failed read is retried at once.
    ASSERT_TRUE(nrvRemoteAccessIcmpLan(value));
    EXPECT_EQ(1, value);
    // Only one request arrives: the first call found nothing listening, and the second asks for
    // this module's remoteAccess query.
    EXPECT_EQ(std::vector<std::string>{"/api?fields=remoteAccess"}, api.targets());
}

}  // namespace
