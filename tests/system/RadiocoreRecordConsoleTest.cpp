// The console's packet, downlink-queue, gateway, profile, application-network
// and ADR-policy commands against a running radiocore, over UDP and through
// radioctl. The rows run in order: later rows see what earlier rows changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RadiocoreConsole.h"
#include "TestRoot.h"

namespace {
namespace RadiocoreRecordConsoleCases {

using namespace NRV::Testing;

const std::string SYNTAX = "Syntax error in command ";
const std::string SUCCESS = "\"status\" : \"success\"";

// Builds a row that passes when the answer holds `part` anywhere, so the rest of a JSON answer
// (ids, data, spacing) does not matter.
ConsoleCase contains(const std::string& line, const std::string& part) {
    return {line, part, ConsoleCase::CONTAINS};
}

class RadiocoreRecordConsoleTest : public ::testing::Test {
protected:
    // An assertion failure here stops the test before its body runs, and the rig's log is attached
    // to show why the server did not come up.
    void SetUp() override { ASSERT_TRUE(rig.start()) << rig.log(); }

    RadiocoreConsoleRig rig;
};

TEST_F(RadiocoreRecordConsoleTest, PacketQueueAndGatewayCommandsOverUdp) {
    // Rows built from two strings take ConsoleCase's default mode instead of CONTAINS. "delete
    // all" answers success with null data even on an empty queue, while deleting for one unknown
    // deveui fails on the missing session.
    const std::vector<ConsoleCase> cases = {
        {"packet up json", "[]\r\n"},
        {"packets join json", "[]\r\n"},
        {"packet list delete", ""},
        {"packet bogus", SYNTAX + "\"packet bogus\"\nWord 2\n"},
        {"packet queue json", "[]\r\n"},
        {"packet queue", "ID      Dev EUI                  Size  Port  Priority  ACK  RxWnd  Retry Max  Retry Cnt  "
                         "Queued                    Payload\n"},
        {"packet queue delete all", "{\n\t\"data\" : null,\n\t\"status\" : \"success\"\n}"},
        contains("packet queue delete nothing", "\"deveui\" : \"Failed to parse deveui\""),
        contains("packet queue delete 00-80-00-00-00-00-e1-9c", "\"message\" : \"Failed to find device session\""),
        contains(R"(packet queue add {"data": "AQID", "deveui": "00-80-00-00-00-00-e1-9c"})",
                 "\"message\" : \"Failed to find device\""),
        contains(R"(packet queue add {"deveui": "00-80-00-00-00-00-e1-9c"})", "\"data\" : \"Field 'data' is required\""),
        {"gateway list json", "[]\r\n"},
        {"gateway delete", "usage: gateways delete <GW-EUI>\n"},
        contains("gateway delete 00-80-00-00-00-a0-00-01",
                 "\"message\" : \"Gateway 00-80-00-00-00-a0-00-01 not found\""),
        {"gateway stats", SYNTAX + "\"gateway stats\"\nWord 2\n"},
    };
    // expectAnswers is handed a sender that turns a line into its answer. This one asks over UDP,
    // and the lambda captures `this` so it reaches the fixture's rig.
    expectAnswers([this](const std::string& line) { return rig.ask(line); }, cases);
    // A position of 0 means the answer opens with the table header, so text before it fails the
    // check as surely as a missing header.
    EXPECT_EQ(0u, rig.ask("gateway").find("Mac Addr                 IP Address       IP Port  Version  Last Seen"));
}

TEST_F(RadiocoreRecordConsoleTest, RecordsLiveThroughAddUpdateAndDeleteOverUdp) {
    // The order matters. Appnet u-1 is fetched by its uuid and then by its eui after the update,
    // and its second delete must fail because the first removed it. The second np-1 add hits the
    // profile the row before created. An update with no profile fields is refused before one with
    // rx1_delay succeeds.
    const std::vector<ConsoleCase> cases = {
        {"appnet list json", "[]\r\n"},
        contains(R"(appnet add {"app_net_id": "a1", "app_net_uuid": "u-1", "eui": "00-80-00-00-00-00-00-07", "url": "http://one"})",
                 SUCCESS),
        contains("appnet get u-1", "\"url\" : \"http://one\""),
        contains(R"(appnet update {"app_net_uuid": "u-1", "url": "http://two"})", SUCCESS),
        contains("appnet get 00-80-00-00-00-00-00-07", "\"url\" : \"http://two\""),
        contains("appnet add {\"app_net_uuid\": \"u-2\"}", "\"message\" : \"Missing required field app_net_id\""),
        contains("appnet delete u-1", SUCCESS),
        contains("appnet delete u-1", "\"message\" : \"Application Network u-1 does not exist\""),
        {"appnet bogus", SYNTAX + "\"appnet bogus\"\nWord 2\n"},

        contains(R"(adr add {"adr_policy_id": "fast", "adr_policy_uuid": "p-1", "adr_step": 2})", SUCCESS),
        contains("adr list json", "\"adr_policy_uuid\" : \"p-1\""),
        contains(R"(adr update {"adr_policy_uuid": "p-1", "adr_step": 3})", SUCCESS),
        contains("adr list json", "\"adr_step\" : 3"),
        contains("adr add [1]", "\"input\" : \"[1] \""),
        contains("adr delete p-1", SUCCESS),
        {"adr delete", "usage: adr delete <ADR-POLICY-UUID>\n"},

        contains(R"(profile network add {"network_profile_id": "np-1", "rx1_delay": 1})", SUCCESS),
        contains(R"(profile network add {"network_profile_id": "np-1"})",
                 "Failed to create network profile, profile with ID np-1 already exists"),
        contains(R"(profiles network update {"network_profile_id": "np-1"})",
                 "No network profile fields found in json configuration"),
        contains(R"(profiles network update {"network_profile_id": "np-1", "rx1_delay": 2})", SUCCESS),
        contains("profile network list json", "\"network_profile_id\" : \"np-1\""),
        contains("profile network delete np-1", SUCCESS),
        contains(R"(profile device add {"device_profile_id": "dp-1", "supports_class_b": true, "supports_class_c": false, "mac_version": "1.0.3", "reg_params_revision": "B", "supports_join": true, "max_eirp": 16, "rf_region": "EU868"})",
                 "Missing required field class_b_timeout"),
        {"profile networks", SYNTAX + "\"profile networks\"\nWord 2\n"},
        {"profile", SYNTAX + "\"profile\"\nWord 1\n"},
    };
    // The same runner and UDP sender as the first test, over the record rows.
    expectAnswers([this](const std::string& line) { return rig.ask(line); }, cases);
}

TEST_F(RadiocoreRecordConsoleTest, RecordCommandsThroughRadioctl) {
    // The profile made here is deleted by a later row of this table. Both "profile" and "profiles"
    // are accepted as the command word.
    const std::vector<ConsoleCase> cases = {
        contains(R"(profile network add {"network_profile_id": "via-radioctl", "redundancy": 1})", SUCCESS),
        contains("profiles network list json", "\"network_profile_id\" : \"via-radioctl\""),
        contains("profiles network delete via-radioctl", SUCCESS),
        {"packet queue json", "[]\r\n"},
        {"gateway list json", "[]\r\n"},
    };
    // The same rows are checked, but each line goes through rig.radioctl instead of the UDP
    // console.
    expectAnswers([this](const std::string& line) { return rig.radioctl(line); }, cases);
}

}  // namespace RadiocoreRecordConsoleCases
}  // namespace
