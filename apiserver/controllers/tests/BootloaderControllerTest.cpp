// The boot loader's password lock and debug console, through the stand-ins of
// the board's tools: nrv-ubpasswd, u-boot and change-uboot-password.
#include <gtest/gtest.h>

#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/system/BootloaderController.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::BootloaderController;
using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

const char* const TOOLS[] = {"nrv-ubpasswd", "u-boot", "change-uboot-password"};
const char* const PASSWORD_STATE = "/var/lib/nrv-ubpasswd/password";
const char* const BOOT_ENVIRONMENT = "/var/lib/u-boot/env";

const char* const NOT_SUPPORTED = "Bootloader authentication is not supported.";
// The bounds are inclusive: 6 and 24 characters are accepted, and 5 and 25 are refused with this
// text.
const char* const BAD_LENGTH =
    "Invalid Bootloader Password. Bootloader Password must be between 6 and 24 characters long.";
const char* const ILLEGAL_SYMBOL = "Illegal symbol in the Bootloader Password.";

// The board's support answer and edition are chosen by the test.
class Bootloader : public BootloaderController {
public:
    // Answer of the support probe. Setting it false makes the controller refuse both lock
    // operations.
    bool supported = true;
    // Chooses which boot delay values stand for an open or closed console.
    bool partnerEdition = false;

protected:
    bool isAuthenticationSupported() override { return supported; }
    bool isPartnerEdition() override { return partnerEdition; }
};

// printf '%s' hashes the text without a trailing newline. The result is compared with the stored
// password state.
std::string sha256(const std::string& text) {
    std::string digest;
    NRV::System::runShell("printf '%s' " + NRV::System::shellQuote(text) + " | sha256sum | cut -d' ' -f1", digest);
    return digest;
}

class BootloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/calls", "/var/lib", "/usr/bin"})
            NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map(path)));
        for (const char* tool : TOOLS) {
            std::string script;
            ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/" + tool, script));
            writeBoardFile(std::string("/usr/bin/") + tool, script, 0755);
        }
        writeBoardFile("/var/run/common-password", "password requisite pam_pwquality.so minlen=6 minclass=0\n");
    }

    // The stand-in answers `command` of `tool` with `output` and `status`
    // instead of doing its work.
    static void answer(const std::string& tool, const std::string& command, int status,
                       const std::string& output = "") {
        const std::string base = "/calls/" + tool + "." + command;
        writeBoardFile(base + ".exit", std::to_string(status) + "\n");
        if (!output.empty()) writeBoardFile(base + ".out", output);
    }

    // Reads as an admin with an empty body, and fails the test if the controller does not answer
    // with success.
    Json::Value get(const std::string& path) {
        const Response& response = bootloader.get(UserRole::admin(), path, Json::Value(Json::objectValue));
        EXPECT_TRUE(response.isSuccess()) << path;
        return response.getResult();
    }

    Bootloader bootloader;
    std::string error;
    uint32_t code = 0;
};

TEST_F(BootloaderTest, SupportIsTheExitStatusOfTheProbe) {
    EXPECT_TRUE(BootloaderController::probeAuthenticationSupport());
    answer("nrv-ubpasswd", "f", 1);
    EXPECT_FALSE(BootloaderController::probeAuthenticationSupport());
    EXPECT_EQ("-f\n-f\n", recordedCalls("nrv-ubpasswd"));
}

// The refusals cover both length bounds, and blanks, quotes and newlines as illegal symbols.
TEST_F(BootloaderTest, LocksWithAPasswordOfSixToTwentyFourSymbolsAndUnlocks) {
    const struct {
        std::string password;
        const char* error;  // null: accepted
    } cases[] = {
        {"abcde", BAD_LENGTH},
        {"abcdefghijklmnopqrstuvwxy", BAD_LENGTH},
        {"abc def", ILLEGAL_SYMBOL},
        {"abc'def", ILLEGAL_SYMBOL},
        {"abc\ndefgh", ILLEGAL_SYMBOL},
        {"abcdef", nullptr},
        {"abcdefghijklmnopqrstuvwx", nullptr},
        // Reaches the tool as it stands, never through a shell.
        {"$(id)`id`;\"\\*", nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.password);
        // Reset per case, so the recorded calls and stored state belong to this password alone.
        SetUp();
        LogCapture log;
        const bool stored = bootloader.enableAuthentication(test.password, error, code);
        if (test.error != nullptr) {
            EXPECT_FALSE(stored);
            EXPECT_EQ(test.error, error);
            EXPECT_EQ(400u, code);
            // Refused before any tool saw it.
            EXPECT_EQ("", recordedCalls("change-uboot-password"));
            EXPECT_EQ("", recordedCalls("nrv-ubpasswd"));
            continue;
        }
        EXPECT_TRUE(stored) << error;
        // Only the digest is stored, never the password itself.
        EXPECT_EQ(sha256(test.password), readBoardFile(PASSWORD_STATE));
        EXPECT_TRUE(get("bootloader/lock/enabled").asBool());
        // Checks that the password appears nowhere in the log.
        EXPECT_EQ(std::string::npos, log.text().find(test.password));
        EXPECT_TRUE(log.contains("[BOOTLOADER] Bootloader authentication enabled."));

        EXPECT_TRUE(bootloader.disableAuthentication(error, code));
        EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(PASSWORD_STATE)));
        EXPECT_FALSE(get("bootloader/lock/enabled").asBool());
    }
}

TEST_F(BootloaderTest, ThePamRulesCheckAnswersWithItsFirstLine) {
    const struct {
        const char* name;
        int status;
        std::string output;
        std::string error;
        const char* warning;
    } cases[] = {
        // The stand-in itself, with the PAM file's minlen=10.
        {"own check", -1, "", "BAD PASSWORD: shorter than 10 characters",
         "[BOOTLOADER] PAM validate failed: [BAD PASSWORD: shorter than 10 characters]"},
        {"several lines", 1, "BAD PASSWORD: it is based on a dictionary word\nsecond line\n",
         "BAD PASSWORD: it is based on a dictionary word",
         "[BOOTLOADER] PAM validate failed: [BAD PASSWORD: it is based on a dictionary word]"},
        // Only the first line counts, even an empty one.
        {"empty first line", 1, "\nBAD PASSWORD: it is based on a dictionary word\n", "",
         "[BOOTLOADER] PAM validate failed: []"},
        {"one empty line", 1, "\n", "", "[BOOTLOADER] PAM validate failed: []"},
        {"silent refusal", 3, "", "No answer from PAM module", "[BOOTLOADER] PAM module has return nothing"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SetUp();
        LogCapture log;
        writeBoardFile("/var/run/common-password", "password requisite pam_pwquality.so minlen=10\n");
        if (test.status >= 0) answer("change-uboot-password", "check", test.status, test.output);
        // Preset, so an expected empty error proves the controller overwrote it.
        error = "unset";
        EXPECT_FALSE(bootloader.enableAuthentication("sevench", error, code));
        EXPECT_EQ(test.error, error);
        EXPECT_TRUE(log.contains(test.warning)) << log.text();
        EXPECT_EQ(400u, code);
        EXPECT_EQ("1 argument(s)\n", recordedCalls("change-uboot-password"));
        EXPECT_EQ("", recordedCalls("nrv-ubpasswd"));
    }
}

// When storing fails, the recorded calls show the store ("-u", with the password masked) followed
// by "-c". This failure gives the generic enable text.
TEST_F(BootloaderTest, AFailedStoreLeavesNoPasswordBehind) {
    answer("nrv-ubpasswd", "u", 1);
    EXPECT_FALSE(bootloader.enableAuthentication("abcdefgh", error, code));
    EXPECT_EQ("Failed to enable bootloader authentication.", error);
    EXPECT_EQ(400u, code);
    EXPECT_EQ("-u ********\n-c\n", recordedCalls("nrv-ubpasswd"));
}

// A failed "-c" gives the not-supported text. On an unsupported board, both operations and the
// lock read-out answer without calling nrv-ubpasswd at all.
TEST_F(BootloaderTest, AFailedRemovalAndABoardWithoutSupportAnswerNotSupported) {
    answer("nrv-ubpasswd", "c", 1);
    EXPECT_FALSE(bootloader.disableAuthentication(error, code));
    EXPECT_EQ(NOT_SUPPORTED, error);

    SetUp();
    bootloader.supported = false;
    EXPECT_FALSE(bootloader.enableAuthentication("abcdefgh", error, code));
    EXPECT_EQ(NOT_SUPPORTED, error);
    EXPECT_EQ(400u, code);
    error.clear();
    EXPECT_FALSE(bootloader.disableAuthentication(error, code));
    EXPECT_EQ(NOT_SUPPORTED, error);
    EXPECT_EQ(R"({"enabled":false,"supported":false})", compactJson(get("bootloader/lock")));
    // The lock state is not even asked for.
    EXPECT_EQ("", recordedCalls("nrv-ubpasswd"));
}

// The expected files show which edition writes what. For other editions, forbidding writes
// bootdelay=-2 and allowing removes the variable. The partner edition does the opposite: allowing
// writes bootdelay=0 and forbidding removes it.
TEST_F(BootloaderTest, ConsoleAccessWritesTheBootDelayOfTheEdition) {
    const struct {
        bool partner;
        bool allow;
        const char* environment;
    } cases[] = {
        {false, false, "bootdelay=-2\n"},
        {false, true, ""},
        {true, true, "bootdelay=0\n"},
        {true, false, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.partner ? "partner" : "other") + (test.allow ? " allows" : " forbids"));
        SetUp();
        // Start from the opposite state, so the write has something to change.
        bootloader.partnerEdition = test.partner;
        ASSERT_TRUE(bootloader.setConsoleAccess(!test.allow, error, code));
        ASSERT_TRUE(bootloader.setConsoleAccess(test.allow, error, code));
        EXPECT_EQ(test.environment, readBoardFile(BOOT_ENVIRONMENT));
        EXPECT_EQ(test.allow, get("bootloader/console/access").asBool());
    }
}

// Enabling writes silent=1, and disabling removes the line rather than writing 0.
TEST_F(BootloaderTest, SilentConsoleSetsAndRemovesTheVariable) {
    LogCapture log;
    ASSERT_TRUE(bootloader.setSilentConsole(true, error, code));
    EXPECT_EQ("silent=1\n", readBoardFile(BOOT_ENVIRONMENT));
    EXPECT_TRUE(get("bootloader/console/silent").asBool());
    ASSERT_TRUE(bootloader.setSilentConsole(false, error, code));
    EXPECT_EQ("", readBoardFile(BOOT_ENVIRONMENT));
    EXPECT_FALSE(get("bootloader/console/silent").asBool());
    EXPECT_TRUE(log.contains("[BOOTLOADER] Silent console enabled"));
    EXPECT_TRUE(log.contains("[BOOTLOADER] Silent console disabled"));
}

// Each write is read back from the file. A non-zero setenv status logs "Failed to write variable".
// A zero status that left the file unchanged logs "not set properly" or "not reset properly". All
// three cases fail with code 400 and the enable or disable text.
TEST_F(BootloaderTest, AWriteThatDoesNotReadBackFails) {
    const struct {
        const char* name;
        const char* environment;  // before the write
        int setStatus;
        bool silent;
        const char* logLine;
        const char* error;
    } cases[] = {
        {"tool fails", "", 1, true, "[BOOTL] Failed to write variable [silent]", "Failed to enable the debug console."},
        {"value not kept", "", 0, true, "[BOOTL] Variable is not set properly [silent]",
         "Failed to enable the debug console."},
        {"value not removed", "silent=1\n", 0, false, "[BOOTL] Variable is not reset properly [silent]",
         "Failed to disable the debug console."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SetUp();
        writeBoardFile(BOOT_ENVIRONMENT, test.environment);
        // The tool answers without changing the environment.
        answer("u-boot", "setenv", test.setStatus);
        LogCapture log;
        EXPECT_FALSE(bootloader.setSilentConsole(test.silent, error, code));
        EXPECT_EQ(test.error, error);
        EXPECT_EQ(400u, code);
        EXPECT_TRUE(log.contains(test.logLine)) << log.text();
    }

    SetUp();
    // A delay of 5 must become -2 to forbid access for other editions. The setenv answer leaves it
    // at 5, so the read-back fails.
    writeBoardFile(BOOT_ENVIRONMENT, "bootdelay=5\n");
    answer("u-boot", "setenv", 0);
    EXPECT_FALSE(bootloader.setConsoleAccess(false, error, code));
    EXPECT_EQ("Failed to disable access from the debug console.", error);
}

// "bootloader" answers the whole object, a deeper path answers that member, and an unknown member
// answers null. A delay of 3 reads as open access. With no delay at all, access reads open for
// other editions and closed for the partner edition, and silent reads false.
TEST_F(BootloaderTest, GetAnswersTheObjectOrThePartThePathNames) {
    writeBoardFile(BOOT_ENVIRONMENT, "bootdelay=3\nsilent=1\n");
    EXPECT_EQ(R"({"console":{"access":true,"silent":true},"lock":{"enabled":false,"supported":true}})",
              compactJson(get("bootloader")));
    EXPECT_EQ(R"({"enabled":false,"supported":true})", compactJson(get("bootloader/lock")));
    EXPECT_TRUE(get("bootloader/console/access").asBool());
    EXPECT_TRUE(get("bootloader/none").isNull());

    // Without a boot delay the partner edition keeps the console closed.
    writeBoardFile(BOOT_ENVIRONMENT, "");
    EXPECT_TRUE(get("bootloader/console/access").asBool());
    bootloader.partnerEdition = true;
    EXPECT_FALSE(get("bootloader/console/access").asBool());
    EXPECT_FALSE(get("bootloader/console/silent").asBool());
}

}  // namespace
