// Profiles, application networks and ADR policies on the console: each
// change must reach the database and the list the MAC layer reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FamilyTestSupport.h"

namespace {

using FamilyTest::isSyntaxError;

// Adds three helpers to the console fixture. One gives the message text of an answer. One checks
// for success and records a failure naming the command and the whole answer. One looks a key up in
// a live list while holding that list's mutex.
class RecordCommandsTest : public FamilyTest::ConsoleFixture {
protected:
    // If the answer has no message member, jsoncpp reads the missing member as null, and asString
    // turns it into an empty text.
    std::string message(const std::string& line) { return runJson(line)["message"].asString(); }
    // EXPECT_EQ records the failure but lets the test go on. The returned flag lets callers use
    // ASSERT_TRUE where later steps would make no sense after a failed command.
    bool succeeds(const std::string& line) {
        const Json::Value answer = runJson(line);
        EXPECT_EQ(answer["status"].asString(), "success") << line << "\n" << answer;
        return answer["status"].asString() == "success";
    }
    // Works for any list type that offers mutex(), list().find(key) and a Records::Element type.
    // Callers compare the element with nullptr and dereference it with ->, so a key that is not
    // held gives a null element.
    template <typename List>
    static typename List::Records::Element listed(List& list, const std::string& key) {
        // The guard holds the list's own mutex only for the lookup. It is released when the
        // element is returned.
        std::lock_guard<std::mutex> guard(list.mutex());
        return list.list().find(key);
    }
};

// Holds the device-profile members that every device-profile case shares. It has no braces, so
// each test can append its class B members or a changed region and then close the object itself.
const char* const DEVICE_PROFILE_BASE =
    R"("device_profile_id": "dp1", "supports_class_c": false, "mac_version": "1.0.3",
       "reg_params_revision": "B", "supports_join": true, "max_eirp": 16, "rf_region": "EU868")";

// Follows one network profile from add to delete. After each change it checks the database row,
// the live list entry and the console's answers.
TEST_F(RecordCommandsTest, NetworkProfileLivesInDatabaseAndListThroughItsWholeLife) {
    // The ID contains a blank. The delete at the end passes "np 1" as two words and still reaches
    // this profile.
    ASSERT_TRUE(succeeds(R"(profile network add {"network_profile_id": "np 1", "rx1_delay": 1})"));
    EXPECT_EQ(value("SELECT rx1_delay FROM network_profiles WHERE network_profile_id = 'np 1';"), "1");
    // This is an ASSERT because the check after the update dereferences the same entry.
    ASSERT_NE(listed(networkProfileList(), "np 1"), nullptr);

    EXPECT_EQ(message(R"(profile network add {"network_profile_id": "np 1"})"),
              "Failed to create network profile, profile with ID np 1 already exists");

    // The plural "profiles" is accepted here as a spelling of "profile". The change must show up
    // both in the table and in the live entry's rx1_delay.
    ASSERT_TRUE(succeeds(R"(profiles network update {"network_profile_id": "np 1", "rx1_delay": 3})"));
    EXPECT_EQ(value("SELECT rx1_delay FROM network_profiles WHERE network_profile_id = 'np 1';"), "3");
    EXPECT_EQ(listed(networkProfileList(), "np 1")->rx1_delay.value(), 3);

    // Picks out this profile from the JSON list by its ID. If it is missing, the checks below fail
    // on a null value.
    Json::Value added;
    for (const Json::Value& profile : runJson("profile network list json")) {
        if (profile["network_profile_id"] == "np 1") added = profile;
    }
    EXPECT_EQ(added["rx1_delay"].asInt(), 3);
    // A column that was never set is listed as a member with a null value, not left out of the
    // record.
    EXPECT_TRUE(added.isMember("adr_step"));
    EXPECT_TRUE(added["adr_step"].isNull());

    ASSERT_TRUE(succeeds("profile network delete np 1"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM network_profiles WHERE network_profile_id = 'np 1';"), "0");
    EXPECT_EQ(listed(networkProfileList(), "np 1"), nullptr);
    // Deleting a second time answers with the not-exists text rather than success.
    EXPECT_EQ(message("profile network delete np 1"), "Network Profile np 1 does not exist");
}

// Every failing command must answer its own text and leave both tables unchanged. Afterwards only
// the policy added first remains, and no application network exists.
TEST_F(RecordCommandsTest, FailedChangesAnswerTheirTextAndChangeNothing) {
    // This policy gives the duplicate-UUID case and the delete case something to collide with.
    ASSERT_TRUE(succeeds(R"(adr add {"adr_policy_id": "fast", "adr_policy_uuid": "u-1"})"));
    struct Case {
        const char* line;
        const char* message;
    };
    // A few cases show the order of the checks. An update with only the ID answers "No ... fields
    // found" before it looks the profile up, and with a field it answers "not found". A duplicate
    // ADR add is judged by UUID: "again" is a new ID, yet u-1 is refused. "adr delete fast" fails
    // because delete takes the UUID, and "fast" is only the policy's ID.
    const std::vector<Case> cases = {
        {"profile network add", "Invalid json network profile configuration, object expected"},
        {R"(profile network update {"network_profile_id": "np1"})",
         "No network profile fields found in json configuration"},
        {R"(profile network update {"network_profile_id": "np1", "redundancy": 2})", "network profile not found"},
        {R"(profile network update {"redundancy": 2})", "'network_profile_id' required to update device"},
        {R"(appnet add {"app_net_id": "a", "app_net_uuid": "u", "url": "http://x"})", "Missing required field eui"},
        {R"(appnet add {"app_net_uuid": "u", "eui": "00-11"})", "Missing required field app_net_id"},
        {R"(appnet update {"app_net_uuid": "nope"})", "application network not found"},
        {R"(appnet update {"url": "x"})", "'app_net_uuid' required to update application network"},
        {R"(adr add {"adr_policy_id": "again", "adr_policy_uuid": "u-1"})",
         "Failed to create adr policy, adr_policy with ID u-1 already exists"},
        {R"(adr update {"adr_policy_uuid": "u-2"})", "adr policy not found"},
        {"adr update []", "Invalid json adr policy configuration, object expected"},
        {"appnet get nothing-like-it", "application network not found"},
        {"adr delete fast", "Adr Policy fast does not exist"},
    };
    // The streamed line names which case failed.
    for (const Case& each : cases) EXPECT_EQ(message(each.line), each.message) << each.line;
    EXPECT_EQ(value("SELECT COUNT(*) FROM adr_policies;"), "1");
    EXPECT_EQ(value("SELECT COUNT(*) FROM application_networks;"), "0");
}

TEST_F(RecordCommandsTest, AddsThatRefuseTheirTextEchoTheInput) {
    // A refused ADR add echoes the rest of the command line in an "input" member.
    const Json::Value answer = runJson("adr add [1, 2]");
    EXPECT_EQ(answer["message"].asString(), "Invalid json adr policy configuration, object expected");
    // The echoed text "[1, 2] " ends with a blank after the last word.
    EXPECT_EQ(answer["input"].asString(), "[1, 2] ");
    // The network-profile add does not echo its input.
    EXPECT_FALSE(runJson("profile network add [1]").isMember("input"));
}

// A profile that claims class B must carry every class B member. A wrong type for the flag fails
// too, and neither attempt may leave a row.
TEST_F(RecordCommandsTest, DeviceProfileNeedsTheMembersOfTheClassesItSupports) {
    // Gives every class B member except ping_slot_periodicity, so that member is the one the
    // answer names.
    const std::string classB = std::string(R"(profile device add {)") + DEVICE_PROFILE_BASE +
                               R"(, "supports_class_b": true, "class_b_timeout": 5, "ping_slot_datarate": 3,
                                  "ping_slot_frequency": 869.525})";
    EXPECT_EQ(message(classB), "Missing required field ping_slot_periodicity");
    // The text "yes" where a boolean belongs only has to give status "fail"; the message text is
    // not checked.
    EXPECT_EQ(runJson(std::string("profile device add {") + DEVICE_PROFILE_BASE + R"(, "supports_class_b": "yes"})")
                  ["status"].asString(),
              "fail");
    EXPECT_EQ(value("SELECT COUNT(*) FROM device_profiles WHERE device_profile_id = 'dp1';"), "0");

    // With supports_class_b false, none of the class B members are required.
    const std::string plain = std::string("profile device add {") + DEVICE_PROFILE_BASE + R"(, "supports_class_b": false})";
    ASSERT_TRUE(succeeds(plain));
    ASSERT_NE(listed(deviceProfileList(), "dp1"), nullptr);
    EXPECT_EQ(message(plain), "Failed to create device profile, profile with ID dp1 already exists");

    // The update repeats the whole base and changes only rf_region. The list and the table must
    // both show US915 afterwards.
    ASSERT_TRUE(succeeds(std::string("profile device update {") + DEVICE_PROFILE_BASE +
                         R"(, "supports_class_b": false, "rf_region": "US915"})"));
    EXPECT_EQ(listed(deviceProfileList(), "dp1")->rf_region, "US915");
    EXPECT_EQ(value("SELECT rf_region FROM device_profiles WHERE device_profile_id = 'dp1';"), "US915");

    // A row the list does not hold is still deleted.
    FamilyTest::clearList(deviceProfileList());
    ASSERT_TRUE(succeeds("profiles device delete dp1"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM device_profiles WHERE device_profile_id = 'dp1';"), "0");
}

// Adds an application network, then reaches it by UUID and by EUI. It updates the URL, deletes the
// network, and checks both the table and the live list each time.
TEST_F(RecordCommandsTest, ApplicationNetworkIsFoundByUuidOrEuiAndUpdatedLive) {
    // The options object carries the username, which the live entry later exposes as its own
    // username field.
    ASSERT_TRUE(succeeds(R"(appnet add {"app_net_id": "a1", "app_net_uuid": "u-7", "eui": "00-80-00-00-00-00-00-07",
                                        "url": "http://one", "options": {"username": "op"}})"));
    const Json::Value byUuid = runJson("appnet get u-7");
    EXPECT_EQ(byUuid["app_net_id"].asString(), "a1");
    // The dashed EUI resolves to the very same record as the UUID does.
    EXPECT_EQ(runJson("appnet get 00-80-00-00-00-00-00-07"), byUuid);

    ASSERT_TRUE(succeeds(R"(appnet update {"app_net_uuid": "u-7", "url": "http://two"})"));
    EXPECT_EQ(value("SELECT url FROM application_networks;"), "http://two");
    EXPECT_EQ(listed(applicationNetworkList(), "u-7")->url, "http://two");
    // The update sent only the URL, yet the username stored at add time is still on the live
    // entry.
    EXPECT_EQ(listed(applicationNetworkList(), "u-7")->username, "op");

    ASSERT_TRUE(succeeds("appnet delete u-7"));
    EXPECT_EQ(listed(applicationNetworkList(), "u-7"), nullptr);
    // An empty JSON list answers "[]" followed by CRLF.
    EXPECT_EQ(run("appnet list json"), "[]\r\n");
}

// Shows that ADR UUIDs may contain blanks. Unset min/max bounds print as null in the table and in
// JSON.
TEST_F(RecordCommandsTest, AdrPolicyKeysMayHoldBlanksAndUnsetBoundsShowAsNull) {
    // The UUID is written with three blanks. Every later command reaches it as "two words" with
    // one blank, so the run of blanks arrives as a single blank.
    ASSERT_TRUE(succeeds(R"(adr add {"adr_policy_id": "p", "adr_policy_uuid": "two   words", "adr_step": 2})"));
    const std::string table = run("adr");
    // The table pads each column to 20 characters: "2" plus 19 blanks makes 20, and "null" plus 16
    // blanks makes 20. So a step of 2 is followed by two unset bounds printed as null.
    const std::string bounds = "2" + std::string(19, ' ') + "null" + std::string(16, ' ') + "null";
    EXPECT_NE(table.find(bounds), std::string::npos) << table;
    const Json::Value list = runJson("adr list json");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0]["adr_min"].isNull());

    // The update, the list lookup and the delete all use the single-blank spelling of the UUID.
    ASSERT_TRUE(succeeds(R"(adr update {"adr_policy_uuid": "two words", "adr_min_dr": 1})"));
    EXPECT_EQ(value("SELECT adr_min_dr FROM adr_policies;"), "1");
    EXPECT_EQ(listed(adrPolicyList(), "two words")->adr_min_dr.value(), 1);

    // Delete takes the rest of the line, both words, as the UUID.
    ASSERT_TRUE(succeeds("adr delete two words"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM adr_policies;"), "0");
    EXPECT_EQ(listed(adrPolicyList(), "two words"), nullptr);
}

TEST_F(RecordCommandsTest, WordsOutsideTheGrammarAreSyntaxErrorsAndMissingKeysGetTheUsage) {
    // Each of these lines is outside the command grammar, including a misspelled plural "networks"
    // and an unknown subcommand.
    for (const char* line : {"profile", "profile networks", "appnet bogus", "adr show", "profile device json"})
        EXPECT_TRUE(isSyntaxError(run(line))) << line;
    struct Case {
        const char* line;
        const char* usage;
    };
    // A delete without its key answers with the usage text instead of an error. The profile usages
    // spell "profiles" even when the command was typed as "profile".
    for (const Case& each : std::vector<Case>{{"appnet delete", "usage: appnet delete <APP-NET-UUID>\n"},
                                             {"adr delete", "usage: adr delete <ADR-POLICY-UUID>\n"},
                                             {"profile device delete", "usage: profiles device delete <DEV-PROFILE-ID>\n"},
                                             {"profile network delete",
                                              "usage: profiles network delete <NETWORK-PROFILE-ID>\n"}})
        EXPECT_EQ(run(each.line), each.usage);
}

TEST_F(RecordCommandsTest, EmptyListsAnswerTheHeaderOrAnEmptyArray) {
    // "profiles devices" gives the same answer as "profile device list".
    EXPECT_EQ(run("profiles devices"), run("profile device list"));
    // An empty application-network table starts with its padded header.
    EXPECT_EQ(run("appnet").find("App EUI                  App ID      "), 0u);
    // The only newline is the final character, so the empty table is just the header line.
    EXPECT_EQ(run("appnet").find('\n'), run("appnet").size() - 1);
    EXPECT_EQ(run("adr list json"), "[]\r\n");
}

}  // namespace
