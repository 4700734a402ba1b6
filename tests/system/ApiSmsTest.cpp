// SMS through the web server as a logged-in administrator and as the
// device's own programs: queuing messages into the outgoing folders, the
// refusals, listing and deleting messages, the limits that trim the boxes,
// and the command password texts.
#include <json/json.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {
namespace ApiSmsCases {

using namespace NRV::Testing;

// Board paths of the four SMS boxes. Received is the inbox; sending, sent and failed are the
// outgoing boxes, and all three are listed and cleared through sms/outbox.
const char* const RECEIVED = "/var/config/sms/inbox/received";
const char* const SENDING = "/var/config/sms/outbox/sending";
const char* const SENT = "/var/config/sms/outbox/sent";
const char* const FAILED = "/var/config/sms/outbox/failed";
// Where apiserver makes its staging folders.
const char* const STAGING = "/tmp";
// Written into the stored settings by prepareRoot; every queued message must then carry this
// number as its "retries" field.
const unsigned RESEND_LIMIT = 2;

using Names = std::vector<std::string>;

// Maps a board path into the test root before listing it. The comparisons below expect the names
// in ascending order, so a guid's age decides its place.
Names filesIn(const std::string& boardPath) { return NRV::Testing::folderEntries(NRV::Paths::map(boardPath)); }

// The files waiting in staging folders, as folder/name.
Names stagedFiles() { return NRV::Testing::filesInFoldersAt(STAGING, "sms."); }

// Builds a 16-digit guid from a fixed 12-digit prefix, the second and the sequence, each as two
// digits. For example, guidOf(9, 0) ends in "0900" and sorts after guidOf(5, 0), which ends in
// "0500". The 32-byte buffer holds the 16 digits and the terminator.
std::string guidOf(int second, int sequence) {
    char text[32];
    std::snprintf(text, sizeof(text), "202401020304%02d%02d", second, sequence);
    return text;
}

// Each test runs as a logged-in administrator against a board whose stored settings have SMS
// switched on.
class ApiSms : public LoggedInApi {
protected:
    // SMS switched on, with a resend limit to copy into the messages.
    void prepareRoot() override {
        // The base root must exist first; after a fatal failure there the board files read below
        // may be missing, so nothing more is done.
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        // The sms section of the shipped defaults replaces the stored one whole, so every SMS
        // field not set here keeps its default value.
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        Json::Value sms = parseJsonBody(readBoardFile("/etc/db_default.json"))["sms"];
        // ASSERT returns from this method on failure, leaving the stored configuration unwritten.
        ASSERT_TRUE(sms.isObject());
        sms["enabled"] = true;
        sms["resendLimit"] = RESEND_LIMIT;
        // Limits of 100 leave room for the 30 received and 6 sent or failed messages the limits
        // test plants, so only that test's own PUT trims anything.
        sms["receivedLimit"] = 100;
        sms["sentLimit"] = 100;
        configuration["sms"] = sms;
        // The stored configuration is written with owner-only permissions.
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        writeBoardFile("/fixtures/cellctl/imei", "353456789012345\n");
        // Every test starts with no SMS folders; the controller makes them again on its first
        // request.
        removeBoardPath("/var/config/sms");
    }

    // Only the parsed envelope of a logged-in request is kept; callers read "code", "error" and
    // "result" from it.
    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }

    // A message file the board's SMS service left in a box.
    static void leave(const std::string& box, const std::string& guid, const std::string& status = "") {
        // The file is named by its guid and has a fixed recipient. The status is left out when
        // empty, as for inbox messages.
        Json::Value message(Json::objectValue);
        message["guid"] = guid;
        message["recipient"] = "+1555";
        if (!status.empty()) message["status"] = status;
        writeBoardFile(box + "/" + guid, message.toStyledString());
    }

    // GET sms answers with the stored SMS settings in "result".
    Json::Value storedSms() { return envelope("GET", "sms")["result"]; }
};

TEST_F(ApiSms, APostQueuesOneFileNamedByItsGuidPerRecipient) {
    // The recipient holds spaces, parentheses and dashes; the stored copy keeps only the plus sign
    // and the digits.
    const char* const body = R"({"recipients": ["+1 (555) 123-4567"], "message": "hello"})";
    Json::Value answer = envelope("POST", "sms/outbox", body);
    ASSERT_EQ(200, answer["code"].asInt()) << answer.toStyledString();
    Names files = filesIn(SENDING);
    ASSERT_EQ(1u, files.size());
    const std::string first = files[0];
    // A guid is 16 digits long: 14 come from the clock, and the last two are a sequence that is
    // "00" for the first message of its second.
    EXPECT_EQ(16u, first.size());
    EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789"));
    EXPECT_EQ("00", first.substr(14));
    const Json::Value message = parseJsonBody(readBoardFile(std::string(SENDING) + "/" + first));
    EXPECT_EQ(first, message["guid"].asString());
    // The first eight guid digits, split 4/2/2 with slashes, must begin the timestamp. This shows
    // that the name and the timestamp come from the same clock reading.
    EXPECT_EQ(first.substr(0, 4) + "/" + first.substr(4, 2) + "/" + first.substr(6, 2),
              message["timestamp"].asString().substr(0, 10));
    EXPECT_EQ("+15551234567", message["recipient"].asString());
    EXPECT_EQ(RESEND_LIMIT, message["retries"].asUInt());
    EXPECT_EQ("sending", message["status"].asString());
    EXPECT_EQ("hello", message["message"].asString());

    // The next one in the same second takes the next number; in a later
    // second it starts again.
    ASSERT_EQ(200, envelope("POST", "sms/outbox", body)["code"].asInt());
    files = filesIn(SENDING);
    ASSERT_EQ(2u, files.size());
    // The two posts may straddle a second. If the first 14 digits match, the second file must be
    // numbered "01"; otherwise it starts again at "00".
    const bool sameSecond = files[1].substr(0, 14) == first.substr(0, 14);
    EXPECT_EQ(sameSecond ? "01" : "00", files[1].substr(14));
    // A successful post leaves no staging folder behind.
    EXPECT_EQ(Names{}, stagedFiles());

    // The device's own programs post over the local socket without a login.
    const ApiReply local = localApiRequest(rig.localSocket(), "POST", "/api/sms/outbox",
                                           R"({"recipients": ["555 0100", "5550101"]})");
    ASSERT_EQ(200, local.reply.status) << local.reply.body;
    files = filesIn(SENDING);
    // Two recipients give two more files, four in all.
    ASSERT_EQ(4u, files.size());
    // Listing order puts the local post's first recipient third; its space is stripped, so "555
    // 0100" is stored as "5550100".
    const Json::Value third = parseJsonBody(readBoardFile(std::string(SENDING) + "/" + files[2]));
    EXPECT_EQ("5550100", third["recipient"].asString());
    EXPECT_TRUE(third["message"].isNull());
    EXPECT_EQ(Names{}, stagedFiles());
}

// Messages were once staged in the fixed folder /tmp/sms, which any account
// could make first: a link there sent the texts elsewhere, a folder of
// theirs let them swap a staged file before it reached the box. Whatever
// lies at that name now, messages are queued and listed as before, and
// nothing passes through what was planted.
TEST_F(ApiSms, MessagesPassNoNamePlantedAtTheFormerStagingFolder) {
    // The box is not emptied between kinds, so the expected counts grow by two each round.
    std::size_t queued = 0;
    for (PlantedName::Kind kind : {PlantedName::LINK_TO_FOLDER, PlantedName::FOREIGN_FOLDER, PlantedName::FOREIGN_FILE}) {
        SCOPED_TRACE(PlantedName::describe(kind));
        // This round's planted object sits at the former staging path while the message is posted.
        const PlantedName planted("/tmp/sms", kind);
        // Each round uses its own text, so the count below finds exactly this round's two messages
        // among all those queued.
        const std::string text = std::string("private: ") + PlantedName::describe(kind);
        const Json::Value answer =
            envelope("POST", "sms/outbox", R"({"recipients": ["5550100", "5550101"], "message": ")" + text + R"("})");
        ASSERT_EQ(200, answer["code"].asInt()) << answer.toStyledString();
        queued += 2;

        // Both the files in the box and the GET listing must show every message queued so far.
        EXPECT_EQ(queued, filesIn(SENDING).size());
        const Json::Value outbox = envelope("GET", "sms/outbox")["result"];
        ASSERT_EQ(queued, outbox.size()) << outbox.toStyledString();
        EXPECT_EQ(2, std::count_if(outbox.begin(), outbox.end(),
                                   [&](const Json::Value& message) { return message["message"].asString() == text; }));
        EXPECT_EQ(Names{}, stagedFiles());
        // The planted object must be left as it was, with nothing written or read inside it.
        EXPECT_TRUE(planted.isUntouched());
        EXPECT_TRUE(planted.sawNothingInside());
    }
}

TEST_F(ApiSms, RefusedPostsQueueNothing) {
    // Builds a JSON array of 101 copies of one number. The loop runs from 0 to 100 inclusive and
    // puts a comma before every entry but the first.
    std::string hundredAndOne = "[";
    for (int i = 0; i <= 100; ++i) hundredAndOne += std::string(i ? "," : "") + "\"5550100\"";
    hundredAndOne += "]";
    // For each refused POST: the path, the body, the expected code and the exact error text.
    const struct {
        const char* path;
        std::string body;
        int code;
        const char* error;
    } cases[] = {
        {"sms/inbox", R"({"recipients": ["5550100"]})", 404, "Error: 404"},
        {"sms/outbox", R"({"message": "x"})", 403, "No recipients specified. SMS cannot be sent."},
        {"sms/outbox", R"({"recipients": []})", 403, "No recipients specified. SMS cannot be sent."},
        {"sms/outbox", R"({"recipients": )" + hundredAndOne + "}", 403,
         "SMS cannot be sent. The maximum number of recipients allowed is 100"},
        {"sms/outbox", R"({"recipients": ["123", 5]})", 403, "SMS cannot be sent. Invalid recipient 5"},
        {"sms/outbox", R"({"recipients": ["123", "---"]})", 403, "SMS cannot be sent. Invalid recipient ---"},
        {"sms/outbox", R"({"recipients": ["1-2345678901234567890123456"]})", 403,
         "SMS cannot be sent. The recipient number 1-2345678901234567890123456is too long. The maximum length of "
         "recipient allowed is 25"},
        {"sms/outbox", "[1]", 403, "No recipients specified. SMS cannot be sent."},
    };
    for (const auto& c : cases) {
        // The trace is cut to 60 characters so that the 101-recipient body does not flood the
        // output.
        SCOPED_TRACE(c.body.substr(0, 60));
        const Json::Value answer = envelope("POST", c.path, c.body);
        EXPECT_EQ(c.code, answer["code"].asInt());
        EXPECT_EQ(c.error, answer["error"].asString());
    }
    // Once SMS is switched off, even a well-formed post is refused with its own message.
    ASSERT_EQ(200, envelope("PUT", "sms", R"({"enabled": false})")["code"].asInt());
    const Json::Value disabled = envelope("POST", "sms/outbox", R"({"recipients": ["5550100"]})");
    EXPECT_EQ(403, disabled["code"].asInt());
    EXPECT_EQ("SMS is disabled and cannot be sent. Change SMS configuration to send SMS messages.",
              disabled["error"].asString());
    // No refused post, including the disabled one, may have left a file in the queue.
    EXPECT_EQ(Names{}, filesIn(SENDING));
}

TEST_F(ApiSms, BoxesListInOrderAndDeleteByGuidOrAll) {
    // The folders exist once the controller is made.
    ASSERT_EQ(200, envelope("GET", "sms/outbox")["code"].asInt());
    // The same guid is left in sending and in failed, so the delete below can show that one guid
    // is removed from every outgoing box.
    leave(SENDING, guidOf(9, 0), "sending");
    leave(SENT, guidOf(1, 0), "sent");
    leave(FAILED, guidOf(5, 0), "failed");
    leave(FAILED, guidOf(9, 0), "failed");
    leave(RECEIVED, guidOf(1, 0));
    leave(RECEIVED, guidOf(2, 0));
    // A file beside the boxes is the target of the encoded "../" delete paths; it must survive
    // them.
    writeBoardFile("/var/config/sms/victim", "keep");

    // The outbox lists box by box, with sending, then sent, then failed. The sending message, at
    // second 9, comes before the sent one, at second 1, so the order is by box first, not by guid.
    Json::Value outbox = envelope("GET", "sms/outbox")["result"];
    ASSERT_EQ(4u, outbox.size()) << outbox.toStyledString();
    EXPECT_EQ("sending", outbox[0]["status"].asString());
    EXPECT_EQ("sent", outbox[1]["status"].asString());
    EXPECT_EQ("failed", outbox[2]["status"].asString());
    EXPECT_EQ(2u, envelope("GET", "sms/inbox")["result"].size());

    // Each refused DELETE path with its expected code and exact error text.
    const struct {
        const char* path;
        int code;
        const char* error;
    } refused[] = {
        {"sms/inbox/..%2F..%2Fvictim", 404, "Error: 404. Sms cannot be deleted: invalid GUID."},
        {"sms/outbox/%2E%2E", 404, "Error: 404. Sms cannot be deleted: invalid GUID."},
        {"sms/outbox/%2E", 404, "Error: 404. Sms cannot be deleted: invalid GUID."},
        {"sms/elsewhere/all", 404, "Error: 404"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const Json::Value answer = envelope("DELETE", c.path);
        EXPECT_EQ(c.code, answer["code"].asInt());
        EXPECT_EQ(c.error, answer["error"].asString());
    }
    EXPECT_EQ("keep", readBoardFile("/var/config/sms/victim"));

    // One guid goes from every outgoing box that holds it; an unknown one
    // is no failure.
    EXPECT_EQ(200, envelope("DELETE", "sms/outbox/" + guidOf(9, 0))["code"].asInt());
    EXPECT_EQ(Names{}, filesIn(SENDING));
    EXPECT_EQ(Names{guidOf(5, 0)}, filesIn(FAILED));
    // A guid no box holds still answers 200.
    EXPECT_EQ(200, envelope("DELETE", "sms/inbox/" + guidOf(7, 7))["code"].asInt());
    EXPECT_EQ(200, envelope("DELETE", "sms/inbox/" + guidOf(1, 0))["code"].asInt());
    EXPECT_EQ(Names{guidOf(2, 0)}, filesIn(RECEIVED));

    EXPECT_EQ(200, envelope("DELETE", "sms/outbox/all")["code"].asInt());
    EXPECT_EQ(200, envelope("DELETE", "sms/inbox/all")["code"].asInt());
    // Deleting "all" from an empty box still answers 200.
    EXPECT_EQ(200, envelope("DELETE", "sms/inbox/all")["code"].asInt());  // already empty
    for (const char* box : {RECEIVED, SENDING, SENT, FAILED}) EXPECT_EQ(Names{}, filesIn(box)) << box;
    // The neighbouring file survives the "all" deletes too, so they remove only box contents.
    EXPECT_EQ("keep", readBoardFile("/var/config/sms/victim"));
}

TEST_F(ApiSms, LimitsAreCheckedAndANewLimitTrimsTheOldestMessages) {
    // The GET makes the boxes before messages are left in them.
    ASSERT_EQ(200, envelope("GET", "sms/inbox")["code"].asInt());
    // Seconds 0 to 29 give 30 received messages, oldest first; sent and failed get three each,
    // with sequences 1 and 2 keeping their guids apart.
    for (int i = 0; i < 30; ++i) leave(RECEIVED, guidOf(i, 0));
    for (int i = 0; i < 3; ++i) leave(SENT, guidOf(i, 1), "sent");
    for (int i = 0; i < 3; ++i) leave(FAILED, guidOf(i, 2), "failed");
    leave(SENDING, guidOf(0, 0), "sending");

    // Each refused PUT with its code and the text the error must begin with.
    const struct {
        const char* path;
        const char* body;
        int code;
        const char* error;
    } refused[] = {
        {"sms", R"({"receivedLimit": 1001})", 403,
         "Received SMS to keep is invalid. Please enter any number from 0 to 1000."},
        {"sms", R"({"sentLimit": 1001})", 403, "Sent SMS to keep is invalid. Please enter any number from 0 to 1000."},
        {"sms", R"({"resendLimit": 11, "receivedLimit": 5})", 403,
         "Number of times to resend failed SMS is invalid. Please enter any number from 0 to 10."},
        {"sms", R"({"receivedLimit": 5, "enabled": "maybe"})", 400, "[enabled]"},
        {"sms", "[1, 2]", 400, "SMS settings must be a JSON object."},
        {"sms", R"({"receivedLimit": 5, "smsCommands": {"pingEnabled": true, "password": {"enabled": false}}})", 400,
         "Password or Whitelist must be enabled."},
        {"sms", R"({"smsCommands": {"password": {"useCustomPassword": true, "customText": "abc"}}})", 400,
         "Invalid Password."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        const Json::Value answer = envelope("PUT", c.path, c.body);
        EXPECT_EQ(c.code, answer["code"].asInt());
        // A position of zero means the error starts with the expected text, which allows detail
        // after it, as with "[enabled]".
        EXPECT_EQ(0u, answer["error"].asString().find(c.error)) << answer["error"].asString();
    }
    // A refused change deletes and stores nothing.
    EXPECT_EQ(30u, filesIn(RECEIVED).size());
    // The refused bodies carried receivedLimit 5 and pingEnabled true; the stored settings must
    // show neither, so a refusal stores no part of its body.
    const Json::Value stored = storedSms();
    EXPECT_EQ(100u, stored["receivedLimit"].asUInt());
    EXPECT_FALSE(stored["smsCommands"]["pingEnabled"].asBool());
    EXPECT_TRUE(stored["smsCommands"]["password"]["enabled"].asBool());

    // A valid change that leaves the limits alone trims nothing, and 30 stays under the limit of
    // 100.
    ASSERT_EQ(200, envelope("PUT", "sms", R"({"enabled": true})")["code"].asInt());
    EXPECT_EQ(30u, filesIn(RECEIVED).size());

    // receivedLimit 10 keeps the newest ten, seconds 20 to 29. sentLimit 4 applies to sent and
    // failed together: of their six messages the two oldest go, guidOf(0, 1) and guidOf(0, 2).
    ASSERT_EQ(200, envelope("PUT", "sms", R"({"receivedLimit": 10, "sentLimit": 4})")["code"].asInt());
    Names kept;
    for (int i = 20; i < 30; ++i) kept.push_back(guidOf(i, 0));
    EXPECT_EQ(kept, filesIn(RECEIVED));
    // Sent and failed count together; the queue does not count.
    EXPECT_EQ((Names{guidOf(1, 1), guidOf(2, 1)}), filesIn(SENT));
    EXPECT_EQ((Names{guidOf(1, 2), guidOf(2, 2)}), filesIn(FAILED));
    EXPECT_EQ(Names{guidOf(0, 0)}, filesIn(SENDING));

    // The new limit holds for the next message at once: the oldest
    // outgoing message makes room.
    ASSERT_EQ(200, envelope("POST", "sms/outbox", R"({"recipients": ["5550100"]})")["code"].asInt());
    EXPECT_EQ(1u, filesIn(SENDING).size());
    EXPECT_NE(guidOf(0, 0), filesIn(SENDING)[0]);

    // Commands turned on with a password store the master switch with them.
    ASSERT_EQ(200, envelope("PUT", "sms", R"({"smsCommands": {"pingEnabled": true}})")["code"].asInt());
    EXPECT_TRUE(storedSms()["smsCommands"]["enabled"].asBool());
}

TEST_F(ApiSms, ThePasswordTextsFollowTheImeiOrTheCustomPassword) {
    Json::Value password = storedSms()["smsCommands"]["password"];
    // With no custom password, both the default text and the active text are the IMEI's last six
    // digits.
    EXPECT_EQ("012345", password["defaultText"].asString());
    EXPECT_EQ("012345", password["text"].asString());
    // The radio's own background queries may log after it: look for the line.
    const std::string calls = "\n" + readBoardFile("/calls/cellctl.log");
    EXPECT_NE(std::string::npos, calls.find("\n--imei\n")) << calls;

    ASSERT_EQ(200, envelope("PUT", "sms",
                            R"({"smsCommands": {"password": {"useCustomPassword": true, "customText": "s3cret"}}})")
                       ["code"]
                           .asInt());
    // A custom password changes only the active text; the default text still follows the IMEI.
    password = storedSms()["smsCommands"]["password"];
    EXPECT_EQ("012345", password["defaultText"].asString());
    EXPECT_EQ("s3cret", password["text"].asString());

    // The default=true query answers from the defaults, where the password text is again the
    // IMEI-derived one.
    const Json::Value defaults = envelope("GET", "sms?default=true")["result"];
    EXPECT_EQ("012345", defaults["smsCommands"]["password"]["text"].asString());
}

}  // namespace ApiSmsCases
}  // namespace
