#pragma once
// Reports of what the mail transfer agent did with the board's mail: the
// delivery results in its log and the messages still in its queue. Both
// read plain text by fixed markers and word positions and keep no state.
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace GWX {
namespace MailReports {

extern const char* const MAIL_LOG_FILE;
extern const char* const QUEUE_LISTING_PROGRAM;

// One recipient line of the queue listing with the header above it.
struct MailQueueEntry {
    std::string number;
    std::string size;
    std::string sender;
    std::string recipient;
    std::string type;
};

// Codes of the readers; the queue report ORs them.
enum : int {
    LOG_NOT_OPENED = 1,
    LOG_NAME_EMPTY = 2,
    QUEUE_NOT_STARTED = 4,
    QUEUE_COMMAND_EMPTY = 8,
};

// The delivery results of the mail log; 0, or LOG_NOT_OPENED.
int readMailLog(Json::Value& entries);
// The delivery lines of a file, in file order; 0, LOG_NOT_OPENED or
// LOG_NAME_EMPTY.
int readDeliveryLines(const std::string& boardPath, std::vector<std::string>& lines);
// One entry per recipient line of the program's listing; 0,
// QUEUE_NOT_STARTED or QUEUE_COMMAND_EMPTY.
int readQueueListing(const std::string& program, std::vector<MailQueueEntry>& queue);
// The queued messages with the delivery attempts the log holds for them;
// the OR of both readers' codes, `entries` filled as far as it got.
int readMailQueue(Json::Value& entries);
// Empties the mail log (created when missing).
void clearMailLog();

// The answer text of the first failure bit of a queue report.
std::string queueFailureText(int code);

// Line forms, shared by both reports.
std::string dateForm(const std::string& line);
bool isDeliveryLine(const std::string& line);

}  // namespace MailReports
}  // namespace GWX
}  // namespace NRV
