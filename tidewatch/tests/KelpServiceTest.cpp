// The cloud operations client: check-in answers become relay requests for
// the operations not handled yet, operation answers become schedule files
// (and image downloads) in the schedule directory.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "HttpStandIn.h"
#include "KelpService.h"
#include "LoraApp/KelpUdpClient.h"
#include "RadioctlStandIn.h"
#include "RelayStandIn.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"

namespace {

using NRV::Testing::readBoardFile;

// Check-in answers carry this path; the operation requests sent back use the same gateway prefix
// followed by operations/<id>.
const char* const CHECK_IN_PATH = "m1/gateways/0011223344556677/check_in";
const std::time_t NOW = 1767225600;  // 2026-01-01T00:00:00Z

using NRV::Testing::RelayStandIn;

class KelpServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing and recreating the schedule directory lets tests such as
        // OperationsThatWriteNothing expect an empty listing.
        NRV::Testing::removeBoardPath("/var/run/.fota");
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/.fota"));
        NRV::Testing::RadioctlStandIn().reply("device list json", "[]").install();
        relay.open();
        // The lambda reads now on every call, so assigning now later in a test moves the service's
        // clock without another setClock.
        service.setClock([this] { return now; });
    }
    // Closes the eventfd opened when the fixture's members were built.
    void TearDown() override { ::close(events); }

    // The topic defaults to lora/kelp, the only topic the tests show the service acting on.
    void deliver(const std::string& json, const std::vector<std::string>& topic = {"lora", "kelp"}) {
        rapidjson::Document document;
        document.Parse(json.c_str());
        service.handle(topic, document);
    }

    // ids {"7","8"} give operations [{"id":"7"},{"id":"8"}]; an empty list gives [].
    static std::string checkIn(const std::vector<std::string>& ids) {
        std::string operations;
        for (const std::string& id : ids) operations += (operations.empty() ? "" : ",") + ("{\"id\":\"" + id + "\"}");
        return std::string(R"({"method":"POST","path":")") + CHECK_IN_PATH +
               R"(","result":{"data":{"attributes":{"operations":[)" + operations + "]}}}}";
    }

    // An operation answer with the attributes given (JSON members).
    static std::string operation(const std::string& id, const std::string& attributes) {
        // The attributes begin with the id, so the given members follow after a comma and must not
        // start with one themselves.
        return R"({"method":"GET","path":"m1/gateways/0011223344556677/operations/)" + id +
               R"(","result":{"data":{"attributes":{"id":")" + id + "\"," + attributes + "}}}}";
    }
    // created_at is fixed at midnight and the default run time is ten minutes later, giving the
    // 600 s launch offset the multicast test expects; extra goes after message and needs its own
    // leading comma.
    static std::string multicast(const std::string& extra = "",
                                 const std::string& scheduled = "2026-01-01T00:10:00") {
        return R"("operation_type":"lora-multicast-message","created_at":"2026-01-01T00:00:00",)"
               R"("scheduled_to_run_at":")" +
               scheduled + R"(","end_device_euis":["00-80-00-00-00-00-00-01","bad"],"message":"0102")" + extra;
    }
    // The run time is an hour before created_at, so the launch offset comes out as 0; the default
    // link points at port 1 on loopback, where the download test expects no answer.
    static std::string firmware(const std::string& link = "http://127.0.0.1:1/fw.bin") {
        return R"("operation_type":"lora-firmware-update","created_at":"2026-01-01T00:00:00",)"
               R"("scheduled_to_run_at":"2025-12-31T23:00:00","end_device_euis":["00-80-00-00-00-00-00-01"],)"
               R"("file_download_link":")" +
               link + "\"";
    }

    // The schedule files written, by name.
    std::vector<std::string> scheduleFiles(const std::string& prefix) {
        std::vector<std::string> names;
        // An empty prefix matches every entry.
        for (const std::string& name : NRV::Testing::boardFolderEntries("/var/run/.fota")) {
            if (NRV::Text::startsWith(name, prefix)) names.push_back(name);
        }
        return names;
    }
    Json::Value scheduleFile(const std::string& name) {
        Json::Value value;
        // A file that does not parse fails the test without stopping it and yields a null value.
        EXPECT_TRUE(Json::Reader().parse(readBoardFile("/var/run/.fota/" + name), value)) << name;
        return value;
    }

    RelayStandIn relayStandIn;
    NRV::LoRa::KelpUdpClient relay{relayStandIn.port()};
    int events = eventfd(0, EFD_NONBLOCK);
    NRV::KelpService service{relay, "/var/run/.fota", events};
    std::time_t now = NOW;
};

TEST_F(KelpServiceTest, AsksForEachOperationUntilItsAnswerIsHandled) {
    // Each id not handled yet becomes one GET request with an empty request object, in the order
    // the check-in lists them.
    deliver(checkIn({"7", "8"}));
    EXPECT_EQ((std::vector<std::string>{
                  R"({"method":"GET","path":"m1/gateways/0011223344556677/operations/7","request":{}})",
                  R"({"method":"GET","path":"m1/gateways/0011223344556677/operations/8","request":{}})"}),
              relayStandIn.received());
    deliver(operation("7", multicast()));
    EXPECT_TRUE(service.isHandled("7"));
    // The second comparison holds only operation 8, so received() reports just what arrived since
    // its previous call.
    deliver(checkIn({"7", "8"}));
    EXPECT_EQ((std::vector<std::string>{
                  R"({"method":"GET","path":"m1/gateways/0011223344556677/operations/8","request":{}})"}),
              relayStandIn.received());
    // Answers on another topic are none of the relay's.
    deliver(checkIn({"9"}), {"lora", "00-80-00-00-00-00-00-01", "up"});
    deliver(operation("10", multicast()), {"lora", "kelp", "x"});
    EXPECT_TRUE(relayStandIn.received().empty());
    EXPECT_FALSE(service.isHandled("10"));
}

TEST_F(KelpServiceTest, AMulticastOperationBecomesAMessageSchedule) {
    // The default multicast answer lists one readable EUI and "bad".
    deliver(operation("7", multicast()));
    const std::vector<std::string> files = scheduleFiles("mcm_");
    ASSERT_EQ(1u, files.size());
    // mcm_<8 digits>_<creation>_0: the daemon reads the token and runs it now.
    const std::vector<std::string> fields = NRV::Text::split(files[0], '_');
    ASSERT_EQ(4u, fields.size());
    EXPECT_EQ(8u, fields[1].size());
    EXPECT_NE('0', fields[1][0]);
    EXPECT_EQ(std::to_string(NOW), fields[2]);
    EXPECT_EQ("0", fields[3]);

    const Json::Value file = scheduleFile(files[0]);
    // The scheduled time is the service's clock, not scheduled_to_run_at; the launch offset is
    // 00:10 minus the 00:00 of created_at, 600 s.
    EXPECT_EQ(static_cast<Json::Int64>(NOW), file["scheduledTimeSinceUnixEpoch"].asInt64());
    EXPECT_EQ(0, file["setupTimeFromScheduledTime"].asInt());
    EXPECT_EQ(600, file["launchTimeFromSetupTime"].asInt());
    EXPECT_EQ("KELP", file["schedule_source"].asString());
    EXPECT_EQ("m1/gateways/0011223344556677/operations/7", file["kelpPath"].asString());
    EXPECT_EQ(0u, file["multicastDeveui"].asString().find("00-80-00-ff-")) << file;
    ASSERT_EQ(1u, file["endDeviceDeveuis"].size()) << "the EUI that does not read is left out";
    EXPECT_EQ("00-80-00-00-00-00-00-01", file["endDeviceDeveuis"][0].asString());
    EXPECT_EQ("Message", file["transmission_type"].asString());
    EXPECT_EQ("0102", file["multicastMessage"]["messagePayload"].asString());
    EXPECT_EQ("Hexadecimal", file["multicastMessage"]["messageFormat"].asString());
    EXPECT_EQ(1, file["multicastMessage"]["messagePort"].asInt()) << "port 1 when none is given";
    // A multicast needs no download, so nothing is queued.
    EXPECT_FALSE(service.hasQueuedCommands());

    // The same answer again writes nothing.
    deliver(operation("7", multicast()));
    EXPECT_EQ(1u, scheduleFiles("mcm_").size());
}

TEST_F(KelpServiceTest, OperationsThatWriteNothing) {
    struct Case {
        const char* name;
        std::string attributes;
    };
    const Case cases[] = {
        {"unknown type", R"("operation_type":"lora-reboot","created_at":"2026-01-01T00:00:00",)"
                         R"("scheduled_to_run_at":"2026-01-01T00:00:00","end_device_euis":["00-80-00-00-00-00-00-01"])"},
        {"no devices", R"("operation_type":"lora-multicast-message","created_at":"2026-01-01T00:00:00",)"
                       R"("scheduled_to_run_at":"2026-01-01T00:00:00","end_device_euis":[])"},
        {"no device that reads", R"("operation_type":"lora-multicast-message","created_at":"2026-01-01T00:00:00",)"
                                 R"("scheduled_to_run_at":"2026-01-01T00:00:00","end_device_euis":["x"])"},
        {"unreadable time", R"("operation_type":"lora-multicast-message","created_at":"yesterday",)"
                            R"("scheduled_to_run_at":"2026-01-01T00:00:00","end_device_euis":["00-80-00-00-00-00-00-01"])"},
        {"port text not a number", multicast(R"(,"port":"12a")")},
        {"firmware without a link", R"("operation_type":"lora-firmware-update","created_at":"2026-01-01T00:00:00",)"
                                    R"("scheduled_to_run_at":"2026-01-01T00:00:00","end_device_euis":["00-80-00-00-00-00-00-01"])"},
        {"link that is no web address", firmware("file:///etc/shadow")},
    };
    // With ++id the first case is 101, so every case has its own operation id and cannot pass on
    // an earlier case's handled id.
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::to_string(++id);
        deliver(operation(text, c.attributes));
        // Even an operation that writes nothing is marked handled, so later check-ins do not ask
        // for it again.
        EXPECT_TRUE(service.isHandled(text));
        EXPECT_TRUE(scheduleFiles("").empty());
        EXPECT_FALSE(service.hasQueuedCommands());
    }
}

TEST_F(KelpServiceTest, PortTextAndALateCreationTime) {
    // The port arrives as the text "12", and the run time is a day before created_at.
    deliver(operation("7", multicast(R"(,"port":"12")", "2025-12-31T00:00:00")));
    const std::vector<std::string> files = scheduleFiles("mcm_");
    ASSERT_EQ(1u, files.size());
    const Json::Value file = scheduleFile(files[0]);
    EXPECT_EQ(12, file["multicastMessage"]["messagePort"].asInt());
    // 2025-12-31T00:00 minus 2026-01-01T00:00 would be -86400 s; the offset is 0 instead.
    EXPECT_EQ(0, file["launchTimeFromSetupTime"].asInt()) << "scheduled before its creation";
}

TEST_F(KelpServiceTest, FirmwareOperationsQueueTheirDownloadsFirst) {
    deliver(operation("7", firmware()));
    deliver(operation("8", firmware()));
    uint64_t signalled = 0;
    // An eventfd without EFD_SEMAPHORE returns the summed counter and resets it, so a single read
    // of 2 shows one signal per firmware answer.
    ASSERT_EQ(static_cast<ssize_t>(sizeof signalled), ::read(events, &signalled, sizeof signalled));
    EXPECT_EQ(2u, signalled);
    EXPECT_TRUE(service.hasQueuedCommands());

    const std::vector<std::string> files = scheduleFiles("fota_");
    ASSERT_EQ(2u, files.size());
    std::vector<std::string> images;
    for (const std::string& name : files) {
        const Json::Value file = scheduleFile(name);
        EXPECT_EQ("FOTA", file["transmission_type"].asString());
        EXPECT_EQ(name, file["schedule_filename"].asString());
        EXPECT_EQ(0, file["launchTimeFromSetupTime"].asInt());
        images.push_back(file["fotaFile"].asString());
    }
    // Directory order is not defined, so the names are compared after sorting.
    std::sort(images.begin(), images.end());
    // Two answers in one second: images 1 and 2 of that second.
    EXPECT_EQ((std::vector<std::string>{"fw_kelp_" + std::to_string(NOW) + "_1.bin",
                                        "fw_kelp_" + std::to_string(NOW) + "_2.bin"}),
              images);

    // Nothing listens on the link: no image, and no partial file either.
    service.runQueuedCommands();
    EXPECT_FALSE(service.hasQueuedCommands());
    EXPECT_TRUE(scheduleFiles("fw_kelp_").empty());

    // The next second counts from 1 again.
    now = NOW + 1;
    deliver(operation("9", firmware()));
    bool found = false;
    // The two earlier fota files are still present, so the new one is found by its image name.
    for (const std::string& name : scheduleFiles("fota_")) {
        found = found || scheduleFile(name)["fotaFile"].asString() == "fw_kelp_" + std::to_string(NOW + 1) + "_1.bin";
    }
    EXPECT_TRUE(found);
}

// A link that sends more than any image can hold is cut off there: nothing
// of it stays in the schedule folder. One that fits is kept whole.
TEST_F(KelpServiceTest, AnImageLongerThanTheFragmentationSendsIsNotKept) {
    HttpStandIn::Server images;
    // One byte over the limit.
    images.answer(200, std::string(NRV::LARGEST_FIRMWARE_IMAGE + 1, 'x'));
    deliver(operation("7", firmware(images.url("/long.bin"))));
    service.runQueuedCommands();
    EXPECT_TRUE(scheduleFiles("fw_kelp_").empty());

    // Exactly the limit is the largest size that is kept.
    images.answer(200, std::string(NRV::LARGEST_FIRMWARE_IMAGE, 'x'));
    deliver(operation("8", firmware(images.url("/whole.bin"))));
    service.runQueuedCommands();
    const std::vector<std::string> kept = scheduleFiles("fw_kelp_");
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(NRV::LARGEST_FIRMWARE_IMAGE, readBoardFile("/var/run/.fota/" + kept[0]).size());
}

}  // namespace
