// The checked system firmware image through lighttpd and apiserver, as the
// administrator checks and installs a package while another account has
// planted something at the image's former fixed name in the upload folder:
// the image lives in a folder that apiserver made for it, from the check
// to the end of the upgrade, and what was planted stays as it was. The
// board tools are the recording stand-ins (the check tool copies the
// package to the image path it is given, the upgrade tool keeps a copy of
// the image it installs).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "TestRoot.h"

namespace {
namespace ApiFirmwareImagePlantsCases {

using namespace NRV::Testing;

// The fixed name the checked image once had, which anyone could make first.
const char* const FORMER_IMAGE = "/var/tmp/upgrade.bin";
const char* const INSTALLED = "/calls/firmware_upgrade.image";
// An upgrade step that is not taken.
const int NO_UPGRADE = -1;
const char* const NO_PACKAGE = "Firmware upgrade failed. Invalid firmware update package.";

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

class ApiFirmwareImage : public LoggedInApi {
protected:
    ApiFirmwareImage() : LoggedInApi(withoutUploadPause()) {}

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        removeBoardPath("/calls");
        removeBoardPath("/var/tmp");
    }
};

class ApiFirmwareImagePlants : public ApiFirmwareImage, public ::testing::WithParamInterface<PlantedName::Kind> {};

TEST_P(ApiFirmwareImagePlants, CheckedImageAvoidsThePlantedNameAndGoesWithItsStep) {
    const PlantedName planted(FORMER_IMAGE, GetParam());
    // What the upload folder holds after each step: what it held before.
    const std::vector<std::string> before = boardFolderEntries("/var/tmp");
    const struct {
        const char* label;
        int checkExit;
        int checkCode;
        int upgradeExit;
        int upgradeCode;
    } steps[] = {
        {"failed check", 92, 400, NO_UPGRADE, 0},
        {"failed upgrade", 96, 200, 95, 400},
        {"upgrade", 100, 200, 0, 200},
    };
    for (const auto& step : steps) {
        removeBoardPath("/calls");
        setRecordedToolExit("firmware_check", step.checkExit);
        if (step.upgradeExit != NO_UPGRADE) setRecordedToolExit("firmware_upgrade", step.upgradeExit);
        const std::string package = std::string("package of the ") + step.label;
        const ApiReply checked = uploadFile("command/firmware_check", "fw.bin", package);
        EXPECT_EQ(step.checkCode, checked.envelope["code"].asInt()) << step.label << ": " << checked.reply.body;

        // The tool checked the request's upload and wrote the image into a
        // folder directly in the upload folder, never at the planted name.
        const std::vector<std::string> check = recordedCallWords("firmware_check");
        ASSERT_EQ(3u, check.size()) << step.label << ": " << recordedCalls("firmware_check");
        EXPECT_TRUE(isStoredUploadPath(check[0], "fw.bin")) << step.label << ": " << check[0];
        const std::string image = check[1];
        EXPECT_EQ(mapIntoRoot("/var/tmp"), folderOf(folderOf(image))) << step.label << ": " << image;
        EXPECT_TRUE(planted.isUntouched()) << step.label;

        if (step.upgradeExit != NO_UPGRADE) {
            EXPECT_TRUE(isInFolderOfItsOwn(image, "upgrade.bin", "/var/tmp")) << step.label;
            EXPECT_EQ(package, readBoardFile(image.substr(NRV::Paths::root().size()))) << step.label;
            const ApiReply upgraded = send("POST", "command/firmware_upgrade", "{}");
            EXPECT_EQ(step.upgradeCode, upgraded.envelope["code"].asInt())
                << step.label << ": " << upgraded.reply.body;
            EXPECT_EQ(image + "\n", recordedCalls("firmware_upgrade")) << step.label;
            EXPECT_EQ(package, readBoardFile(INSTALLED)) << step.label;
        }
        // The image's folder went with the failed check or the upgrade.
        EXPECT_FALSE(NRV::System::fileExists(folderOf(image))) << step.label << ": " << image;
        EXPECT_EQ(before, boardFolderEntries("/var/tmp")) << step.label;
        EXPECT_TRUE(planted.isUntouched()) << step.label;
    }
    // With no checked image left, an upgrade installs nothing.
    removeBoardPath("/calls");
    const ApiReply unchecked = send("POST", "command/firmware_upgrade", "{}");
    EXPECT_EQ(400, unchecked.envelope["code"].asInt()) << unchecked.reply.body;
    EXPECT_EQ(NO_PACKAGE, unchecked.envelope["error"].asString());
    EXPECT_EQ("", recordedCalls("firmware_upgrade"));
    EXPECT_TRUE(planted.isUntouched());
}

INSTANTIATE_TEST_SUITE_P(PlantedKinds, ApiFirmwareImagePlants, ::testing::ValuesIn(PlantedName::everyKind()),
                         PlantedName::testNameOf);

// A checked image that an earlier run of the server left behind in a folder
// of its own, and a link that someone else planted under such a folder name.
const char* const LEFT_IMAGE = "/var/tmp/firmware-image.Ab12Cd/upgrade.bin";
const char* const PLANTED_FOLDER = "/var/tmp/firmware-image.Zz98Yx";

class ApiFirmwareImageLeftovers : public ApiFirmwareImage {
protected:
    void prepareRoot() override {
        ApiFirmwareImage::prepareRoot();
        writeBoardFile(LEFT_IMAGE, "image of an earlier run");
        m_planted.reset(new PlantedName(PLANTED_FOLDER, PlantedName::LINK_TO_FOLDER));
    }

    std::unique_ptr<PlantedName> m_planted;
};

TEST_F(ApiFirmwareImageLeftovers, GoWhenTheServerStartsAndPlantedLinksStay) {
    EXPECT_FALSE(NRV::System::fileExists(mapIntoRoot(folderOf(LEFT_IMAGE))));
    EXPECT_TRUE(m_planted->isUntouched());
    // Nothing left is taken for a checked image.
    EXPECT_EQ(NO_PACKAGE, send("POST", "command/firmware_upgrade", "{}").envelope["error"].asString());
    EXPECT_EQ("", recordedCalls("firmware_upgrade"));
}

}  // namespace ApiFirmwareImagePlantsCases
}  // namespace
