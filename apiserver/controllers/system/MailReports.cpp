/*
 * Builds the mail log and mail queue reports from qmail's log file and queue listing. readMailLog
 * walks the log once for each message number that a "new msg" line announces and turns the
 * matching delivery lines into entries. readMailQueue runs the queue listing program and pairs
 * header and recipient pieces into queue entries. It then adds every logged delivery attempt of
 * each queued message. Failures come back as flag codes that can be combined, and queueFailureText
 * turns them into a single text.
 */
#include "controllers/system/MailReports.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

namespace NRV {
namespace GWX {
namespace MailReports {

const char* const MAIL_LOG_FILE = "/var/log/maillog";
const char* const QUEUE_LISTING_PROGRAM = "/var/qmail/bin/qmail-qread";

namespace {

const char* const KEY_GUID = "guid";
const char* const KEY_DATE = "date";
const char* const KEY_SIZE = "size";
const char* const KEY_SENDER = "sender";
const char* const KEY_RECIPIENT = "recipient";
const char* const KEY_TYPE = "type";
const char* const KEY_DELIVERY_MESSAGE = "deliveryMessage";
const char* const KEY_DELIVERY_STATUS = "deliveryStatus";

// The listing is read in pieces of this many characters at most, as the
// line reader of the reports always has; a longer line counts as several.
const std::size_t LISTING_PIECE = 127;

bool readLines(const std::string& boardPath, std::vector<std::string>& lines) {
    std::ifstream file(NRV::Paths::map(boardPath));
    // False only when the file cannot be opened; an empty file gives no lines and true.
    if (!file) return false;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return true;
}

// What follows the fifth blank; false when the line has fewer.
bool afterFifthBlank(const std::string& line, std::string& rest) {
    std::size_t position = 0;
    for (int blank = 0; blank < 5; ++blank) {
        const std::size_t found = line.find(' ', position);
        if (found == std::string::npos) return false;
        position = found + 1;
    }
    // For example "a b c d e rest of line" gives "rest of line".
    rest = line.substr(position);
    return true;
}

// Status and message after the first colon of `rest`; false without the
// two colons.
bool statusAfterColons(const std::string& rest, std::string& status, std::string& message) {
    const std::size_t first = rest.find(':');
    if (first == std::string::npos) return false;
    // For example rest "123: success: ok_done/now" gives tail "success: ok_done/now", status
    // "success" and message "success: ok done now"; the message keeps the status in front.
    const std::string tail = rest.substr(std::min(first + 2, rest.size()));
    const std::size_t second = tail.find(':');
    if (second == std::string::npos) return false;
    status = tail.substr(0, second);
    message = tail;
    std::replace(message.begin(), message.end(), '_', ' ');
    std::replace(message.begin(), message.end(), '/', ' ');
    return true;
}

Json::Value logEntry(const std::string& date, const std::string& sender, const std::string& recipient,
                     const std::string& status, const std::string& message) {
    Json::Value entry(Json::objectValue);
    entry[KEY_GUID] = KEY_GUID;
    entry[KEY_DATE] = date;
    entry[KEY_SENDER] = sender;
    entry[KEY_RECIPIENT] = recipient;
    entry[KEY_DELIVERY_STATUS] = status;
    entry[KEY_DELIVERY_MESSAGE] = message;
    return entry;
}

// The message numbers of the "new msg" lines, in file order.
std::vector<unsigned long long> newMessageNumbers(const std::vector<std::string>& lines) {
    static const std::string marker = "new msg";
    std::vector<unsigned long long> numbers;
    for (const std::string& line : lines) {
        std::size_t position = line.find(marker);
        if (position == std::string::npos) continue;
        position += marker.size();
        while (position < line.size() && line[position] == ' ') ++position;
        unsigned long long number = 0;
        while (position < line.size() && std::isdigit(static_cast<unsigned char>(line[position])))
            number = number * 10 + static_cast<unsigned>(line[position++] - '0');
        numbers.push_back(number);
    }
    return numbers;
}

// Splits a program's output as a line reader with a 128-byte buffer would.
std::vector<std::string> listingPieces(const std::string& output) {
    std::vector<std::string> pieces;
    std::size_t position = 0;
    while (position < output.size()) {
        const std::size_t newline = output.find('\n', position);
        const std::size_t lineEnd = newline == std::string::npos ? output.size() : newline + 1;
        // For example a 300-character line plus its newline splits into pieces of 127, 127 and 47
        // characters.
        const std::size_t length = std::min(lineEnd - position, LISTING_PIECE);
        pieces.push_back(output.substr(position, length));
        position += length;
    }
    return pieces;
}

void readHeader(std::string piece, MailQueueEntry& header) {
    // The number runs from after "#" to the next blank. The size starts after that blank and one
    // more character and runs to the next blank. The sender starts after that blank and two more
    // characters and runs to ">". Reading stops at the first missing marker, and the later fields
    // keep the values they had.
    std::size_t found = piece.find('#');
    if (found == std::string::npos) return;
    piece.erase(0, found + 1);
    found = piece.find(' ');
    if (found == std::string::npos) return;
    header.number = piece.substr(0, found);
    piece.erase(0, std::min(found + 2, piece.size()));
    found = piece.find(' ');
    if (found == std::string::npos) return;
    header.size = piece.substr(0, found);
    piece.erase(0, std::min(found + 3, piece.size()));
    found = piece.find('>');
    if (found == std::string::npos) return;
    header.sender = piece.substr(0, found);
}

bool readRecipient(std::string piece, const MailQueueEntry& header, MailQueueEntry& entry) {
    std::replace(piece.begin(), piece.end(), '\t', ' ');
    // The first character is dropped and the type runs to the next blank; a piece without a blank
    // gives no entry.
    if (!piece.empty()) piece.erase(0, 1);
    const std::size_t blank = piece.find(' ');
    if (blank == std::string::npos) return false;
    entry = header;
    entry.type = piece.substr(0, blank);
    piece.erase(0, blank + 1);
    // The last character is removed; for a complete line piece that is its newline.
    if (!piece.empty()) piece.pop_back();
    entry.recipient = piece;
    return true;
}

}  // namespace

std::string dateForm(const std::string& line) {
    // A stamp of the form YYYY-MM-DDThh:mm:ss.fraction+zone becomes YYYY/MM/DD hh:mm:ss; without
    // "+" or "." the line is kept whole before the replacements.
    std::string date = line.substr(0, line.find('+'));
    date = date.substr(0, date.find('.'));
    std::replace(date.begin(), date.end(), '-', '/');
    std::replace(date.begin(), date.end(), 'T', ' ');
    return date;
}

bool isDeliveryLine(const std::string& line) {
    // Lines with "starting delivery" announce an attempt and are left out; every other line that
    // mentions delivery counts.
    return line.find("delivery") != std::string::npos && line.find("starting delivery") == std::string::npos;
}

int readMailLog(Json::Value& entries) {
    entries = Json::Value(Json::arrayValue);
    std::vector<std::string> lines;
    if (!readLines(MAIL_LOG_FILE, lines)) {
        NRV_LOG_DEBUG("[MAILLOG] maillog_file is NULL");
        return LOG_NOT_OPENED;
    }
    // Sender and recipient carry over from line to line and from message to
    // message: a message whose lines name none reports the last ones found.
    std::string sender;
    std::string recipient;
    // Each message number scans every line again, and a line matches when it merely contains the
    // number's digits.
    for (unsigned long long number : newMessageNumbers(lines)) {
        const std::string key = std::to_string(number);
        for (const std::string& line : lines) {
            if (line.find(key) == std::string::npos) continue;
            const std::size_t from = line.find("from <");
            const std::size_t qp = line.find("> qp");
            const std::size_t remote = line.find("to remote ");
            // The checks run in this order, so a line that holds both a sender and "to remote "
            // updates only the sender.
            if (from != std::string::npos && qp != std::string::npos) {
                const std::size_t start = from + 6;
                // When "> qp" does not come after the text after "from <", the sender becomes
                // empty.
                sender = qp > start ? line.substr(start, qp - start) : std::string();
            } else if (remote != std::string::npos) {
                // The recipient is the whole rest of the line after "to remote ".
                recipient = line.substr(remote + 10);
            } else if (isDeliveryLine(line)) {
                std::string rest, status, message;
                // A delivery line that lacks five blanks or the two colons is skipped.
                if (afterFifthBlank(line, rest) && statusAfterColons(rest, status, message))
                    entries.append(logEntry(dateForm(line), sender, recipient, status, message));
            }
        }
    }
    // Zero even when no entry was found.
    return 0;
}

int readDeliveryLines(const std::string& boardPath, std::vector<std::string>& lines) {
    if (boardPath.empty()) {
        NRV_LOG_ERROR("[MAILQUEUE] file name is empty ");
        return LOG_NAME_EMPTY;
    }
    std::vector<std::string> all;
    if (!readLines(boardPath, all)) {
        NRV_LOG_DEBUG("[MAILQUEUE] maillog_file is NULL");
        return LOG_NOT_OPENED;
    }
    for (const std::string& line : all)
        if (isDeliveryLine(line)) lines.push_back(line);
    return 0;
}

int readQueueListing(const std::string& program, std::vector<MailQueueEntry>& queue) {
    if (program.empty()) {
        NRV_LOG_ERROR("[MAILQUEUE] file name is empty ");
        return QUEUE_COMMAND_EMPTY;
    }
    std::string output;
    const int status = NRV::System::execute(program, {}, output);
    // Any other exit status, including 127 when the program resolves, still has its output parsed.
    if (status < 0 || (status == 127 && NRV::System::resolveProgram(program).empty())) {
        NRV_LOG_ERROR("[MAILQUEUE] mail queue file is NULL");
        return QUEUE_NOT_STARTED;
    }
    // Pieces alternate: header, recipient line, header, recipient line.
    MailQueueEntry header;
    bool isHeader = true;
    for (const std::string& piece : listingPieces(output)) {
        if (isHeader) {
            readHeader(piece, header);
        } else {
            MailQueueEntry entry;
            if (readRecipient(piece, header, entry)) queue.push_back(entry);
        }
        isHeader = !isHeader;
    }
    return 0;
}

int readMailQueue(Json::Value& entries) {
    entries = Json::Value(Json::arrayValue);
    std::vector<MailQueueEntry> queue;
    std::vector<std::string> deliveries;
    // Both readers always run and their codes are combined by bitwise OR, so the result can carry
    // a flag from each.
    const int code = readQueueListing(QUEUE_LISTING_PROGRAM, queue) | readDeliveryLines(MAIL_LOG_FILE, deliveries);
    for (const MailQueueEntry& queued : queue) {
        // Newest delivery attempt first.
        for (auto line = deliveries.rbegin(); line != deliveries.rend(); ++line) {
            std::string rest, status, message;
            if (!afterFifthBlank(*line, rest)) continue;
            // The first word after the fifth blank must equal the queued number exactly.
            if (rest.substr(0, rest.find(' ')) != queued.number) continue;
            if (!statusAfterColons(rest, status, message)) continue;
            Json::Value entry(Json::objectValue);
            entry[KEY_GUID] = KEY_GUID;
            entry[KEY_DATE] = dateForm(*line);
            entry[KEY_SIZE] = queued.size;
            entry[KEY_SENDER] = queued.sender;
            entry[KEY_RECIPIENT] = queued.recipient;
            entry[KEY_TYPE] = queued.type;
            entry[KEY_DELIVERY_STATUS] = status;
            entry[KEY_DELIVERY_MESSAGE] = message;
            entries.append(entry);
        }
    }
    return code;
}

void clearMailLog() {
    // Truncates the log to empty; a file that does not exist is created.
    std::ofstream file(NRV::Paths::map(MAIL_LOG_FILE), std::ios::out | std::ios::trunc);
    if (!file) NRV_LOG_DEBUG("[MAILLOG] The command is failed.");
}

std::string queueFailureText(int code) {
    // The first flag set, checked in this order, decides the text; zero gives an empty text.
    if (code & LOG_NOT_OPENED) return "MailLog file is NULL";
    if (code & LOG_NAME_EMPTY) return "Mail Log file name is empty";
    if (code & QUEUE_COMMAND_EMPTY) return "Mail Queue file name is empty";
    if (code & QUEUE_NOT_STARTED) return "Mail Queue file is null";
    return std::string();
}

}  // namespace MailReports
}  // namespace GWX
}  // namespace NRV
