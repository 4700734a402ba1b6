// The mail service as the web pages and the alert daemon use it: the real
// apiserver behind lighttpd, a logged-in administrator, qmail's injector
// and queue lister as recording stand-ins and the real uuencode encoder.
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "TestJson.h"

namespace {
namespace ApiSmtpCases {

using namespace NRV::Testing;

using TestJson::compact;

const char* const QMAIL_PROCESSES = "qmail-send\nqmail-lspawn\nqmail-rspawn\nqmail-clean\n";

// Parses a JSON text into a value, for comparing envelopes.
Json::Value json(const std::string& text) { return parseJsonBody(text); }

// Files in the root's /tmp whose names start with "email".
std::vector<std::string> mailFilesLeft() {
    std::vector<std::string> names;
    // A missing /tmp gives an empty list. Otherwise the list holds every entry whose name starts
    // with "email", so leftover temporary mail files show up.
    DIR* folder = ::opendir(NRV::Paths::map("/tmp").c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder))
        if (std::string(entry->d_name).compare(0, 5, "email") == 0) names.push_back(entry->d_name);
    ::closedir(folder);
    return names;
}

// Each test runs as a logged-in administrator. The recorded calls start empty, and qmail counts as
// stopped until markQmailRunning.
class ApiSmtp : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/calls")));
    }

    // Sends each request and compares the whole answer envelope.
    struct Step {
        const char* method;
        const char* path;
        std::string body;
        std::string envelope;
    };
    // Both sides are compacted, so spacing in the expected text does not matter. A mismatch does
    // not stop the later steps.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.method) + " " + step.path + " " + step.body);
            const ApiReply answer = send(step.method, step.path, step.body);
            EXPECT_EQ(compact(json(step.envelope)), compact(answer.envelope));
        }
    }

    static void markQmailRunning() { writeBoardFile("/calls/pgrep.running", QMAIL_PROCESSES); }
};

// The envelope of any successful settings change or queued mail.
const char* const OK = R"({"status": "success", "code": 200})";

// Builds the compacted failure envelope with the given code and error text, as run compares it.
std::string failure(int code, const std::string& text) {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "fail";
    envelope["code"] = code;
    envelope["error"] = text;
    return compact(envelope);
}

TEST_F(ApiSmtp, OutboxRefusesInOrderAndWritesNothingWhenItRefuses) {
    // A file in /tmp is allowed. The secret lies outside it, and the link in /tmp points to the
    // secret, so its refusal shows the check follows where a path leads.
    writeBoardFile("/tmp/report.txt", "report\n");
    writeBoardFile("/var/log/secret.txt", "secret\n");
    ::symlink(NRV::Paths::map("/var/log/secret.txt").c_str(), NRV::Paths::map("/tmp/link.txt").c_str());
    const std::string mail = R"("to": "ops@example.org", "subject": "Alarm", "body": "Temperature high")";
    const std::string notUnder = " is not a file under /tmp or /var/tmp";
    // Each step fixes only what the previous refusal named, so the refusals must come in the order
    // the checks run.
    run({
        // Settings first: switched off, then without a sender.
        {"POST", "smtp/outbox", "{" + mail + "}",
         failure(405, "SMTP is disabled and email cannot be sent. Enable SMTP to send email messages")},
        {"PUT", "smtp", R"({"enabled": true})", OK},
        {"POST", "smtp/outbox", "{}", failure(404, "Zentra Praxilon email address empty")},
        {"PUT", "smtp", R"({"sourceEmailAddress": "gw@example.com"})", OK},
        {"POST", "smtp/outbox", R"({"to": ""})", failure(404, "Destination email address is empty")},
        // The request's own form.
        {"POST", "smtp/outbox", R"({"to": "ops@example.org", "body": "b"})", failure(400, "[subject] must be a string")},
        {"POST", "smtp/outbox", R"({"to": "ops@example.org", "subject": "s", "body": 5})",
         failure(400, "[body] must be a string")},
        {"POST", "smtp/outbox", R"({"to": "ops@example.org\r\nBcc: all@example.org", "subject": "s", "body": "b"})",
         failure(400, "[to] must not contain a line break")},
        {"POST", "smtp/outbox", R"({"to": "ops@example.org", "subject": "s\nBcc: all@example.org", "body": "b"})",
         failure(400, "[subject] must not contain a line break")},
        {"POST", "smtp/outbox", "{" + mail + R"(, "attachments": {"a": "/tmp/report.txt"}})",
         failure(400, "[attachments] must be an array")},
        {"POST", "smtp/outbox", "{" + mail + R"(, "attachments": ["/tmp/report.txt", 7]})",
         failure(400, "[attachments] must hold file paths")},
        {"POST", "smtp/outbox", "{" + mail + R"(, "attachments": ["/var/log/secret.txt"]})",
         failure(400, "[attachments] /var/log/secret.txt" + notUnder)},
        {"POST", "smtp/outbox", "{" + mail + R"(, "attachments": ["/tmp/../var/log/secret.txt"]})",
         failure(400, "[attachments] /tmp/../var/log/secret.txt" + notUnder)},
        {"POST", "smtp/outbox", "{" + mail + R"(, "attachments": ["/tmp/link.txt"]})",
         failure(400, "[attachments] /tmp/link.txt" + notUnder)},
        {"POST", "smtp/outbox", "{" + mail + R"(, "attachments": ["/tmp/report.txt", "/var/tmp"]})",
         failure(400, "[attachments] /var/tmp" + notUnder)},
        {"POST", "smtp/outbox", "{" + mail + R"(, "attachments": ["tmp/report.txt"]})",
         failure(400, "[attachments] tmp/report.txt" + notUnder)},
        // A stored sender is a header line too.
        {"PUT", "smtp", R"({"sourceEmailAddress": "gw@example.com\nBcc: all@example.org"})", OK},
        {"POST", "smtp/outbox", "{" + mail + "}", failure(400, "[sourceEmailAddress] must not contain a line break")},
        {"PUT", "smtp", R"({"sourceEmailAddress": "gw@example.com"})", OK},
        // qmail stopped: the first probe decides.
        {"POST", "smtp/outbox", "{" + mail + "}",
         failure(404, "The Qmail is still not running and the test email cannot be sent.")},
    });
    // The probe stopped at qmail-send, the first process found not running.
    EXPECT_EQ("qmail-send\n", recordedCalls("pgrep"));
    // No refused mail ever reached the injector.
    EXPECT_EQ("", recordedCalls("qmail-inject"));
    // No refused mail left a temporary mail file behind.
    EXPECT_TRUE(mailFilesLeft().empty());
}

TEST_F(ApiSmtp, OutboxHandsTheExactMailToQmailInjectWithTheSenderAsItsOwnArgument) {
    markQmailRunning();
    writeBoardFile("/tmp/report.txt", "line one\nline two\n");
    writeBoardFile("/var/tmp/data.csv", "a,b\n1,2\n");
    // The real uuenview encodes each file to build the attachment text the mail must end with.
    // "begin 6" confirms that each output is an encoded block.
    std::string encoded;
    for (const char* file : {"/tmp/report.txt", "/var/tmp/data.csv"}) {
        std::string output;
        ASSERT_EQ(0, NRV::System::execute("uuenview", {NRV::Paths::map(file)}, output));
        ASSERT_NE(std::string::npos, output.find("begin 6"));
        encoded += output;
    }
    // A sender that a shell would split; the recipient's text never reaches a
    // command line at all.
    const std::string sender = "gw alerts'$(id)@example.com";
    run({
        {"PUT", "smtp", compact(json(R"({"enabled": true, "password": "Relay-Secret-9"})")), OK},
        {"PUT", "smtp", "{\"sourceEmailAddress\": " + compact(Json::Value(sender)) + "}", OK},
        {"POST", "smtp/outbox", R"({"to": "ops$(id)@example.org", "subject": "Alarm", "body": "Temperature high"})",
         OK},
        {"POST", "smtp/outbox",
         R"({"to": "ops@example.org", "subject": "Files", "body": "See both.", "attachments": []})", OK},
        {"POST", "smtp/outbox",
         R"({"to": "ops@example.org", "subject": "Files", "body": "See both.",
             "attachments": ["/tmp/report.txt", "/var/tmp/data.csv"]})",
         OK},
    });
    // Three mails give three injector calls, each with -f and the sender as its own argument,
    // intact.
    EXPECT_EQ("-f " + sender + "\n-f " + sender + "\n-f " + sender + "\n", recordedCalls("qmail-inject"));
    // The recorded mail text holds the three mails in order: To, From and Subject lines, then the
    // body. The third is followed by both encoded files in request order.
    EXPECT_EQ("To: ops$(id)@example.org\nFrom: " + sender + "\nSubject: Alarm\nTemperature high\n" +
                  "To: ops@example.org\nFrom: " + sender + "\nSubject: Files\nSee both.\n" +
                  "To: ops@example.org\nFrom: " + sender + "\nSubject: Files\nSee both.\n" + encoded,
              readBoardFile("/calls/qmail-inject.mail"));
    // Each of the three mails probed all four qmail processes.
    EXPECT_EQ(std::string(QMAIL_PROCESSES) + QMAIL_PROCESSES + QMAIL_PROCESSES, recordedCalls("pgrep"));
    EXPECT_TRUE(mailFilesLeft().empty());

    // The alert daemon relies on the answer: a mail qmail did not take fails.
    writeBoardFile("/calls/qmail-inject.exit", "111\n");
    run({{"POST", "smtp/outbox", R"({"to": "ops@example.org", "subject": "s", "body": "b"})",
          failure(500, "The email could not be handed to qmail")}});
    EXPECT_TRUE(mailFilesLeft().empty());
    // Neither the apiserver's own output nor api.log may contain the relay password.
    for (const std::string& log : {rig.apiserver()->output(), readBoardFile("/var/log/api.log")})
        EXPECT_EQ(std::string::npos, log.find("Relay-Secret")) << "the relay password was logged";
}

TEST_F(ApiSmtp, ReportsOfTheMailLogAndTheQueue) {
    // The log holds four lines of one delivered message and a deferral of delivery 52. Underscores
    // become spaces and the slash a trailing space, so "did_0+_41/" is reported as "did 0+ 41 ".
    writeBoardFile("/var/log/maillog",
                   "2026-12-14T10:00:00.5+00:00 gw qmail: 1600000000.1 new msg 41\n"
                   "2026-12-14T10:00:00.6+00:00 gw qmail: 1600000000.2 info msg 41: bytes 300 from "
                   "<gw@example.com> qp 90 uid 0\n"
                   "2026-12-14T10:00:00.7+00:00 gw qmail: 1600000000.3 starting delivery 8: msg 41 to remote "
                   "ops@example.org\n"
                   "2026-12-14T10:00:01.5+00:00 gw qmail: 1600000001.4 delivery 8: success: did_0+_41/\n"
                   "2026-12-14T10:02:00.5+00:00 gw qmail: 1600000120.5 delivery 52 try: deferral: "
                   "Connection_refused/\n");
    // The queue lists message #52. Its reported date comes from the maillog's deferral line, not
    // from the listing's own time.
    writeBoardFile("/var/qmail/queue-listing",
                   "14 Dec 2026 10:01:00 GMT  #52  812  <gw@example.com> \n\tremote\tboss@example.org\n");
    run({
        {"GET", "smtp/maillog", "",
         R"({"status": "success", "code": 200, "result": [
             {"guid": "guid", "date": "2026/12/14 10:00:01", "sender": "gw@example.com",
              "recipient": "ops@example.org", "deliveryStatus": "success",
              "deliveryMessage": "success: did 0+ 41 "}]})"},
        {"GET", "smtp/mailqueue", "",
         R"({"status": "success", "code": 200, "result": [
             {"guid": "guid", "date": "2026/12/14 10:02:00", "size": "812", "sender": "gw@example.com",
              "recipient": "boss@example.org", "type": "remote", "deliveryStatus": "deferral",
              "deliveryMessage": "deferral: Connection refused "}]})"},
        {"DELETE", "smtp/maillog", "", OK},
        {"GET", "smtp/maillog", "", R"({"status": "success", "code": 200, "result": []})"},
        {"GET", "smtp/mailqueue", "", R"({"status": "success", "code": 200, "result": []})"},
    });
    // Deleting the mail log empties the file rather than removing it.
    EXPECT_EQ("", readBoardFile("/var/log/maillog"));
    ::unlink(NRV::Paths::map("/var/log/maillog").c_str());
    // With the log gone, both reports fail with 404; the queue answer also carries an empty
    // result.
    run({
        {"GET", "smtp/maillog", "", failure(404, "MailLog file is NULL")},
        {"GET", "smtp/mailqueue", "",
         R"({"status": "fail", "code": 404, "error": "MailLog file is NULL", "result": []})"},
    });
    // Other paths are plain reads of the settings.
    for (const char* path : {"smtp/maillog/x", "smtp/MailLog"}) {
        const ApiReply answer = send("GET", path);
        EXPECT_FALSE(answer.envelope["result"].isArray()) << path << " " << answer.reply.body;
    }
    // A single setting name reads that one value; the server port here is 25.
    const ApiReply settings = send("GET", "smtp/serverPort");
    EXPECT_EQ(compact(json(R"({"status": "success", "code": 200, "result": 25})")), compact(settings.envelope));
}

}  // namespace ApiSmtpCases
}  // namespace
