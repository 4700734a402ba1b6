// The LoRa network server driven through the API as an administrator does
// it: lighttpd, apiserver, radioctl and a running radiocore. Profiles,
// devices, sessions and queued downlinks are added, read back and removed;
// path words that the console would read as other commands run nothing; the
// programs' status and versions; the FPGA upgrade's tool calls and failures.
#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "HttpClient.h"
#include "LoggedInLoraApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiLoraCases {

using namespace NRV::Testing;

// The device EUI as sixteen hex digits with no separators. DEVICE_TEXT below is the same EUI with
// a dash between each byte pair.
const char* const DEVICE = "0080000000a0001c";
// The queue POST and the GET by device use this dashed spelling, and the device list returns
// deveui in this form. So both spellings must name the one device added with the plain one.
const char* const DEVICE_TEXT = "00-80-00-00-00-a0-00-1c";

// The network profile of that id in a list; null when there is none.
const Json::Value* profileIn(const Json::Value& list, const std::string& id) {
    for (const Json::Value& profile : list) {
        // The pointer points into list, so the caller must keep the envelope it came from alive
        // while using it. If ids repeat, the first match wins. An entry without the field reads as
        // "" and so never matches a non-empty id.
        if (profile["network_profile_id"].asString() == id) return &profile;
    }
    return nullptr;
}

class ApiLora : public LoggedInLoraApi {
protected:
    // The console lines that the API ran so far; cleared.
    static std::string takeRadioctlRuns() {
        // Reads the console lines logged for radioctl, then removes the log. Each call therefore
        // sees only the lines written since the previous call.
        const std::string runs = readBoardFile("/calls/radioctl.log");
        removeBoardPath("/calls/radioctl.log");
        // Lines that are just --version are dropped. Version probes then never count as commands
        // run, and an empty result means no other console line was run.
        return std::regex_replace(runs, std::regex(R"(--version\n)"), "");
    }

    // Passing "" as error skips the text check. It does not assert that the envelope has no error.
    void expectAnswer(const ApiReply& answer, int code, const std::string& error) {
        EXPECT_EQ(code, answer.reply.status) << answer.reply.body;
        if (!error.empty()) {
            EXPECT_EQ(error, answer.envelope["error"].asString()) << answer.reply.body;
        }
    }
};

// A second POST of the same id is refused with 400. A PUT that carries only the id has no field to
// change and is refused. A PUT with rx1_delay 3 is stored, and the list read below shows it.
TEST_F(ApiLora, NetworkProfilesAreAddedChangedRefusedAndRemoved) {
    expectAnswer(send("POST", "lora/profiles/network", R"({"network_profile_id": "NP-A1"})"), 200, "");
    expectAnswer(send("POST", "lora/profiles/network", R"({"network_profile_id": "NP-A1"})"), 400,
                 "Failed to create network profile, profile with ID NP-A1 already exists");
    expectAnswer(send("PUT", "lora/profiles/network", R"({"network_profile_id": "NP-A1"})"), 400,
                 "No network profile fields found in json configuration");
    expectAnswer(send("PUT", "lora/profiles/network", R"({"network_profile_id": "NP-A1", "rx1_delay": 3})"), 200,
                 "");

    // Read after the PUT, so the stored profile must show the changed rx1_delay and not the value
    // from the POST.
    const ApiReply list = send("GET", "lora/profiles/network");
    ASSERT_EQ(200, list.reply.status) << list.reply.body;
    const Json::Value* added = profileIn(list.envelope["result"], "NP-A1");
    ASSERT_NE(nullptr, added) << list.reply.body;
    EXPECT_EQ(3, (*added)["rx1_delay"].asInt()) << list.reply.body;

    // Deleting twice gives 200, then 400 (not 404) with the profile named. The list taken after
    // has no entry for it.
    expectAnswer(send("DELETE", "lora/profiles/network/NP-A1"), 200, "");
    expectAnswer(send("DELETE", "lora/profiles/network/NP-A1"), 400, "Network Profile NP-A1 does not exist");
    const ApiReply after = send("GET", "lora/profiles/network");
    ASSERT_EQ(200, after.reply.status) << after.reply.body;
    EXPECT_EQ(nullptr, profileIn(after.envelope["result"], "NP-A1"));
}

TEST_F(ApiLora, ADeviceItsSessionAndAQueuedDownlinkAreReadBack) {
    // A single quote in the body reaches the console as it was sent.
    expectAnswer(send("POST", "lora/devices",
                      std::string(R"({"deveui": ")") + DEVICE + R"(", "name": "O'Brien's boiler", "class": "C"})"),
                 200, "");
    // The session names the device by the plain EUI. The session list below returns its dev_addr
    // unchanged.
    expectAnswer(send("POST", "lora/sessions",
                      std::string(R"({"deveui": ")") + DEVICE + R"(", "dev_addr": "01020304", "appeui": "0080000000000099"})"),
                 200, "");
    // The downlink names the device by the dashed spelling, which the server must resolve to the
    // device added with the plain one.
    expectAnswer(send("POST", "lora/packets/queue",
                      std::string(R"({"deveui": ")") + DEVICE_TEXT + R"(", "data": "AQID", "port": 5})"),
                 200, "");

    const ApiReply device = send("GET", std::string("lora/devices/") + DEVICE_TEXT);
    ASSERT_EQ(200, device.reply.status) << device.reply.body;
    EXPECT_EQ("O'Brien's boiler", device.envelope["result"]["name"].asString()) << device.reply.body;

    const ApiReply devices = send("GET", "lora/devices");
    ASSERT_EQ(200, devices.reply.status) << devices.reply.body;
    // Exactly one device, so index 0 below is the device just added.
    ASSERT_EQ(1u, devices.envelope["result"].size()) << devices.reply.body;
    EXPECT_EQ(DEVICE_TEXT, devices.envelope["result"][0]["deveui"].asString());
    // Page 0 of the paged list holds the same single device.
    EXPECT_EQ(1u, send("GET", "lora/devices/page/0").envelope["result"].size());

    const ApiReply sessions = send("GET", "lora/sessions");
    ASSERT_EQ(1u, sessions.envelope["result"].size()) << sessions.reply.body;
    EXPECT_EQ("01020304", sessions.envelope["result"][0]["dev_addr"].asString());

    const ApiReply queue = send("GET", "lora/packets/queue");
    ASSERT_EQ(1u, queue.envelope["result"].size()) << queue.reply.body;
    EXPECT_EQ("AQID", queue.envelope["result"][0]["data"].asString()) << queue.reply.body;
    // The queue entry returns the data as it was sent, together with a data_size of 3.
    EXPECT_EQ(3, queue.envelope["result"][0]["data_size"].asInt()) << queue.reply.body;

    // The lists came through private files, all removed again.
    EXPECT_EQ(0, NRV::System::runShell("! ls " + NRV::System::shellQuote(NRV::Paths::map("/tmp")) +
                                       " | grep -q api-lora"));

    // One more segment after the EUI matches no route. The answer is 404 and the session stays, to
    // be deleted by the next request.
    expectAnswer(send("DELETE", std::string("lora/sessions/") + DEVICE + "/x"), 404, "");
    expectAnswer(send("DELETE", std::string("lora/sessions/") + DEVICE), 200, "");
    EXPECT_EQ(0u, send("GET", "lora/sessions").envelope["result"].size());
    // DELETE on the collection with no EUI removes every device, as the empty list after it shows.
    expectAnswer(send("DELETE", "lora/devices"), 200, "");
    EXPECT_EQ(0u, send("GET", "lora/devices").envelope["result"].size());
}

TEST_F(ApiLora, PathWordsTheConsoleWouldSplitRunNothing) {
    expectAnswer(send("POST", "lora/devices", std::string(R"({"deveui": ")") + DEVICE + R"("})"), 200, "");
    // Clears the console log, so the check at the end counts only lines that the refused requests
    // might have run.
    takeRadioctlRuns();
    // Put on a console line, these would read "device delete all".
    expectAnswer(send("GET", "lora/devices/delete%20all"), 404, "path not found [lora/devices/delete all]");
    // The %20 decodes to a space after the EUI, which a console line built from the path would
    // read as one more word. The route refuses it with 404, as the decoded path in the message
    // above shows.
    expectAnswer(send("DELETE", std::string("lora/devices/") + DEVICE + "%20all"), 404, "");
    // A page number followed by a space and a word is not a page route.
    expectAnswer(send("GET", "lora/sessions/page/0%20x"), 404, "");
    // "all" is not accepted as a queue key for DELETE.
    expectAnswer(send("DELETE", "lora/packets/queue/all"), 404, "");
    // An empty log shows that none of the four refused requests reached radioctl.
    EXPECT_EQ("", takeRadioctlRuns());
    // The device added at the start is still listed, so no refused request removed it.
    EXPECT_EQ(1u, send("GET", "lora/devices").envelope["result"].size());
}

// Ten POSTs each carry a one-million-character EUI. Over all ten, the log may grow by less than
// 20000 bytes, which averages under 2000 bytes per refused request.
TEST_F(ApiLora, RefusedDevicesWithMegabyteEuisLogAFewHundredBytesOfEach) {
    const std::string log = "/var/log/api.log";
    const std::string failure = "while running cmd: radioctl -x device add";
    // The size before the requests. Failures are searched from this offset, so older entries in
    // the log are not counted.
    const std::size_t before = readBoardFile(log).size();
    const std::string eui(1000000, 'a');
    for (int i = 0; i < 10; ++i) {
        const ApiReply refused = send("POST", "lora/devices", R"({"deveui": ")" + eui + R"("})");
        // Any status other than 200 passes. The test is about what gets logged.
        ASSERT_NE(200, refused.reply.status) << i;
    }
    // The log is written behind the requests: wait for the tenth failure.
    std::size_t after = before;
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string text = readBoardFile(log);
            after = text.size();
            std::size_t failures = 0;
            // The search restarts one character past each hit, so each occurrence counts once.
            // Exactly ten are required, so an eleventh would keep the wait going until its limit.
            for (std::size_t at = text.find(failure, before); at != std::string::npos;
                 at = text.find(failure, at + 1))
                ++failures;
            return failures == 10;
        },
        120000));
    // after holds the size read by the last poll, the one that found ten failures.
    EXPECT_LT(after - before, 20000u);
}

TEST_F(ApiLora, WithoutRadioctlEveryLoraPathIsUnsupported) {
    // With the radioctl binary removed from the board, every listed path, whether reading or
    // writing, must answer 401 with the same text.
    removeBoardPath("/usr/bin/radioctl");
    const struct {
        const char* method;
        const char* path;
    } requests[] = {{"GET", "lora/status"}, {"GET", "lora/versions"}, {"GET", "lora/devices"},
                    {"POST", "lora/restart"}, {"PUT", "lora/devices"}, {"DELETE", "lora/devices"}};
    for (const auto& request : requests) {
        // GET requests are sent without a body. The others send an empty object, so a missing body
        // cannot be what causes the refusal.
        const ApiReply answer = send(request.method, request.path, request.method[0] == 'G' ? "" : "{}");
        expectAnswer(answer, 401, "device does not support this feature");
    }
    // The opkg log stays empty, so the refusal comes before any package query.
    EXPECT_EQ("", readBoardFile("/calls/opkg.log"));
}

TEST_F(ApiLora, StatusAndVersionsOfTheLoraPrograms) {
    const ApiReply status = send("GET", "lora/status");
    ASSERT_EQ(200, status.reply.status) << status.reply.body;
    const Json::Value& result = status.envelope["result"];
    // Other tests may run servers of their own: the id is one of a radiocore.
    ASSERT_TRUE(result["radiocore"].isIntegral()) << status.reply.body;
    std::string name;
    // The value is a process id. Its /proc comm entry must read radiocore, followed by the newline
    // the kernel appends.
    NRV::System::readFile("/proc/" + std::to_string(result["radiocore"].asInt64()) + "/comm", name);
    EXPECT_EQ("radiocore\n", name);
    // Compared as JSON values, so the other two programs must report the integer 0. A string "0"
    // would fail.
    EXPECT_EQ(Json::Value(0), result["lora-packet-forwarder"]);
    EXPECT_EQ(Json::Value(0), result["lora-basic-station"]);

    const ApiReply versions = send("GET", "lora/versions");
    ASSERT_EQ(200, versions.reply.status) << versions.reply.body;
    const Json::Value& found = versions.envelope["result"]["versions"];
    // Package versions come through opkg, as the failure case at the end shows.
    EXPECT_EQ("2.6.38-r0", found["lora-radiocore"].asString());
    EXPECT_EQ("4.0.1-r2", found["lora-packet-forwarder"].asString());
    // A package outside the LoRa programs is left out of the answer.
    EXPECT_FALSE(found.isMember("busybox"));
    // radiocore-bin is only checked for shape: a digit followed by digits and dots.
    EXPECT_TRUE(std::regex_match(found["radiocore-bin"].asString(), std::regex("[0-9][0-9.]*"))) << versions.reply.body;
    EXPECT_EQ("1.4.2", found["kelpcore-bin"].asString());

    // Making opkg exit with 1 turns the versions request into a 400 with a fixed text.
    writeBoardFile("/calls/opkg.exit", "1");
    expectAnswer(send("GET", "lora/versions"), 400, "Failed to retrieve version info");
}

TEST_F(ApiLora, FpgaUpgradeRunsTheFlashToolAndStartsTheServerAgainOnFailure) {
    struct Case {
        const char* body;
        const char* flashExit;
        const char* initExit;
        int code;
        const char* error;
        const char* toolCalls;   // nrv-io-sysfs, after start-up's own calls
        const char* initCalls;   // the init script
    };
    // A string or numeric version both select brsap-fpga-v<version>.hex. ap 2 adds -p 2, while ap
    // 1 adds nothing. A flash exit of 7 stops before init and is echoed in the error. An init
    // failure after a good flash is also a 500. Both failures start the server again after
    // stopping it. A version with a space or a path, or no version at all, is refused with 400
    // before any tool call or stop.
    const Case cases[] = {
        {R"({"version": "31", "ap": 2})", "0", "0", 200, "",
         "-l -i /usr/lib/nrv-flash-binaries/brsap-fpga-v31.hex -p 2\ninit\n", "stop\n"},
        {R"({"version": 32, "ap": 1})", "0", "0", 200, "",
         "-l -i /usr/lib/nrv-flash-binaries/brsap-fpga-v32.hex\ninit\n", "stop\n"},
        {R"({"version": "33"})", "7", "0", 500, "Failed to upgrade FPGA, error code: 7",
         "-l -i /usr/lib/nrv-flash-binaries/brsap-fpga-v33.hex\n", "stop\nstart\n"},
        {R"({"version": "34"})", "0", "1", 500, "Failed initialize device info",
         "-l -i /usr/lib/nrv-flash-binaries/brsap-fpga-v34.hex\ninit\n", "stop\nstart\n"},
        {R"({"version": "3 -p 2"})", "0", "0", 400, "", "", ""},
        {R"({"version": "../x"})", "0", "0", 400, "", "", ""},
        {R"({})", "0", "0", 400, "", "", ""},
    };
    for (const Case& c : cases) {
        // Both logs are cleared for each case, so the comparisons see only this case's calls.
        removeBoardPath("/calls/nrv-io-sysfs.log");
        removeBoardPath("/calls/radiocore.log");
        // The exit codes that the tool's flash and init steps return in this case.
        writeBoardFile("/calls/nrv-io-sysfs-flash.exit", c.flashExit);
        writeBoardFile("/calls/nrv-io-sysfs-init.exit", c.initExit);
        const ApiReply answer = send("POST", "lora/upgradeFpga", c.body);
        expectAnswer(answer, c.code, c.error);
        // Only a success carries this fixed message.
        if (c.code == 200) {
            EXPECT_EQ("Successfully upgraded FPGA", answer.envelope["result"]["message"].asString());
        }
        // The start-up's product-id look-ups are not the upgrade's.
        const std::string calls = std::regex_replace(readBoardFile("/calls/nrv-io-sysfs.log"),
                                                     std::regex("show [^\n]*\n"), "");
        // After the show lines are removed, what is left must match the case's flash and init
        // calls exactly, in order.
        EXPECT_EQ(c.toolCalls, calls) << c.body;
        // The restart runs in the background: wait for it.
        EXPECT_TRUE(waitFor([&] { return readBoardFile("/calls/radiocore.log") == c.initCalls; }, 10000))
            << c.body << ": " << readBoardFile("/calls/radiocore.log");
    }
}

}  // namespace ApiLoraCases
}  // namespace
