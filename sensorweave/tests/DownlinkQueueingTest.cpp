// The status texts of downlink requests, from the console's replies and
// radioctl's exit status, and the command lines run for them.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "DownlinkQueueing.h"
#include "TestRoot.h"

namespace {

// Every request carries this id unless a test passes another, and each status message must come
// back with it as its id.
const std::string DEVICE = "00-11-22-33-44-55-66-77";
// Name of the member the status text is written under; the table also checks that it comes last
// and replaces any member of that name already in the reply.
const char* const STATUS = "scheduleDownlinkStatus";

// QueueAdd gives a DownlinkSendRequest whose document holds deveui, port 10 and data in that
// order, the order radioctl receives them in below; any other command gives a DownlinkClearRequest
// with the document left as the message constructor made it.
BusMessage request(DownlinkCommand command, const std::string& id = DEVICE) {
    BusMessage message(command == DownlinkCommand::QueueAdd ? DownlinkSendRequest : DownlinkClearRequest,
                       BUS_SUBSYSTEM_LORAWAN, id);
    if (command == DownlinkCommand::QueueAdd) {
        rapidjson::Document& document = message.document;
        document.SetObject();
        auto& allocator = document.GetAllocator();
        // The id is copied into the document's allocator, since the parameter may refer to a
        // temporary.
        document.AddMember("deveui", rapidjson::Value(id.c_str(), allocator), allocator);
        document.AddMember("port", 10, allocator);
        document.AddMember("data", "AQKg", allocator);
    }
    return message;
}

std::string lastMemberName(const rapidjson::Value& object) {
    // MemberEnd() - 1 is only valid on a non-empty object, hence the guard.
    return object.MemberCount() == 0 ? "" : (object.MemberEnd() - 1)->name.GetString();
}

// One reply to turn into a status: the command, radioctl's exit status, what it printed, and the
// text and member count expected.
struct ReplyCase {
    DownlinkCommand command;
    int exitStatus;
    std::string output;
    std::string status;
    // The reply's members kept beside the status (0: the status alone).
    unsigned memberCount;
};

TEST(DownlinkQueueingTest, EachOutcomeLeavesItsStatusText) {
    const DownlinkCommand add = DownlinkCommand::QueueAdd;
    const DownlinkCommand clear = DownlinkCommand::QueueDelete;
    // Counts are the reply's own members plus the status, e.g. {"status":"success","id":42} has 2,
    // so 3; a non-zero exit or unparsable output keeps the status alone. Ids up to 4294967295 are
    // accepted, while -1 and 4294967296 give "Error". A non-zero exit ends the text with a period;
    // unparsable output does not.
    const std::vector<ReplyCase> cases = {
        {add, 0, "{\"status\":\"success\",\"id\":42}\n", "Queued: id=42", 3},
        {add, 0, "{\"status\":\"success\",\"id\":4294967295}", "Queued: id=4294967295", 3},
        {add, 0, "{\"status\":\"fail\",\"message\":\"Device queue is full\"}", "Device queue is full", 3},
        {add, 0, "{\"status\":\"success\"}", "Error", 2},
        {add, 0, "{\"status\":\"fail\",\"data\":{\"port\":\"Field 'port' is required\"}}", "Error", 3},
        {add, 1, "{\"status\":\"success\",\"id\":42}", "Failed to enqueue downlink.", 1},
        {clear, 1, "", "Failed to clear downlink queue.", 1},
        {add, 0, "not json", "Failed to enqueue downlink", 1},
        {clear, 0, "not json", "Failed to clear downlink queue", 1},
        {clear, 0, "{\"status\":\"success\",\"data\":null}", "Cleared", 3},
        {clear, 0, "{\"status\":\"fail\",\"message\":\"Failed to find device session\"}",
         "Failed to find device session", 3},
        {clear, 0, "{\"status\":\"fail\",\"data\":{\"deveui\":\"Failed to parse deveui\"}}", "Error", 3},
        // Replies the console never gives: the service goes on with "Error".
        {add, 0, "[\"success\",42]", "Error", 1},
        {add, 0, "\"success\"", "Error", 1},
        {add, 0, "{\"status\":\"success\",\"id\":-1}", "Error", 3},
        {add, 0, "{\"status\":\"success\",\"id\":4294967296}", "Error", 3},
        {add, 0, "{\"status\":\"success\",\"id\":\"7\"}", "Error", 3},
        {add, 0, "{\"status\":true,\"id\":7}", "Error", 3},
        {clear, 0, "{\"status\":\"fail\",\"message\":5}", "Error", 3},
        // A status member in the reply is replaced, not repeated.
        {add, 0, "{\"scheduleDownlinkStatus\":\"x\",\"status\":\"success\",\"id\":1}", "Queued: id=1", 3},
    };
    for (const ReplyCase& row : cases) {
        // Names the failing row, since the loop shares one test.
        SCOPED_TRACE(row.output + " (exit status " + std::to_string(row.exitStatus) + ")");
        // Each row gets a fresh request for its command, so the status message's type, subsystem
        // and id come from that request.
        const BusMessage message = downlinkStatusMessage(row.command, request(row.command), row.exitStatus, row.output);
        EXPECT_EQ(row.command == add ? DownlinkSendStatus : DownlinkClearStatus, message.type);
        EXPECT_EQ(BUS_SUBSYSTEM_LORAWAN, message.subSystem);
        EXPECT_EQ(DEVICE, message.id);
        ASSERT_TRUE(message.document.IsObject());
        ASSERT_TRUE(message.document.HasMember(STATUS));
        EXPECT_EQ(row.status, message.document[STATUS].GetString());
        // The status is appended after the reply's members, or replaces an existing one in place
        // of repeating it.
        EXPECT_EQ(STATUS, lastMemberName(message.document));
        EXPECT_EQ(row.memberCount, message.document.MemberCount());
    }
}

TEST(DownlinkQueueingTest, RunsRadioctlWithTheRequestAsArguments) {
    // Clears the recorded calls first, so the log read at the end holds only this test's calls.
    NRV::Testing::removeBoardPath("/calls/radioctl.log");
    // The tool at radioctl's path records its arguments and prints the given reply, so the status
    // text comes from this reply.
    NRV::Testing::installRecordingTool("/usr/bin/radioctl", "{\"status\":\"success\",\"id\":7}");
    BusMessage status = runDownlinkCommand(DownlinkCommand::QueueAdd, request(DownlinkCommand::QueueAdd));
    EXPECT_STREQ("Queued: id=7", status.document[STATUS].GetString());

    // Installed again with a clear-style reply before the delete runs.
    NRV::Testing::installRecordingTool("/usr/bin/radioctl", "{\"status\":\"success\",\"data\":null}");
    status = runDownlinkCommand(DownlinkCommand::QueueDelete, request(DownlinkCommand::QueueDelete));
    EXPECT_STREQ("Cleared", status.document[STATUS].GetString());
    EXPECT_EQ(DownlinkClearStatus, status.type);

    // One recorded line per call, in order: the add passes the request document written compactly
    // as one argument, and the delete passes only the id.
    EXPECT_EQ("-x packet queue add {\"deveui\":\"" + DEVICE + "\",\"port\":10,\"data\":\"AQKg\"}\n"
              "-x packet queue delete " + DEVICE + "\n",
              NRV::Testing::recordedCalls("radioctl"));
}

// Ids with blanks, with a newline, or empty are refused before radioctl runs, with the same texts
// as a non-zero exit.
TEST(DownlinkQueueingTest, AnIdThatWouldSplitIntoConsoleWordsIsRefusedUnrun) {
    NRV::Testing::removeBoardPath("/calls/radioctl.log");
    // A run would have succeeded and been recorded, so the empty log at the end shows that nothing
    // ran.
    NRV::Testing::installRecordingTool("/usr/bin/radioctl", "{\"status\":\"success\",\"id\":7}");
    for (const std::string& id :
         std::vector<std::string>{"00-11 device delete 00-11", "00-11\npacket queue delete 22", ""}) {
        BusMessage status = runDownlinkCommand(DownlinkCommand::QueueAdd, request(DownlinkCommand::QueueAdd, id));
        EXPECT_STREQ("Failed to enqueue downlink.", status.document[STATUS].GetString());
        status = runDownlinkCommand(DownlinkCommand::QueueDelete, request(DownlinkCommand::QueueDelete, id));
        EXPECT_STREQ("Failed to clear downlink queue.", status.document[STATUS].GetString());
    }
    EXPECT_EQ("", NRV::Testing::recordedCalls("radioctl"));
}

}  // namespace
