// How the command controller answers: listings, unknown and unbuilt words,
// refused methods and the permission path of the cellular aliases.
#include "controllers/command/CommandControllers.h"

#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "session/PermissionManager.h"
#include "session/RoleDescriptor.h"

using NRV::API::PermissionManager;
using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::CommandController;
using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;

namespace {

// The role of every request in this file except the permission test, so those answers do not
// depend on a role that lacks rights.
const UserRole& admin() { return UserRole::admin(); }

// The JSON array that a GET under command/radio answers with when the path holds no radio word, an
// unknown one or one without a read side; it is sorted in byte order like the top-level listing.
const char* const RADIO_WORDS = R"(["check_sim_status", "cmd", "firmware_check", "firmware_pre_upgrade",
    "firmware_upgrade", "set_mdn", "supported_cellular_modes", "unlock_sim_card", "upgrade_firmware",
    "vzw_force_class3_apn", "vzw_reset_class3_apn"])";

TEST(CommandController, GetListsEveryWordOfTheCommandListInByteOrder) {
    CommandController controller;
    const Response& answer = controller.get(admin(), "command", Json::Value());
    EXPECT_EQ(200, answer.getCode());
    // Byte order puts a word before its longer forms, so "restart" comes before
    // "restart_node_red", and "ppp_start" comes before "ppp_stop" because 'a' sorts before 'o'.
    EXPECT_EQ(parseJson(R"(["call_home_disable", "call_home_enable", "checkin_to_fleetora", "clean_oem",
        "continuous_ping_start", "continuous_ping_stop", "curl_passwd", "custom_apps_allow",
        "database_version_check", "ddns_update", "download_config", "firmware_check", "firmware_pre_upgrade",
        "firmware_upgrade", "legacy_sync", "loglvl_debug", "loglvl_info", "loglvl_trace", "loglvl_warning",
        "node_red_status", "passwd", "ping", "ppp_start", "ppp_stop", "ppp_toggle", "radio", "remove_icon",
        "remove_image", "remove_logo", "reset_bluetooth", "reset_modem", "reset_wifi", "restart",
        "restart_node_red", "restore_defaults", "restore_factory", "revert", "save", "save_oem", "save_restart",
        "setup_pellmar_console", "telit_upgrade", "upload_config", "upload_icon", "upload_image",
        "upload_logo"])"),
              answer.getResult())
        << compactJson(answer);
    // The count is checked apart from the array, so a word that is added or dropped also shows up
    // as a size mismatch next to the list diff.
    EXPECT_EQ(46u, answer.getResult().size());
    // Listed words are words of the command table, built or not.
    for (const Json::Value& word : answer.getResult())
        EXPECT_EQ(1u, controller.getCommandTable().count(word.asString())) << word.asString();
}

// Each row names a method, a path and the answer expected from the command tables; a row with an
// error expects a failure, and any other row expects a success with the given result.
TEST(CommandController, AnswersEachRequestAsTheCommandTablesSay) {
    struct Case {
        const char* method;
        const char* path;
        int code;
        // The error is tested through its first character in the loop, so "" is what makes a row a
        // success row.
        const char* error;   // empty on success
        // The result is parsed with parseJson, so "null" means a JSON null result, as the firmware
        // upload hint returns.
        const char* result;  // JSON of the result on success
    };
    const Case cases[] = {
        // A listed word without a read side, and a word that is not listed.
        {"GET", "command/save", 400, "unknown command", ""},
        {"GET", "command/sync_passwd", 400, "unknown command", ""},
        {"GET", "command/nosuch", 400, "unknown command", ""},
        // The upload hint of the firmware commands.
        {"GET", "command/firmware_upgrade", 200, "", "null"},
        {"GET", "command/firmware_check/extra", 200, "", "null"},
        // A radio word without a read side, or none, lists the radio words.
        {"GET", "command/radio", 200, "", RADIO_WORDS},
        {"GET", "command/radio/nonsense", 200, "", RADIO_WORDS},
        {"GET", "command/radio/unlock_sim_card", 200, "", RADIO_WORDS},
        // POST of no word, an unknown word, and words whose work is not built.
        {"POST", "command", 400, "unknown command", ""},
        {"POST", "command/nosuch", 400, "unknown command", ""},
        // A built word runs its handler, whose refusal is the answer.
        {"POST", "command/ping", 400, "[ip] is not a valid ip address or domain name", ""},
        {"POST", "command/radio", 400, "unknown command", ""},
        {"POST", "command/radio/nonsense", 400, "unknown command", ""},
        {"PUT", "command/save", 405, "Command does not handle PUT.", ""},
        {"DELETE", "command/save", 405, "Command does not handle delete.", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.method) + " " + test.path);
        // Each row gets a new controller, so no state or held response from an earlier row reaches
        // the next; the returned Response is a reference and is only read while this controller is
        // alive.
        CommandController controller;
        const Json::Value data(Json::objectValue);
        const Json::Value request(Json::objectValue);
        const std::string method = test.method;
        // Any method other than GET, POST or PUT goes to remove, which is how the DELETE row is
        // sent.
        const Response& answer = method == "GET"    ? controller.get(admin(), test.path, request)
                                 : method == "POST" ? controller.add(admin(), test.path, data, request)
                                 : method == "PUT"  ? controller.edit(admin(), test.path, data, request)
                                                    : controller.remove(admin(), test.path, request);
        EXPECT_EQ(test.code, answer.getCode()) << compactJson(answer);
        // A non-empty error text selects the failure checks, and both the text and the error flag
        // must match.
        if (*test.error != '\0') {
            EXPECT_EQ(test.error, answer.getErrorText());
            EXPECT_TRUE(answer.isError());
        } else {
            EXPECT_TRUE(answer.isSuccess());
            EXPECT_EQ(parseJson(test.result), answer.getResult()) << compactJson(answer);
        }
    }
}

// The upload hint is read with the response's own operator[], outside getResult, whose value for
// this path is null.
TEST(CommandController, UploadHintIsAnEnvelopeMember) {
    CommandController controller;
    const Response& answer = controller.get(admin(), "command/firmware_upgrade", Json::Value());
    EXPECT_EQ("upload", answer["type"].asString());
    // The hint belongs to that answer only.
    EXPECT_FALSE(controller.get(admin(), "command", Json::Value()).isMember("type"));
}

TEST(CommandController, UnknownCommandsAreLoggedWithTheirWord) {
    LogCapture log;
    CommandController controller;
    controller.add(admin(), "command", Json::Value(), Json::Value());
    controller.add(admin(), "command/reboot_now", Json::Value(), Json::Value());
    // A POST with no word after "command" is logged with empty brackets, because the logged word
    // is the empty path part.
    EXPECT_TRUE(log.contains("[CMDCTRLR] Unknown command []")) << log.text();
    EXPECT_TRUE(log.contains("[CMDCTRLR] Unknown command [reboot_now]")) << log.text();
}

// Both alias spellings map to the radio pass-through path, so a permission granted on
// command/radio/cmd also covers them; any other path comes back unchanged.
TEST(CommandController, CellularAliasesAreCheckedAsTheRadioPassThrough) {
    EXPECT_EQ("command/radio/cmd", CommandController::normalizePermissionPath("command/cellcmd"));
    EXPECT_EQ("command/radio/cmd", CommandController::normalizePermissionPath("command/cell_cmd"));
    EXPECT_EQ("command/save", CommandController::normalizePermissionPath("command/save"));

    // A role that may only POST the radio pass-through.
    PermissionManager& manager = PermissionManager::instance();
    NRV::API::RoleDescriptor role;
    std::string error;
    // Each permission holds five flags; only the third flag of command/radio/cmd is true, and the
    // checks below show that this lets a POST through while a GET is refused.
    ASSERT_TRUE(role.fromJson(parseJson(R"({"name": "radioop", "description": "", "permissions": {
        "command": [false, false, false, false, false],
        "command/radio/cmd": [false, false, true, false, false]}})"),
                              error))
        << error;
    ASSERT_TRUE(manager.addRole(role, true, error)) << error;

    CommandController controller;
    // Without this call the controller would not check this manager, and the 403 answers below
    // depend on that check.
    controller.setPermissionManager(&manager);
    const UserRole radioOperator("radioop");
    // Permitted through, then refused by the dispatch: the work is not built.
    for (const char* path : {"command/cellcmd", "command/cell_cmd"}) {
        SCOPED_TRACE(path);
        // The permission check passes through the alias, so the 400 answer comes from the dispatch
        // and not from the role.
        EXPECT_EQ(400, controller.add(radioOperator, path, Json::Value(), Json::Value()).getCode());
        // A GET on the same alias gets 403, because the role has only the POST flag.
        EXPECT_EQ(403, controller.get(radioOperator, path, Json::Value()).getCode());
    }
    // command/save falls under "command", whose flags are all false, so it is refused with an
    // error text that names the role.
    const Response& refused = controller.add(radioOperator, "command/save", Json::Value(), Json::Value());
    EXPECT_EQ(403, refused.getCode());
    EXPECT_EQ("Request not permitted for [radioop] role.", refused.getErrorText());
    manager.removeRole("radioop");
}

}  // namespace
