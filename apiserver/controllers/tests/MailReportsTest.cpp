// The mail log and queue reports read from a small mail log and queue
// listing: which lines make entries, what carries over between messages,
// and which delivery attempts belong to a queued message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/system/MailReports.h"

using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;
namespace MailReports = NRV::GWX::MailReports;

namespace {

// Message 17 names its sender and recipient; message 23 names only its
// recipient. No time stamp holds "17" or "23".
const char* const MAIL_LOG =
    "2026-12-14T10:00:00.5+00:00 gw qmail: 1600000000.1 new msg 17\n"
    "2026-12-14T10:00:00.6+00:00 gw qmail: 1600000000.2 info msg 17: bytes 420 from <gw@example.com> qp 3301 uid 0\n"
    "2026-12-14T10:00:00.7+00:00 gw qmail: 1600000000.3 starting delivery 5: msg 17 to remote ops@example.org\n"
    "2026-12-14T10:00:01.5+00:00 gw qmail: 1600000001.4 delivery 5: success: "
    "10.0.0.9_accepted_message./Remote_host_said:_250_ok_17/\n"
    "2026-12-14T10:05:00.5+00:00 gw qmail: 1600000300.5 new msg 23\n"
    "2026-12-14T10:05:00.6+00:00 gw qmail: 1600000300.6 starting delivery 6: msg 23 to remote boss@example.org\n"
    "2026-12-14T10:05:02.5+00:00 gw qmail: 1600000302.7 delivery 6: deferral: Connection_refused_(msg_23)/\n"
    "2026-12-14T10:05:02.6+00:00 gw qmail: 1600000302.8 delivery 23 short\n";

// Delivery attempts of queued message 23: two whose sixth word is its
// number, one where that word is "23:".
const char* const QUEUE_LOG =
    "2026-12-14T10:06:00.5+00:00 gw qmail: 1600000360.1 delivery 23 try: deferral: Connection_refused/\n"
    "2026-12-14T10:07:00.5+00:00 gw qmail: 1600000420.2 delivery 23: deferral: not_this_one/\n"
    "2026-12-14T10:08:00.5+00:00 gw qmail: 1600000480.3 starting delivery 23 try: skipped: starting/\n"
    "2026-12-14T10:09:00.5+00:00 gw qmail: 1600000540.4 delivery 23 try: deferral: timed_out/\n";

// Two queued messages: #23, remote and 512 bytes, and #31, local. Only #23 has delivery attempts
// in QUEUE_LOG, so only #23 yields entries.
const char* const QUEUE_LISTING =
    "14 Dec 2026 10:05:00 GMT  #23  512  <gw@example.com> \n"
    "\tremote\tboss@example.org\n"
    "14 Dec 2026 10:05:30 GMT  #31  90  <gw@example.com> \n"
    "\tlocal\troot@gw\n";

class MailReportsTest : public ::testing::Test {
protected:
    // Installs the queue lister script from the source tree at the program path with mode 0755. It
    // then removes the queue listing and the mail log, so every test starts with neither file and
    // provides only what it needs.
    void SetUp() override {
        std::string script;
        ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/qmail-qread", script));
        writeBoardFile(MailReports::QUEUE_LISTING_PROGRAM, script, 0755);
        ::unlink(NRV::Paths::map("/var/qmail/queue-listing").c_str());
        ::unlink(NRV::Paths::map(MailReports::MAIL_LOG_FILE).c_str());
    }
};

// Each "delivery N: status" line makes one entry. The date is the line's time stamp cut to whole
// seconds. In the message, '_' becomes a space and '/' becomes a trailing space. Message 23 names
// no sender, so its entry keeps the sender found for message 17. The closing "delivery 23 short"
// line makes no entry.
TEST_F(MailReportsTest, MailLogGivesOneEntryPerDeliveryWithTheSenderAndRecipientLastFound) {
    writeBoardFile(MailReports::MAIL_LOG_FILE, MAIL_LOG);
    Json::Value entries;
    ASSERT_EQ(0, MailReports::readMailLog(entries));
    EXPECT_EQ(compactJson(parseJson(R"([
        {"guid": "guid", "date": "2026/12/14 10:00:01", "sender": "gw@example.com",
         "recipient": "ops@example.org", "deliveryStatus": "success",
         "deliveryMessage": "success: 10.0.0.9 accepted message. Remote host said: 250 ok 17 "},
        {"guid": "guid", "date": "2026/12/14 10:05:02", "sender": "gw@example.com",
         "recipient": "boss@example.org", "deliveryStatus": "deferral",
         "deliveryMessage": "deferral: Connection refused (msg 23) "}])")),
              compactJson(entries));
}

TEST_F(MailReportsTest, EmptyOrMissingMailLog) {
    Json::Value entries;
    // A missing log returns LOG_NOT_OPENED, while an empty log returns 0 with an empty array.
    EXPECT_EQ(MailReports::LOG_NOT_OPENED, MailReports::readMailLog(entries));
    writeBoardFile(MailReports::MAIL_LOG_FILE, "");
    EXPECT_EQ(0, MailReports::readMailLog(entries));
    EXPECT_EQ("[]", compactJson(entries));

    // Clearing empties the log, and makes it when it is missing.
    writeBoardFile(MailReports::MAIL_LOG_FILE, MAIL_LOG);
    MailReports::clearMailLog();
    EXPECT_EQ("", readBoardFile(MailReports::MAIL_LOG_FILE));
    EXPECT_TRUE(NRV::System::fileExists(NRV::Paths::map(MailReports::MAIL_LOG_FILE)));
}

// An entry is made for each log line whose sixth word is the queued number "23". The "23:" line
// and the "starting delivery" line, whose sixth word is "delivery", are skipped. Size, sender,
// recipient and type come from the listing, while date, status and message come from the attempt.
// Entries are ordered newest first.
TEST_F(MailReportsTest, QueuedMessagesGetTheirDeliveryAttemptsNewestFirst) {
    writeBoardFile(MailReports::MAIL_LOG_FILE, QUEUE_LOG);
    writeBoardFile("/var/qmail/queue-listing", QUEUE_LISTING);
    Json::Value entries;
    ASSERT_EQ(0, MailReports::readMailQueue(entries));
    EXPECT_EQ(compactJson(parseJson(R"([
        {"guid": "guid", "date": "2026/12/14 10:09:00", "size": "512", "sender": "gw@example.com",
         "recipient": "boss@example.org", "type": "remote", "deliveryStatus": "deferral",
         "deliveryMessage": "deferral: timed out "},
        {"guid": "guid", "date": "2026/12/14 10:06:00", "size": "512", "sender": "gw@example.com",
         "recipient": "boss@example.org", "type": "remote", "deliveryStatus": "deferral",
         "deliveryMessage": "deferral: Connection refused "}])")),
              compactJson(entries));
}

TEST_F(MailReportsTest, QueueReportCodes) {
    Json::Value entries;
    // Empty queue, no log: the log's code, nothing listed.
    EXPECT_EQ(MailReports::LOG_NOT_OPENED, MailReports::readMailQueue(entries));
    EXPECT_EQ("[]", compactJson(entries));
    writeBoardFile(MailReports::MAIL_LOG_FILE, QUEUE_LOG);
    EXPECT_EQ(0, MailReports::readMailQueue(entries));
    EXPECT_EQ("[]", compactJson(entries));
    // No queue lister at all.
    ::unlink(NRV::Paths::map(MailReports::QUEUE_LISTING_PROGRAM).c_str());
    // The codes are bit flags. Once the lister is gone, the queue step reports QUEUE_NOT_STARTED.
    EXPECT_EQ(MailReports::QUEUE_NOT_STARTED, MailReports::readMailQueue(entries));
    EXPECT_EQ("Mail Queue file is null", MailReports::queueFailureText(MailReports::QUEUE_NOT_STARTED));
    // With both flags set, the log failure's text is the one given.
    EXPECT_EQ("MailLog file is NULL",
              MailReports::queueFailureText(MailReports::QUEUE_NOT_STARTED | MailReports::LOG_NOT_OPENED));

    std::vector<MailReports::MailQueueEntry> queue;
    // An empty command or log name is refused before anything is run or opened, each with its own
    // code.
    EXPECT_EQ(MailReports::QUEUE_COMMAND_EMPTY, MailReports::readQueueListing("", queue));
    std::vector<std::string> lines;
    EXPECT_EQ(MailReports::LOG_NAME_EMPTY, MailReports::readDeliveryLines("", lines));
}

}  // namespace
