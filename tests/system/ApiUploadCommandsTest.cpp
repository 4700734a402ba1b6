// The upload commands through lighttpd and the real apiserver, as a remote
// administrator: LoRa FOTA, multicast and group files, the group download,
// branding pictures, the system firmware steps and custom applications,
// with the board tools as recording stand-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "TestRoot.h"
#include "TestJson.h"

namespace {
namespace ApiUploadCommandsCases {

using namespace NRV::Testing;

using TestJson::compact;
using TestJson::parseOrNull;

const char* const BAD_PACKAGE =
    "Unable to either decrypt the firmware update package or validate the signature on the firmware update "
    "package. Please try another file.";

// Looks the board path up inside the test root.
bool exists(const std::string& boardPath) { return NRV::System::fileExists(NRV::Paths::map(boardPath)); }

// A PNG by its content: the signature and a header chunk, padded to `size`.
std::string pngOfSize(std::size_t size) {
    // The length 33 is given explicitly because the bytes include NULs, where a plain C string
    // would end. `size` must be at least 33. For example, pngOfSize(30721) is the 33 head bytes
    // plus 30688 zero bytes, one byte over 30720.
    const std::string head("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0\0\0\0\0", 33);
    return head + std::string(size - head.size(), '\0');
}

class ApiUploadCommands : public LoggedInApi {
protected:
    ApiUploadCommands() : LoggedInApi(withoutUploadPause()) {}

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // The tools' records and exit statuses of an earlier test in this root.
        removeBoardPath("/calls");
    }

    // Posts `content` as the file `fileName` to the command.
    ApiReply upload(const std::string& command, const std::string& fileName, const std::string& content) {
        return uploadFile("command/" + command, fileName, content);
    }

    // The default body is an empty JSON object.
    ApiReply command(const std::string& word, const Json::Value& body = Json::Value(Json::objectValue)) {
        return send("POST", "command/" + word, compact(body));
    }

    // Waits until the init script stand-in `name` has recorded `line` at
    // least `count` times (the commands run init scripts in the background).
    bool waitForServiceCalls(const std::string& name, const std::string& line, std::size_t count) {
        // Polls every 20 ms for up to 20 seconds and gives false on timeout. Only lines equal to
        // `line` count, so a count of 3 needs three matching calls.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (countLines(recordedCalls(name), line) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The contents of the checked firmware images that the upload folder
    // holds, each in a folder of its own.
    static std::vector<std::string> checkedImages() {
        // Each upgrade.bin found in a folder under /var/tmp is read whole, so an empty list means
        // no checked image is kept.
        std::vector<std::string> images;
        for (const std::string& image : filesNamedInFoldersAt("/var/tmp", "upgrade.bin"))
            images.push_back(readBoardFile(image));
        return images;
    }
};

// The error text is only compared when one is expected, so success cases do not check it.
void expectAnswer(const ApiReply& reply, int code, const std::string& error, const std::string& label) {
    EXPECT_EQ(code, reply.envelope["code"].asInt()) << label << ": " << reply.reply.body;
    if (!error.empty()) {
        EXPECT_EQ(error, reply.envelope["error"].asString()) << label;
    }
}

TEST_F(ApiUploadCommands, FotaAndMulticastFilesLandInTheScheduleFolder) {
    // The length 13 keeps the NUL byte, so the upload must be stored byte for byte.
    const std::string firmware("\x01\x02\x00\xff firmware", 13);
    struct Case {
        std::string command;
        std::string fileName;
        int code;
        std::string error;
    } cases[] = {
        {"upload_lora_fota_file", "fw.txt", 400, "Failed to upload the file. A valid LoRa Fota is a .BIN file."},
        {"upload_lora_fota_file", "fw.BIN", 200, ""},
        {"upload_lora_multicast", "payload.hex", 400,
         "Failed to upload the file. A valid LoRa Multicast is a .BIN file for BINARY and a .TXT file for "
         "HEXADECIMAL or BASE64."},
        {"upload_lora_multicast", "payload.txt", 200, ""},
        // Schedules and results of the scheduler must not be planted.
        {"upload_lora_fota_file", "fota_1.bin", 400,
         "Failed to upload the file. File names beginning with fota_, mcm_, cancel_ or results_ are reserved."},
        {"upload_lora_multicast", "mcm_2.txt", 400,
         "Failed to upload the file. File names beginning with fota_, mcm_, cancel_ or results_ are reserved."},
    };
    for (const Case& c : cases) {
        const ApiReply reply = upload(c.command, c.fileName, firmware);
        expectAnswer(reply, c.code, c.error, c.command + " " + c.fileName);
        // Every answer, failures included, is typed "upload".
        EXPECT_EQ("upload", reply.envelope["type"].asString()) << c.fileName;
        // A file is in the schedule folder exactly when its upload was accepted.
        EXPECT_EQ(c.code == 200, exists("/var/run/.fota/" + c.fileName)) << c.fileName;
    }
    EXPECT_EQ(firmware, readBoardFile("/var/run/.fota/fw.BIN"));

    const ApiReply missing = command("upload_lora_fota_file");
    expectAnswer(missing, 400, "Missing config file.  Files must be posted.", "no files");
    // With no files posted at all, the answer carries no type member.
    EXPECT_FALSE(missing.envelope.isMember("type"));
    // A JSON body naming a file outside the upload folder is no upload.
    Json::Value forged(Json::objectValue);
    // The JSON body has the shape of a files array, but it names a path outside the upload folder.
    // It gets 500, and nothing is copied into the schedule folder.
    forged["files"][0]["filename"] = "db.bin";
    forged["files"][0]["path"] = "/var/config/db.json";
    const ApiReply outside = command("upload_lora_fota_file", forged);
    expectAnswer(outside, 500, "Error handling file upload.", "forged path");
    EXPECT_EQ("upload", outside.envelope["type"].asString());
    EXPECT_FALSE(exists("/var/run/.fota/db.json"));
}

TEST_F(ApiUploadCommands, GroupUploadsAreStoredWholeOrNotAtAll) {
    const std::string groups =
        R"({"groups":[{"groupeui":"aa-01","name":"first"},{"name":"no eui"},{"groupeui":"cc-03","keys":[1,2]}]})";
    // Each element with a groupeui is stored as its own group_<eui> file in compact form. The
    // element without one is skipped, and the uploaded file is not left in /var/tmp.
    expectAnswer(upload("upload_group", "groups.json", groups), 200, "", "groups array");
    EXPECT_EQ(R"({"groupeui":"aa-01","name":"first"})", readBoardFile("/var/config/lora/.groups/group_aa-01"));
    EXPECT_EQ(R"({"groupeui":"cc-03","keys":[1,2]})", readBoardFile("/var/config/lora/.groups/group_cc-03"));
    EXPECT_FALSE(exists("/var/tmp/groups.json"));

    const std::string single = "{\n  \"groupeui\" : \"bb-02\",\n  \"name\" : \"single\"\n}\n";
    // A single group object is stored exactly as uploaded, with its layout, and ".JSON" passes the
    // extension check.
    expectAnswer(upload("upload_group", "single.JSON", single), 200, "", "single group");
    EXPECT_EQ(single, readBoardFile("/var/config/lora/.groups/group_bb-02"));

    struct Refusal {
        std::string fileName;
        std::string content;
        int code;
        std::string error;
    } refusals[] = {
        {"groups.txt", groups, 400, "Failed to upload the file. A valid LoRa Group is a .JSON file."},
        {"broken.json", R"({"groupeui":"dd-04",)", 400,
         "Failed to upload the file. The LoRa Group file is not valid JSON."},
        // One EUI that leaves the folder refuses the whole upload.
        {"escape.json", R"({"groups":[{"groupeui":"ee-05"},{"groupeui":"../../../etc/x"}]})", 400,
         "Failed to upload the file. A group EUI must name a file of the group folder."},
        {"escape2.json", R"({"groupeui":"x/y"})", 400,
         "Failed to upload the file. A group EUI must name a file of the group folder."},
    };
    for (const Refusal& r : refusals) {
        // Every refused upload writes nothing. The bad EUI in escape.json also keeps the good
        // ee-05 from being stored.
        expectAnswer(upload("upload_group", r.fileName, r.content), r.code, r.error, r.fileName);
    }
    EXPECT_FALSE(exists("/var/config/lora/.groups/group_dd-04"));
    EXPECT_FALSE(exists("/var/config/lora/.groups/group_ee-05"));
    EXPECT_FALSE(exists("/etc/x"));

    // A group file that cannot be replaced answers 500 and keeps the others.
    NRV::Paths::makeDirectories(NRV::Paths::map("/var/config/lora/.groups/group_ff-06"));
    expectAnswer(upload("upload_group", "blocked.json", R"({"groupeui":"ff-06"})"), 500,
                 "An error occurred while writing the group file.", "unwritable");
    EXPECT_EQ(R"({"groupeui":"aa-01","name":"first"})", readBoardFile("/var/config/lora/.groups/group_aa-01"));
}

TEST_F(ApiUploadCommands, GroupDownloadListsEveryStoredGroup) {
    // Sends the request directly, from the remote address with the login cookie, because the
    // answer is a 307 redirect to the download. The file's name must begin with "groups_all_".
    auto download = [this]() {
        HttpRequest request;
        request.method = "POST";
        request.url = rig.url("/api/command/download_groups");
        request.sourceAddress = m_settings.remote;
        request.headers = {"Cookie: token=" + token};
        const HttpReply reply = httpRequest(request);
        EXPECT_EQ(307, reply.status) << reply.body;
        const std::string file = downloadOf(reply);
        EXPECT_EQ(0u, file.substr(file.rfind('/') + 1).rfind("groups_all_", 0)) << file;
        return parseOrNull(readBoardFile(file));
    };
    // With no stored groups, the download is an empty groups array, not null.
    EXPECT_EQ(R"({"groups":[]})", compact(download()));

    expectAnswer(upload("upload_group", "two.json", R"({"groups":[{"groupeui":"b2","n":2},{"groupeui":"a1","n":1}]})"),
                 200, "", "two groups");
    // b2 is uploaded before a1, yet the download lists them sorted by EUI.
    EXPECT_EQ(R"({"groups":[{"groupeui":"a1","n":1},{"groupeui":"b2","n":2}]})", compact(download()));
}

TEST_F(ApiUploadCommands, BrandingPicturesAreCheckedByContentAndKeptTwice) {
    // 30720 bytes (30 × 1024) is accepted, and one byte more is refused.
    const std::string atLimit = pngOfSize(30720);
    struct Case {
        std::string command;
        std::string fileName;
        std::string content;
        int code;
        std::string error;
    } cases[] = {
        {"upload_logo", "big.png", pngOfSize(30721), 400, "File size larger than 30KB limit."},
        {"upload_logo", "words.png", "just some words\n", 400,
         "Failed to upload the file. The file type is not valid."},
        {"upload_logo", "logo.png", atLimit, 200, ""},
        {"upload_icon", "icon.png", pngOfSize(100), 200, ""},
    };
    for (const Case& c : cases) {
        const ApiReply reply = upload(c.command, c.fileName, c.content);
        expectAnswer(reply, c.code, c.error, c.fileName);
        EXPECT_EQ("upload", reply.envelope["type"].asString()) << c.fileName;
    }
    // The logo is kept both in the web folder and in the configuration folder.
    EXPECT_EQ(atLimit, readBoardFile("/var/www/static/images/custom_logo"));
    EXPECT_EQ(atLimit, readBoardFile("/var/config/images/custom_logo"));
    EXPECT_EQ(pngOfSize(100), readBoardFile("/var/config/images/custom_icon"));
    // The brand settings name the kept pictures.
    Json::Value brand = send("GET", "brand").envelope["result"];
    EXPECT_EQ("custom_logo", brand["logo"].asString());
    EXPECT_EQ("custom_icon", brand["icon"].asString());

    const ApiReply missing = command("upload_logo");
    expectAnswer(missing, 400, "Missing logo file. Files must be posted.", "no files");
    EXPECT_EQ("upload", missing.envelope["type"].asString());

    // Removing the logo deletes both of its copies and clears only the logo name. The icon stays.
    expectAnswer(command("remove_logo"), 200, "", "remove");
    EXPECT_FALSE(exists("/var/www/static/images/custom_logo"));
    EXPECT_FALSE(exists("/var/config/images/custom_logo"));
    brand = send("GET", "brand").envelope["result"];
    EXPECT_EQ("", brand["logo"].asString());
    EXPECT_EQ("custom_icon", brand["icon"].asString());
}

TEST_F(ApiUploadCommands, BrandingFailureAfterTheWebCopyPutsThePreviousOneBack) {
    const std::string first = pngOfSize(200);
    // The first image must be stored, and listed in the brand settings, before the failure below
    // can be shown to restore it.
    ASSERT_EQ(200, upload("upload_image", "first.png", first).envelope["code"].asInt());
    EXPECT_EQ("custom_image", send("GET", "brand").envelope["result"]["image"].asString());
    // The kept pictures' folder cannot be made: a file stands in its way.
    removeBoardPath("/var/config/images");
    writeBoardFile("/var/config/images", "not a folder");
    // The web copy is replaced first, and then making the configuration folder fails. The earlier
    // web picture comes back, so the web copy holds `first` again.
    expectAnswer(upload("upload_image", "second.png", pngOfSize(300)), 500,
                 "An error occurred while creating images directory.", "second");
    EXPECT_EQ(first, readBoardFile("/var/www/static/images/custom_image"));
}

TEST_F(ApiUploadCommands, FirmwareCheckVerdictsDecideTheImageAndTheServices) {
    const std::string hardware = send("GET", "system").envelope["result"]["hardwareVersion"].asString();
    // Which checked image stays after a check that follows a passed one.
    enum Kept { NEW_IMAGE, EARLIER_IMAGE, NONE };
    struct Case {
        int status;
        int code;
        std::string error;
        Kept kept;
    } cases[] = {
        {96, 200, "", NEW_IMAGE},
        {100, 200, "", NEW_IMAGE},
        {0, 400, "Firmware check failed.", NONE},
        {92, 400, "Firmware check failed. Invalid firmware update package.", NONE},
        {94, 400, BAD_PACKAGE, NONE},
        {95, 400, "Firmware upgrade failed. Invalid firmware update package for this hardware.", NONE},
        {108, 400, "Firmware check failed. Invalid firmware version for [" + hardware + "] hardware.", NONE},
        // The tool could not be run.
        {127, 400, "Failed to execute the firmware check command.", EARLIER_IMAGE},
    };
    std::size_t failures = 0;
    for (const Case& c : cases) {
        const std::string label = "exit " + std::to_string(c.status);
        // Before each case, a check with exit 97 passes and keeps "earlier package", so the case
        // shows whether its own check replaces, keeps or drops it.
        setRecordedToolExit("firmware_check", 97);
        ASSERT_EQ(200, upload("firmware_check", "fw.bin", "earlier package").envelope["code"].asInt()) << label;
        ASSERT_EQ(std::vector<std::string>{"earlier package"}, checkedImages()) << label;
        setRecordedToolExit("firmware_check", c.status);
        // Clearing the log leaves only the case's own call, so after the loop it holds the last
        // case's call.
        removeBoardPath("/calls/firmware_check.log");
        const ApiReply reply = upload("firmware_check", "fw.bin", "package");
        expectAnswer(reply, c.code, c.error, label);
        EXPECT_EQ("upload", reply.envelope["type"].asString()) << label;
        // Status 96 or 100 keeps the new image. The failed verdicts drop both images, and 127
        // leaves the earlier one in place.
        const std::vector<std::string> expected[] = {{"package"}, {"earlier package"}, {}};
        EXPECT_EQ(expected[c.kept], checkedImages()) << label;
        if (c.code != 200) ++failures;
    }
    // Every failed check starts the network server again.
    EXPECT_TRUE(waitForServiceCalls("radiocore", "start", failures)) << recordedCalls("radiocore");
    EXPECT_EQ(failures, countLines(recordedCalls("radiocore"), "start"));
    // The package is the request's own upload; the checked image goes to a
    // folder of its own in the upload folder.
    const std::vector<std::string> call = recordedCallWords("firmware_check");
    // The three words are the stored upload, the checked image's path and "true".
    ASSERT_EQ(3u, call.size()) << recordedCalls("firmware_check");
    EXPECT_TRUE(isStoredUploadPath(call[0], "fw.bin")) << call[0];
    const std::string folder = call[1].substr(0, call[1].rfind('/'));
    // The image lies in a folder directly inside /var/tmp and is named upgrade.bin.
    EXPECT_EQ(mapIntoRoot("/var/tmp"), folder.substr(0, folder.rfind('/'))) << call[1];
    EXPECT_EQ("upgrade.bin", call[1].substr(call[1].rfind('/') + 1)) << call[1];
    EXPECT_EQ("true", call[2]);

    const ApiReply missing = command("firmware_check");
    expectAnswer(missing, 400, "Firmware check failed. The firmware update package is missing.", "no files");
    EXPECT_EQ("upload", missing.envelope["type"].asString());
    // Even a request with no files counts as a failed check and starts the network server once
    // more.
    EXPECT_TRUE(waitForServiceCalls("radiocore", "start", failures + 1));
}

TEST_F(ApiUploadCommands, FirmwarePreUpgradeAndUpgrade) {
    Json::Value info(Json::objectValue);
    // A one-byte size passes the space check and stops the network server before the upgrade.
    info["info"]["fileSize"] = 1;
    expectAnswer(command("firmware_pre_upgrade", info), 200, "", "one byte");
    EXPECT_TRUE(waitForServiceCalls("radiocore", "stop", 1));
    // 1 << 62 is 4611686018427387904 bytes, which is too big.
    info["info"]["fileSize"] = Json::UInt64(1) << 62;
    expectAnswer(command("firmware_pre_upgrade", info), 409,
                 "Failed to start the upgrade. There is not enough space available on the device to perform the "
                 "firmware upgrade.",
                 "too big");
    info["info"]["fileSize"] = "12";
    expectAnswer(command("firmware_pre_upgrade", info), 200, "", "size as text");
    setRecordedToolExit("firmware_pre_upgrade", 98);
    expectAnswer(command("firmware_pre_upgrade"), 400,
                 "Failed to start the upgrade. There is not enough space available on the device to perform the "
                 "firmware upgrade.",
                 "tool says no space");
    // The sizes 1 and 1 << 62 are passed with -s. The size given as text "12" and the missing body
    // both run the tool with no arguments, which shows as the two empty lines.
    EXPECT_EQ("-s 1\n-s 4611686018427387904\n\n\n", recordedCalls("firmware_pre_upgrade"));

    // The upgrade installs the checked image and ends its keeping, whether
    // the tool succeeds or fails.
    const std::vector<std::string> before = boardFolderEntries("/var/tmp");
    struct Step {
        int status;
        int code;
        std::string error;
    } steps[] = {
        {0, 200, ""},
        {95, 400, "Firmware upgrade failed. Invalid firmware for this hardware."},
    };
    for (const Step& step : steps) {
        const std::string label = "upgrade exit " + std::to_string(step.status);
        // Exit 96 makes the check pass, so an image is kept for the upgrade.
        setRecordedToolExit("firmware_check", 96);
        removeBoardPath("/calls/firmware_check.log");
        removeBoardPath("/calls/firmware_upgrade.log");
        ASSERT_EQ(200, upload("firmware_check", "fw.bin", "checked").envelope["code"].asInt()) << label;
        const std::vector<std::string> check = recordedCallWords("firmware_check");
        ASSERT_EQ(3u, check.size()) << label;
        setRecordedToolExit("firmware_upgrade", step.status);
        expectAnswer(command("firmware_upgrade"), step.code, step.error, label);
        // The upgrade tool's only argument is the image path that the check was given. The tool's
        // copy of the image shows it was still there while the tool ran.
        EXPECT_EQ(check[1] + "\n", recordedCalls("firmware_upgrade")) << label;
        EXPECT_EQ("checked", readBoardFile("/calls/firmware_upgrade.image")) << label;
        EXPECT_EQ(before, boardFolderEntries("/var/tmp")) << label;
    }
    EXPECT_TRUE(waitForServiceCalls("radiocore", "start", 1));
}

// The custom-app settings are not in the default configuration yet: this
// root's default layer carries them.
class ApiCustomAppCommands : public ApiUploadCommands {
protected:
    // The defaults are written into the root before the base preparation runs, so the server reads
    // the custom-app settings from them. backupOnInstall starts false.
    void prepareRoot() override {
        std::string text;
        ASSERT_TRUE(NRV::System::readFile(sourceFile("apiserver/defaults/db_default.json"), text));
        Json::Value defaults = parseOrNull(text);
        ASSERT_TRUE(defaults.isObject());
        defaults["customAppsConfig"]["allowed"] = true;
        defaults["customAppsConfig"]["enabled"] = true;
        defaults["customAppsConfig"]["backupOnInstall"] = false;
        writeBoardFile("/etc/db_default.json", defaults.toStyledString());
        ApiUploadCommands::prepareRoot();
    }

    // Both appName and the body shape are fixed. Only the ID and the file name vary.
    ApiReply install(const std::string& appId, const std::string& appFile) {
        Json::Value body(Json::objectValue);
        body["info"]["appId"] = appId;
        body["info"]["appName"] = "Demo";
        body["info"]["appFile"] = appFile;
        return command("app_install", body);
    }

    // The package staged under `fileName` (a path in the root), in whichever
    // folder directly inside the upload folder holds it; empty when none.
    static std::string stagedPackage(const std::string& fileName) {
        const std::vector<std::string> packages = filesNamedInFoldersAt("/var/tmp", fileName);
        return packages.empty() ? std::string() : mapIntoRoot(packages.front());
    }
};

TEST_F(ApiCustomAppCommands, CustomAppIsStagedAndInstalledInTheBackground) {
    // The space in the file name must survive staging.
    const ApiReply staged = upload("app_upload", "my app.tgz", "package bytes");
    expectAnswer(staged, 200, "", "upload");
    EXPECT_EQ("upload", staged.envelope["type"].asString());
    const std::string staging = stagedPackage("my app.tgz");
    ASSERT_TRUE(isInFolderOfItsOwn(staging, "my app.tgz", "/var/tmp"));
    // Cutting the root's length off the mapped path gives the board path that readBoardFile
    // expects.
    EXPECT_EQ("package bytes", readBoardFile(staging.substr(NRV::Paths::root().size())));

    const std::string invalidId = "Invalid App ID. App ID cannot be empty and must only contain hexadecimal digits.";
    const std::string invalidFile = "Invalid App File. The app file must be a plain file name.";
    struct Case {
        std::string appId;
        std::string appFile;
        int code;
        std::string error;
    } refusals[] = {
        {"12g4", "app.tgz", 400, invalidId},
        {"", "app.tgz", 400, "Custom App Install could not determine appId and appName"},
        {"0aF9", "", 400, "Custom App Install could not determine appId and appName"},
        {"0aF9", "../etc/app.tgz", 400, invalidFile},
        {"0aF9", "..", 400, invalidFile},
    };
    // Refused IDs and file names never reach the background starter.
    for (const Case& c : refusals) expectAnswer(install(c.appId, c.appFile), c.code, c.error, c.appId + c.appFile);
    EXPECT_EQ("", recordedCalls("nrv-exec-bg"));

    const std::string head = "app-manager --command local --apptype CUSTOM --appid 0aF9 --appname Demo ";
    // With backupOnInstall false the command has --noAppBackup. After the PUT sets it true, the
    // flag is gone. Both installs pass the staged package's path.
    expectAnswer(install("0aF9", "my app.tgz"), 200, "", "no backup");
    Json::Value settings(Json::objectValue);
    settings["backupOnInstall"] = true;
    ASSERT_EQ(200, send("PUT", "customAppsConfig", compact(settings)).envelope["code"].asInt());
    expectAnswer(install("0aF9", "my app.tgz"), 200, "", "backup");
    EXPECT_EQ(head + "--noAppBackup --appfile " + staging + "\n" + head + "--appfile " + staging + "\n",
              recordedCalls("nrv-exec-bg"));

    setRecordedToolExit("nrv-exec-bg", 1);
    // If the background starter exits with 1, the install answers 500.
    expectAnswer(install("0aF9", "my app.tgz"), 500, "Failed to install custom app.", "start fails");
}

// Where a package was once staged: a name in the upload folder made of the
// file name, which anyone could make first.
std::string formerStagingName(const std::string& fileName) { return "/var/tmp/k" + fileName; }

TEST_F(ApiCustomAppCommands, StagedPackageAvoidsPlantedNamesAndIsTheOneInstalled) {
    // In each round, something of the given kind is planted at the former staging names of app.tgz
    // and other.tgz before the upload.
    for (const PlantedName::Kind kind : {PlantedName::LINK_TO_FOLDER, PlantedName::LINK_TO_FILE,
                                         PlantedName::FOREIGN_FOLDER, PlantedName::FOREIGN_FILE}) {
        const std::string label = PlantedName::describe(kind);
        removeBoardPath("/calls");
        const PlantedName planted(formerStagingName("app.tgz"), kind);
        const PlantedName neverUploaded(formerStagingName("other.tgz"), kind);
        const std::string package = "package uploaded beside " + label;
        expectAnswer(upload("app_upload", "app.tgz", package), 200, "", label);
        expectAnswer(install("0aF9", "app.tgz"), 200, "", label);
        expectAnswer(install("0aF9", "other.tgz"), 200, "", label);

        const std::vector<std::vector<std::string>> started = recordedArgv("nrv-exec-bg");
        ASSERT_EQ(2u, started.size()) << label;
        // The last argument of the first install is the staged package: in its own folder and
        // holding the uploaded bytes.
        const std::string installed = started[0].back();
        EXPECT_TRUE(isInFolderOfItsOwn(installed, "app.tgz", "/var/tmp")) << label;
        EXPECT_EQ(package, readBoardFile(installed.substr(NRV::Paths::root().size()))) << label;
        // A package that was never uploaded is looked for in the same folder
        // alone: the manager finds nothing there rather than what was planted.
        const std::string missing = started[1].back();
        // other.tgz was never uploaded, so its path is the same folder plus its name, where no
        // file exists.
        EXPECT_EQ(installed.substr(0, installed.rfind('/')) + "/other.tgz", missing) << label;
        EXPECT_FALSE(NRV::System::fileExists(missing)) << label;
        EXPECT_TRUE(planted.isUntouched()) << label;
        EXPECT_TRUE(neverUploaded.isUntouched()) << label;
    }

    // The folder's name is there for anyone to read: should it go (a cleaner
    // of the upload folder) and a link take its name, the next package goes
    // to a new folder and not where the link leads.
    const std::string staged = stagedPackage("app.tgz");
    // Takes the staged folder's board path: the part after the root and up to the last '/'.
    const std::string folder = staged.substr(NRV::Paths::root().size(), staged.rfind('/') - NRV::Paths::root().size());
    const PlantedName taken(folder, PlantedName::LINK_TO_FOLDER);
    expectAnswer(upload("app_upload", "app.tgz", "next package"), 200, "", "after the folder went");
    const std::string restaged = stagedPackage("app.tgz");
    // The next package goes to a new folder of its own, and the link planted at the old folder's
    // name is not followed.
    EXPECT_TRUE(isInFolderOfItsOwn(restaged, "app.tgz", "/var/tmp")) << restaged;
    EXPECT_EQ("next package", readBoardFile(restaged.substr(NRV::Paths::root().size())));
    EXPECT_TRUE(taken.isUntouched());
}

// Files that an earlier run of the server kept past their requests, each in
// a folder of its own, and a link that someone else planted under the name
// of such a folder.
const char* const LEFT_BY_AN_EARLIER_RUN[] = {
    "/var/tmp/custom-app.Ab12Cd/app.tgz",
    "/var/tmp/ca-certificate.Ab12Cd/0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF.crt",
    "/var/tmp/app-store.Ab12Cd/mdm_cookies",
};
const char* const PLANTED_FOLDER_NAME = "/var/tmp/custom-app.Zz98Yx";

class ApiKeptFileLeftovers : public ApiCustomAppCommands {
protected:
    void prepareRoot() override {
        ApiCustomAppCommands::prepareRoot();
        // The leftovers are written after the base preparation and before the server starts.
        // m_planted keeps the planted link alive and checkable for the whole test.
        for (const char* left : LEFT_BY_AN_EARLIER_RUN) writeBoardFile(left, "kept by an earlier run");
        m_planted.reset(new PlantedName(PLANTED_FOLDER_NAME, PlantedName::LINK_TO_FOLDER));
    }

    std::unique_ptr<PlantedName> m_planted;
};

TEST_F(ApiKeptFileLeftovers, GoWhenTheServerStartsAndPlantedLinksStay) {
    // Each leftover's whole folder is gone once the server has started.
    for (const std::string left : LEFT_BY_AN_EARLIER_RUN)
        EXPECT_FALSE(NRV::System::fileExists(mapIntoRoot(left.substr(0, left.rfind('/'))))) << left;
    EXPECT_TRUE(m_planted->isUntouched());
    // Nothing left is taken for a staged package.
    expectAnswer(install("0aF9", "app.tgz"), 200, "", "install");
    const std::vector<std::vector<std::string>> started = recordedArgv("nrv-exec-bg");
    ASSERT_EQ(1u, started.size());
    // Nothing was uploaded, so the path passed to the install does not exist, and no leftover was
    // taken in its place.
    EXPECT_FALSE(NRV::System::fileExists(started[0].back())) << started[0].back();
    EXPECT_TRUE(m_planted->isUntouched());
}

TEST_F(ApiUploadCommands, AnAppIdOfAMegabyteIsRefusedAndTheServerGoesOn) {
    Json::Value body(Json::objectValue);
    // A 1 MiB run of 'a' ends in 'g', so only the last character is not hexadecimal.
    body["info"]["appId"] = std::string(1024 * 1024, 'a') + "g";
    body["info"]["appName"] = "Demo";
    body["info"]["appFile"] = "app.tgz";
    expectAnswer(command("app_install", body), 400,
                 "Invalid App ID. App ID cannot be empty and must only contain hexadecimal digits.", "long id");
    // The server still answers after refusing the long ID, and nothing was started.
    EXPECT_EQ(200, send("GET", "whoami").reply.status);
    EXPECT_EQ("", recordedCalls("nrv-exec-bg"));
}

TEST_F(ApiUploadCommands, CustomAppPreUploadChecksTheTool) {
    // With no size given, the answer is 200.
    expectAnswer(command("app_pre_upload"), 200, "", "no size");
    Json::Value info(Json::objectValue);
    info["info"]["fileSize"] = Json::UInt64(1) << 62;
    expectAnswer(command("app_pre_upload", info), 409,
                 "Failed to start the upload. There is not enough space available on the device to perform the "
                 "custom app upload.",
                 "too big");
    setRecordedToolExit("custom_app_pre_upload", 98);
    expectAnswer(command("app_pre_upload", info), 400,
                 "Failed to start the load. There is not enough space available on the device to perform the custom "
                 "app upload.",
                 "tool says no space");
    // The first call had no size and left an empty line. The too-big size and the tool's own
    // refusal were both passed with -s.
    EXPECT_EQ("\n-s 4611686018427387904\n-s 4611686018427387904\n", recordedCalls("custom_app_pre_upload"));
}

}  // namespace ApiUploadCommandsCases
}  // namespace
