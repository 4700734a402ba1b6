// The cellular radio's device commands through lighttpd and the real
// apiserver, as a remote administrator: AT commands, the radio sub-command
// table, the SIM, the MDN and the supported modes, the radio firmware roads
// and the class 3 APN commands, with the radio tools and scripts as
// recording stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiRadioCommandsCases {

using namespace NRV::Testing;

using TestJson::compact;
using TestJson::parseOrNull;

// The MD5 of `content` as md5sum prints it.
std::string md5Of(const std::string& content) {
    // The content goes to a file in the root, because md5sum hashes files.
    writeBoardFile("/tmp/md5-input", content);
    std::string output;
    // md5sum gets the path mapped into the test root, not the board path.
    EXPECT_EQ(0, NRV::System::execute("md5sum", {mapIntoRoot("/tmp/md5-input")}, output));
    // md5sum prints the hex digest, a space and the file name; only the digest before the first
    // space is kept.
    return output.substr(0, output.find(' '));
}

// The label appears in both messages, so a failing table row can be identified. An answer with no
// error member compares equal to "".
void expectAnswer(const ApiReply& reply, int code, const std::string& error, const std::string& label) {
    EXPECT_EQ(code, reply.envelope["code"].asInt()) << label << ": " << reply.reply.body;
    EXPECT_EQ(error, reply.envelope["error"].asString()) << label;
}

class ApiRadioCommands : public LoggedInApi {
protected:
    ApiRadioCommands() : LoggedInApi(withoutUploadPause()) {}

    void prepareRoot() override {
        // Removes the records, fixtures and upgrade lock left in this root by an earlier test, so
        // call logs start empty and no upgrade starts out held or locked.
        LoggedInApi::prepareRoot();
        // The tools' records, fixtures and lock of an earlier test in this root.
        removeBoardPath("/calls");
        removeBoardPath("/fixtures/radio_fw_upgrade");
        removeBoardPath("/var/lock/radio_fwu_lock");
        // A default radio record, so the commands find one even in tests that never call setRadio.
        writeBoardFile("/fixtures/cellctl/static", R"({"code": "TZH5", "simCarrierCode": "vz"})");
        writeBoardFile("/fixtures/cellctl/dynamic", R"({"netreg": "REGISTERED", "rssi": 11})");
    }

    // The default body "{}" gives commands that take no arguments a valid JSON object.
    ApiReply post(const std::string& path, const std::string& body = "{}") { return send("POST", path, body); }

    // The radio record the commands read, once the radio has collected it.
    void setRadio(const std::string& code, const std::string& carrier, const std::string& netreg, int rssi) {
        // Both radio fixtures are rewritten. The server only sees them once it has collected them,
        // hence the wait below.
        writeBoardFile("/fixtures/cellctl/static", R"({"code": ")" + code + R"(", "simCarrierCode": ")" +
                                                       carrier + "\"}");
        writeBoardFile("/fixtures/cellctl/dynamic",
                       R"({"netreg": ")" + netreg + R"(", "rssi": )" + std::to_string(rssi) + "}");
        const bool collected = waitFor(
            [&] {
                // apply=now asks for a fresh collection on each poll. The rssi must be an integer
                // equal to the one written, so a string such as "11" would not count.
                const Json::Value record = send("GET", "stats/radio?apply=now").envelope["result"];
                return record["code"].asString() == code && record["simCarrierCode"].asString() == carrier &&
                       record["netreg"].asString() == netreg && record["rssi"].isIntegral() &&
                       record["rssi"].asInt() == rssi;
            },
            60000);
        // On timeout, the record the server last held is printed.
        ASSERT_TRUE(collected) << compact(send("GET", "stats/radio").envelope);
    }

    ApiReply upload(const std::string& path, const std::string& fileName, const std::string& content) {
        // Every upload path here is a command under "command/".
        return uploadFile("command/" + path, fileName, content);
    }

    // Waits until the init script stand-in `name` recorded `line` `count` times.
    static bool waitForServiceCalls(const std::string& name, const std::string& line, std::size_t count) {
        // Uses ">=", so extra calls do not make the wait fail. Callers that need an exact count
        // check it separately after the wait.
        return waitFor([&] { return countLines(recordedCalls(name), line) >= count; }, 30000);
    }

    static void setCall(const std::string& file, const std::string& content) {
        // Files under /calls set a tool's printed output (".out") and exit status (".exit"), as
        // the tests below use them.
        writeBoardFile("/calls/" + file, content);
    }

    // The upgrade tool waits until released, so that what it was handed
    // can be looked at while it runs.
    static void holdUpgrade() { writeBoardFile("/fixtures/radio_fw_upgrade/hang", ""); }
    static void releaseUpgrade() { removeBoardPath("/fixtures/radio_fw_upgrade/hang"); }
    void TearDown() override {
        // Releasing first means that a test which fails while holding the upgrade does not leave
        // the tool waiting into the base teardown.
        releaseUpgrade();
        LoggedInApi::TearDown();
    }

    // The one file, in the one folder, that the upload folder gained since
    // it held `before` (a path in the root); "" when it is not one of each.
    static std::string keptSince(const std::vector<std::string>& before) {
        // Compares the current entries of /var/tmp with the earlier listing. The result is only a
        // path when exactly one new folder with exactly one file appeared; any other shape returns
        // "", which makes the caller's later checks fail.
        std::vector<std::string> added;
        for (const std::string& name : boardFolderEntries("/var/tmp")) {
            if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
        }
        if (added.size() != 1) return "";
        const std::vector<std::string> files = boardFolderEntries("/var/tmp/" + added[0]);
        // The result is mapped into the root, so it compares with the paths that the tools record.
        return files.size() == 1 ? mapIntoRoot("/var/tmp/" + added[0] + "/" + files[0]) : "";
    }

    // The path that the upgrade tool was handed, once it runs.
    static std::string upgradedImage() {
        // Waits up to 30 s for the first record, then requires exactly one line, that is, one call
        // with one argument.
        EXPECT_TRUE(waitFor([] { return !recordedCalls("radio_fw_upgrade").empty(); }, 30000));
        const std::string call = recordedCalls("radio_fw_upgrade");
        EXPECT_EQ(call.size() - 1, call.find('\n')) << call;
        return call.substr(0, call.find('\n'));
    }

    // Everything before the last slash. A path without a slash comes back whole, because rfind
    // gives npos.
    static std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
};

// ---- AT commands, the radio table, SIM and MDN ----------------------------------

TEST_F(ApiRadioCommands, AtCommandsPassTheirTextAndTimeoutToTheRadioTool) {
    // Every AT command in this test gets this fixture output, with its carriage returns kept.
    writeBoardFile("/fixtures/cellcmd/at", "Telit\r\nOK\r\n");
    struct Case {
        const char* path;
        const char* body;
        // The three paths are aliases. A timeout, zero included, is passed as "-t" and its value;
        // without one, no "-t" is passed. The AT text is one argument, even with "$" and a quote
        // in it.
        const char* argv;  // what cellcmd.log gains: "--" and one argument a line
    } cases[] = {
        {"command/cellcmd", R"({"at": "ATI", "timeout": 500})", "--\n-t\n500\n--\nATI\n"},
        {"command/cell_cmd", R"({"at": "AT+CSQ", "timeout": 0})", "--\n-t\n0\n--\nAT+CSQ\n"},
        {"command/radio/cmd", R"({"at": "AT$'x"})", "--\n--\nAT$'x\n"},
    };
    for (const Case& c : cases) {
        // Clears the log before each case, so the comparison sees only that case's call.
        removeBoardPath("/calls/cellcmd.log");
        const ApiReply reply = post(c.path, c.body);
        expectAnswer(reply, 200, "", c.path);
        EXPECT_EQ("Telit\r\nOK\r\n", reply.envelope["result"].asString()) << c.path;
        EXPECT_EQ(c.argv, recordedCalls("cellcmd")) << c.path;
    }

    // A failing tool passes its words on; a silent one gets a text of ours.
    writeBoardFile("/fixtures/cellcmd/at", "ERROR\r\n");
    // A nonzero exit still returns the tool's output as the result.
    writeBoardFile("/fixtures/cellcmd/at.exit", "1");
    EXPECT_EQ("ERROR\r\n", post("command/cellcmd", R"({"at": "ATX"})").envelope["result"].asString());
    // With empty output, the server returns its own text naming the command, still with code 200.
    writeBoardFile("/fixtures/cellcmd/at", "");
    const ApiReply silent = post("command/cellcmd", R"({"at": "ATI"})");
    expectAnswer(silent, 200, "", "silent failure");
    EXPECT_EQ("Unknown Error While Processing Command: ATI", silent.envelope["result"].asString());

    // Refusals run nothing.
    removeBoardPath("/calls/cellcmd.log");
    // Negative, string and fractional timeouts share one refusal. Zero was accepted above.
    const std::string timeoutText = "[timeout] must be a positive value in milliseconds";
    const struct {
        const char* path;
        const char* body;
        const std::string error;
    } refusals[] = {
        {"command/cellcmd", R"({"command": "ATI"})", "[at] not specified.  Expecting radio AT command"},
        {"command/radio/cmd", R"({"at": 5})", "[at] not specified.  Expecting radio AT command"},
        {"command/cellcmd", R"({"at": "ATI", "timeout": -1})", timeoutText},
        {"command/cellcmd", R"({"at": "ATI", "timeout": "500"})", timeoutText},
        {"command/cellcmd", R"({"at": "ATI", "timeout": 1.5})", timeoutText},
    };
    for (const auto& r : refusals) expectAnswer(post(r.path, r.body), 400, r.error, r.body);
    // No refusal reached the tool: the log cleared before them is still empty.
    EXPECT_EQ("", recordedCalls("cellcmd"));

    // The bare radio path, a trailing slash and an unknown name are all refused alike.
    for (const char* path : {"command/radio", "command/radio/", "command/radio/nonsense"})
        expectAnswer(post(path), 400, "unknown command", path);
}

TEST_F(ApiRadioCommands, SimUnlockAnswersByTheToolAndStatusIsPassedThrough) {
    // The exit status picks the answer. Exit 0 gives 200 with "Success". Exit 1 with output gives
    // 400 and points to the SIM status. Exit 1 with no output gives 500. Exit 2 gives 500 even
    // with output.
    struct Case {
        const char* output;
        const char* exit;
        int code;
        const char* error;
    } cases[] = {
        {"", "0", 200, ""},
        {"+CME ERROR\nFailure: wrong PIN\n", "1", 400,
         "Failed to unlock the SIM card. Check SIM status to find the cause."},
        {"", "1", 500, "Failed to unlock the SIM card"},
        {"modem busy\n", "2", 500, "Failed to unlock the SIM card"},
    };
    for (const Case& c : cases) {
        writeBoardFile("/fixtures/cellcmd/unlock-sim-card", c.output);
        writeBoardFile("/fixtures/cellcmd/unlock-sim-card.exit", c.exit);
        removeBoardPath("/calls/cellcmd.log");
        // The PIN holds a quote, so any shell quoting would show in the recorded argument.
        const ApiReply reply = post("command/radio/unlock_sim_card", R"({"pin": "12'34"})");
        expectAnswer(reply, c.code, c.error, std::string("exit ") + c.exit);
        if (c.code == 200) {
            EXPECT_EQ("Success", reply.envelope["result"].asString());
        }
        // The PIN is one argument as given, never part of a shell line.
        EXPECT_EQ("--\n--unlock-sim-card\n12'34\n", recordedCalls("cellcmd"));
    }
    expectAnswer(post("command/radio/unlock_sim_card", R"({"code": "1234"})"), 400,
                 "[pin] not specified.  Expecting a valid PIN code", "no pin");
    // The PIN is not written to the log, whatever the outcome.
    EXPECT_EQ(std::string::npos, rig.apiserver()->output().find("12'34"));

    // JSON from the status tool is passed through as the result unchanged.
    writeBoardFile("/fixtures/cellctl/sim-status", R"({"state": "READY", "pinRetries": 3, "iccid": "8901"})");
    const ApiReply status = post("command/radio/check_sim_status");
    expectAnswer(status, 200, "", "status");
    EXPECT_EQ(parseOrNull(R"({"state": "READY", "pinRetries": 3, "iccid": "8901"})"), status.envelope["result"]);
    // Plain text from the status tool cannot be parsed as JSON and gives 500, like a missing
    // answer.
    writeBoardFile("/fixtures/cellctl/sim-status", "SIM READY\n");
    expectAnswer(post("command/radio/check_sim_status"), 500, "Unable to determine the SIM card status", "text");
    removeBoardPath("/fixtures/cellctl/sim-status");
    expectAnswer(post("command/radio/check_sim_status"), 500, "Unable to determine the SIM card status", "fails");
}

TEST_F(ApiRadioCommands, MdnIsSetThroughTheRadioAndModesAreRead) {
    writeBoardFile("/fixtures/cellcmd/set-mdn", "Success: MDN set\n");
    removeBoardPath("/calls/cellcmd.log");
    // MDN and MSL are passed as separate arguments after their flags, as recorded below.
    const ApiReply set = post("command/radio/set_mdn", R"({"mdn": "5555550100", "msl": "123456"})");
    expectAnswer(set, 200, "", "set_mdn");
    // The tool's output, with its trailing newline removed, is the result.
    EXPECT_EQ("Success: MDN set", set.envelope["result"].asString());
    EXPECT_EQ("--\n--set-mdn\n5555550100\n--msl\n123456\n", recordedCalls("cellcmd"));
    writeBoardFile("/fixtures/cellcmd/set-mdn", "Error: MSL refused\n");
    // Output starting with "Error:" becomes a 500 error with that text. Here no MSL is given, and
    // the call is still made.
    expectAnswer(post("command/radio/set_mdn", R"({"mdn": "5555550100"})"), 500, "Error: MSL refused", "refused");
    // A missing mdn is refused with 500, not 400.
    expectAnswer(post("command/radio/set_mdn", R"({"msl": "1"})"), 500, "Invalid args: Missing mdn param", "no mdn");

    writeBoardFile("/fixtures/cellctl/supported-cellular-modes", "2g,3g,4g\n");
    const ApiReply modes = send("GET", "command/radio/supported_cellular_modes");
    expectAnswer(modes, 200, "", "modes");
    // The modes text, with its trailing newline removed, is wrapped in an object under
    // supportedCellularModes.
    EXPECT_EQ(parseOrNull(R"({"supportedCellularModes": "2g,3g,4g"})"), modes.envelope["result"]);
    removeBoardPath("/fixtures/cellctl/supported-cellular-modes");
    expectAnswer(send("GET", "command/radio/supported_cellular_modes"), 500, "Can't get supported cellular modes",
                 "no modes");
}

// ---- Radio firmware --------------------------------------------------------------

TEST_F(ApiRadioCommands, DirectFlashTrustsTheClientsDigest) {
    const std::string image = "radio image bytes";
    // The digest is computed by md5sum, so it is lower-case hex.
    const std::string digest = md5Of(image);
    // The client's digest goes in the query. Only the digest is checked here; the flash tool is
    // what receives the image.
    const ApiReply flashed = upload("telit_upgrade?telitMD5=" + digest, "radio.bin", image);
    expectAnswer(flashed, 200, "", "flash");
    EXPECT_EQ("upload", flashed.envelope["type"].asString());
    // One call, with the request's own copy of the upload.
    const std::string firstCall = recordedCalls("telit_flash");
    // Exactly one line, that is, one flash call, whose argument is the request's stored upload.
    ASSERT_EQ(firstCall.size() - 1, firstCall.find('\n')) << firstCall;
    EXPECT_TRUE(isStoredUploadPath(firstCall.substr(0, firstCall.size() - 1), "radio.bin")) << firstCall;

    std::string upper = digest;
    // Upper-casing the same digest makes it fail, so the comparison is case-sensitive.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expectAnswer(upload("radio/upgrade_firmware?telitMD5=" + upper, "radio.bin", image), 400, "MD5 check failed",
                 "upper case");
    // With no digest at all, the upload is refused with the same text.
    expectAnswer(upload("telit_upgrade", "radio.bin", image), 400, "MD5 check failed", "no digest");

    // A failing flash tool gives 400 with its own output as the error.
    setCall("telit_flash.out", "flash: radio not responding");
    setCall("telit_flash.exit", "3");
    expectAnswer(upload("radio/upgrade_firmware?telitMD5=" + digest, "radio.bin", image), 400,
                 "flash: radio not responding", "tool fails");
    const std::string calls = recordedCalls("telit_flash");
    // The failed call is appended after the first one, and its argument is again a stored upload
    // path.
    ASSERT_EQ(0u, calls.rfind(firstCall, 0)) << calls;
    EXPECT_TRUE(isStoredUploadPath(calls.substr(firstCall.size(), calls.size() - firstCall.size() - 1), "radio.bin"))
        << calls;

    // A POST with no file is refused, with type "upload" in the envelope.
    const ApiReply missing = post("command/telit_upgrade");
    expectAnswer(missing, 400, "Missing upgrade file. Files must be posted.", "no file");
    EXPECT_EQ("upload", missing.envelope["type"].asString());
    // This road leaves the services alone.
    EXPECT_EQ("", recordedCalls("radiocore"));
}

TEST_F(ApiRadioCommands, RadioFirmwareCheckVerdictsAndTheServices) {
    const std::string image = "radio package";
    const std::string path = "radio/firmware_check?MD5=" + md5Of(image);
    // Counts the refused checks. Each should add one radiocore start, which is compared at the
    // end.
    std::size_t failures = 0;
    // A wrong digest is refused before the check tool runs, and it still counts as a failure.
    expectAnswer(upload("radio/firmware_check?MD5=0123", "pkg.bin", image), 400,
                 "Bad radio firmware upgrade file. MD5 mismatch", "mismatch");
    ++failures;
    EXPECT_EQ("", recordedCalls("radio_fw_check"));

    const std::string failed = "Radio firmware check failed.";
    struct Case {
        // Exit codes 91 to 96 each add their own sentence to the common text. Any other nonzero
        // exit, such as 1, gives the common text alone.
        int exit;
        std::string error;
    } cases[] = {
        {91, failed + " Failed to execute the radio firmware check command."},
        {92, failed + " Firmware package format is invalid or not supported."},
        {93, failed + " Firmware image is not compatible with the current radio."},
        {94, failed + " Firmware image is not compatible with the current firmware."},
        {95, failed + " Unable to request information from the radio."},
        {96, failed + " Not enough free space to flash the firmware."},
        {1, failed},
    };
    for (const Case& c : cases) {
        setCall("radio_fw_check.exit", std::to_string(c.exit));
        const ApiReply reply = upload(path, "pkg.bin", image);
        expectAnswer(reply, 400, c.error, "exit " + std::to_string(c.exit));
        EXPECT_EQ("upload", reply.envelope["type"].asString());
        ++failures;
    }
    // Listing taken after the failures, so only the folder that a passing check keeps shows up as
    // new.
    const std::vector<std::string> before = boardFolderEntries("/var/tmp");

    // A passed check keeps the image for the job; output that is not JSON
    // does not stop it.
    setCall("radio_fw_check.exit", "0");
    setCall("radio_fw_check.out", R"({"version": "25.30.226", "type": "delta"})");
    const ApiReply passed = upload(path, "pkg.bin", image);
    expectAnswer(passed, 200, "", "passed");
    EXPECT_EQ(parseOrNull(R"({"version": "25.30.226", "type": "delta"})"), passed.envelope["result"]);
    const std::string kept = keptSince(before);
    // The image is kept in a folder of its own under /var/tmp, under its uploaded name.
    EXPECT_TRUE(isInFolderOfItsOwn(kept, "pkg.bin", "/var/tmp"));
    EXPECT_EQ(image, readBoardFile(kept));
    setCall("radio_fw_check.out", "checked, looks fine");
    const ApiReply plain = upload(path, "pkg.bin", image);
    expectAnswer(plain, 200, "", "plain text");
    // Output that is not JSON still passes, with a null result.
    EXPECT_TRUE(plain.envelope["result"].isNull());
    const std::string checks = recordedCalls("radio_fw_check");
    // The check tool is handed the request's stored upload, not the kept copy.
    EXPECT_TRUE(isStoredUploadPath(checks.substr(0, checks.find('\n')), "pkg.bin")) << checks;

    // A POST without a file counts as one more failure.
    expectAnswer(post("command/radio/firmware_check"), 400, "Missing upgrade file. Files must be posted.", "none");
    ++failures;
    // Every failed check starts the network server again, a passed one not.
    EXPECT_TRUE(waitForServiceCalls("radiocore", "start", failures)) << recordedCalls("radiocore");
    EXPECT_EQ(failures, countLines(recordedCalls("radiocore"), "start"));
}

TEST_F(ApiRadioCommands, RadioFirmwareJobStartsFromTheCheckedImageAndCancelRestartsServices) {
    Json::Value info;
    info["info"]["fileSize"] = 1;
    // fileSize 1 reaches the pre-upgrade tool as "-s 1", and the radio service is stopped.
    expectAnswer(post("command/radio/firmware_pre_upgrade", compact(info)), 200, "", "pre-upgrade");
    EXPECT_TRUE(waitForServiceCalls("radiocore", "stop", 1));
    EXPECT_EQ("-s 1\n", recordedCalls("firmware_pre_upgrade"));
    // Exit 98 from the pre-upgrade tool gives the no-space refusal.
    setCall("firmware_pre_upgrade.exit", "98");
    expectAnswer(post("command/radio/firmware_pre_upgrade"), 400,
                 "Failed to start the upgrade. There is not enough space available on the device to perform the "
                 "firmware upgrade.",
                 "no space");

    // No checked image: refused, and the services come back.
    expectAnswer(post("command/radio/firmware_upgrade"), 400,
                 "Radio firmware upgrade failed. Invalid firmware update package.", "no image");
    // The refused upgrade starts the services again.
    EXPECT_TRUE(waitForServiceCalls("radiocore", "start", 1));

    const std::string image = "radio package";
    const std::vector<std::string> before = boardFolderEntries("/var/tmp");
    // A passed check keeps the image that the upgrade below uses.
    expectAnswer(upload("radio/firmware_check?MD5=" + md5Of(image), "pkg.bin", image), 200, "", "check");
    const std::string kept = keptSince(before);
    expectAnswer(post("command/radio/firmware_upgrade"), 200, "", "upgrade");
    // The job runs on the kept image, under the name it arrived with.
    EXPECT_EQ(kept, upgradedImage());
    EXPECT_EQ("pkg.bin", kept.substr(kept.rfind('/') + 1));
    // The kept folder is removed once the job ends.
    EXPECT_TRUE(waitFor([&] { return !NRV::System::fileExists(folderOf(kept)); }, 30000)) << kept;
    // Still one start at this point, the one from the refused upgrade.
    EXPECT_EQ(1u, countLines(recordedCalls("radiocore"), "start"));

    // Cancel drops a checked image and starts the services either way.
    expectAnswer(upload("radio/firmware_check?MD5=" + md5Of(image), "pkg.bin", image), 200, "", "check again");
    const std::string again = keptSince(before);
    ASSERT_TRUE(isInFolderOfItsOwn(again, "pkg.bin", "/var/tmp"));
    // Cancel removes the kept folder at once and brings the start count to two.
    expectAnswer(post("command/radio/firmware_upgrade_cancel"), 200, "", "cancel");
    EXPECT_FALSE(NRV::System::fileExists(folderOf(again)));
    EXPECT_TRUE(waitForServiceCalls("radiocore", "start", 2));
}

// Names that the radio firmware roads once used in the upload folder, where
// anyone may make them first: the folder the image arrived in (made again
// for the job, its name in the log) and the image's own name.
enum class FormerName { ARRIVAL_FOLDER, IMAGE_NAME };

// One row per combination: which former name is planted, how it is planted, and the upgrade tool's
// exit status.
struct PlantCase {
    const char* label;
    FormerName name;
    PlantedName::Kind plant;
    const char* exit;  // the upgrade tool's
};

// gtest calls this to print a parameter in failure messages; only the label is shown.
void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.label; }

class ApiRadioFirmwarePlants : public ApiRadioCommands, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(ApiRadioFirmwarePlants, KeptImageAvoidsPlantedNamesAndGoesWhenTheJobEnds) {
    const PlantCase& c = GetParam();
    const std::string image = "radio package";
    std::unique_ptr<PlantedName> planted;
    // The image name can be planted before the upload. The arrival folder's name is only known
    // once the check has recorded it.
    if (c.name == FormerName::IMAGE_NAME) planted.reset(new PlantedName("/var/tmp/radio_upgrade.bin", c.plant));
    // What the upload folder holds once the job has ended: what it held
    // before, with the planted name.
    std::vector<std::string> after = boardFolderEntries("/var/tmp");

    expectAnswer(upload("radio/firmware_check?MD5=" + md5Of(image), "pkg.bin", image), 200, "", "check");
    // The arrival folder is read from the check tool's recorded argument, which has already been
    // cleaned up, and the planted name is made there.
    if (c.name == FormerName::ARRIVAL_FOLDER) {
        const std::string checked = recordedCalls("radio_fw_check");
        const std::string arrival = folderOf(checked.substr(0, checked.find('\n')));
        // The arrival folder must lie under the root's /var/tmp for the root-relative path below
        // to be right.
        ASSERT_EQ(0u, arrival.rfind(mapIntoRoot("/var/tmp/"), 0)) << checked;
        planted.reset(new PlantedName(arrival.substr(NRV::Paths::root().size()), c.plant));
        after.push_back(arrival.substr(arrival.rfind('/') + 1));
        // Sorted so that it compares equal with the final listing, in the same order.
        std::sort(after.begin(), after.end());
    }

    writeBoardFile("/fixtures/radio_fw_upgrade/exit", c.exit);
    // Holds the tool, so the checks below run while the job is still going.
    holdUpgrade();
    expectAnswer(post("command/radio/firmware_upgrade"), 200, "", "upgrade");
    const std::string upgraded = upgradedImage();
    // Neither a link nor a foreign folder at a former name was followed or changed while the job
    // ran.
    EXPECT_TRUE(planted->isUntouched());
    ASSERT_TRUE(isInFolderOfItsOwn(upgraded, "pkg.bin", "/var/tmp"));
    // The tool's argument is under the root; removing the root prefix gives the board path that
    // readBoardFile expects.
    EXPECT_EQ(image, readBoardFile(upgraded.substr(NRV::Paths::root().size())));

    releaseUpgrade();
    EXPECT_TRUE(waitFor([&] { return !NRV::System::fileExists(folderOf(upgraded)); }, 30000)) << upgraded;
    // Once the job ends, /var/tmp holds what it held before, plus any planted name: nothing of the
    // job's own is left.
    EXPECT_EQ(after, boardFolderEntries("/var/tmp"));
    EXPECT_TRUE(planted->isUntouched());
}

INSTANTIATE_TEST_SUITE_P(
    FormerNames, ApiRadioFirmwarePlants,
    ::testing::Values(PlantCase{"ArrivalFolderLinkDone", FormerName::ARRIVAL_FOLDER, PlantedName::LINK_TO_FOLDER, "0"},
                      PlantCase{"ArrivalFolderForeignFailed", FormerName::ARRIVAL_FOLDER,
                                PlantedName::FOREIGN_FOLDER, "1"},
                      PlantCase{"ImageNameLinkFailed", FormerName::IMAGE_NAME, PlantedName::LINK_TO_FOLDER, "1"},
                      PlantCase{"ImageNameForeignDone", FormerName::IMAGE_NAME, PlantedName::FOREIGN_FOLDER, "0"}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.label); });

// ---- Class 3 APN -----------------------------------------------------------------

TEST_F(ApiRadioCommands, Class3ApnResetChecksInOrderThenStartsTheScript) {
    // Shared start of the refusals that come after the radio and carrier checks.
    const std::string notRetrieved = "Failed to retrieve APN from the Verizon network. ";
    struct Case {
        const char* code;
        const char* carrier;
        const char* netreg;
        int rssi;
        bool locked;
        std::string error;  // empty: the script is started
    } cases[] = {
        {"TZH1", "att", "SEARCHING", 5, true, "This command is not supported on this radio"},
        {"W9R2", "att", "SEARCHING", 5, true, "This command is available for Verizon network only"},
        {"TZH5", "vz", "SEARCHING", 5, true, notRetrieved + "The previous attempt is not yet finished."},
        {"TZH5", "vz", "SEARCHING", 30, false, notRetrieved + "Radio modem is not registered on network."},
        {"TZH5", "vz", "ROAMING", 10, false, notRetrieved + "Signal quality (RSSI) level is less than 10."},
        {"TZH5", "vz", "ROAMING", 11, false, ""},
        {"W9R2", "vz", "REGISTERED", 31, false, ""},
    };
    std::size_t started = 0;
    for (const Case& c : cases) {
        const std::string label = std::string(c.code) + " " + c.carrier + " " + c.netreg + " " + std::to_string(c.rssi);
        // setRadio waits until the server reports these values, so each answer reflects its own
        // row.
        setRadio(c.code, c.carrier, c.netreg, c.rssi);
        if (c.locked) {
            // The lock file's presence alone makes the previous attempt count as unfinished.
            writeBoardFile("/var/run/vzw-reset-class3-apn.lock", "");
        } else {
            removeBoardPath("/var/run/vzw-reset-class3-apn.lock");
        }
        expectAnswer(post("command/radio/vzw_reset_class3_apn"), c.error.empty() ? 200 : 400, c.error, label);
        // Two rows pass, so two script runs are expected.
        if (c.error.empty()) ++started;
    }
    // Waits until countLines over the script's record equals the number of accepted rows.
    EXPECT_TRUE(waitFor([&] { return countLines(recordedCalls("vzw-reset-class3-apn"), "") == started; }, 30000))
        << recordedCalls("vzw-reset-class3-apn");
}

TEST_F(ApiRadioCommands, Class3ApnForceChecksTheValueTheCarrierAndTheLock) {
    setRadio("TZH5", "vz", "REGISTERED", 20);
    const struct {
        const char* body;
        const char* error;
    } refusals[] = {
        {R"({"newApn": 5})", "Invalid [newApn] value: newApn shall be a non-empty string"},
        {R"({})", "Invalid [newApn] value: newApn shall be a non-empty string"},
        {R"({"newApn": ""})", "Invalid [newApn] value: Verizon forbids empty APN values"},
    };
    for (const auto& r : refusals) expectAnswer(post("command/radio/vzw_force_class3_apn", r.body), 400, r.error, r.body);

    const std::string body = R"({"newApn": "vzw.class3 'apn'"})";
    // With the lock present, the value passes its checks and is then refused.
    writeBoardFile("/var/run/vzw-reset-class3-apn.lock", "");
    expectAnswer(post("command/radio/vzw_force_class3_apn", body), 400,
                 "Failed to set the new Verizon Class 3 APN value. The previous attempt is not yet finished",
                 "locked");
    removeBoardPath("/var/run/vzw-reset-class3-apn.lock");
    // No refused force reached the background runner.
    EXPECT_EQ("", recordedCalls("nrv-exec-bg"));

    expectAnswer(post("command/radio/vzw_force_class3_apn", body), 200, "", "forced");
    std::string argv;
    // The runner records its arguments separated by NUL bytes, so spaces and quotes in the APN
    // stay within one argument.
    NRV::System::readFile(mapIntoRoot("/calls/nrv-exec-bg.argv"), argv);
    const char nul = '\0';
    // The arguments are "2", the script name and the APN exactly as given.
    EXPECT_EQ(std::string("2") + nul + "vzw-force-class3-apn" + nul + "vzw.class3 'apn'" + nul, argv);
    setCall("nrv-exec-bg.exit", "1");
    // A failing runner gives 500 with an internal-error text.
    expectAnswer(post("command/radio/vzw_force_class3_apn", body), 500,
                 "Failed to set the new Verizon Class 3 APN value. Internal error", "tool fails");

    setRadio("TZH5", "att", "REGISTERED", 20);
    // The carrier is checked as well: the same valid body is refused once the carrier code is
    // "att".
    expectAnswer(post("command/radio/vzw_force_class3_apn", body), 400, "This command is only available for Verizon.",
                 "other carrier");
}

}  // namespace ApiRadioCommandsCases
}  // namespace
