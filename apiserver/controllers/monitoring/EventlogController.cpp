/*
 * Serves the event log entry point: the settings model goes through the base controller's steps,
 * and four operations work on the system logger's ring file. Each operation opens its own
 * EventLogRing, walks it from startWalk with nextSlot and reads slots. Any open or walk failure
 * becomes the same 404 answer through failNoEvents. The page and the statistics answer JSON, and
 * the download writes a CSV file into a download place and answers its name. The acknowledgement
 * PUT opens the ring writable, sets flags by record identifier and then restarts the alarm LED
 * service.
 */
#include "controllers/monitoring/EventlogController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/monitoring/EventLogRecord.h"
#include "nrv/EventLogRing.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"
#include "core/Downloads.h"

namespace NRV {
namespace GWX {

namespace {

const char* const EVENTS = "events";
const char* const STATS = "stats";
const char* const DOWNLOAD_CSV = "downloadcsvevents";
const char* const CSV_NAME = "events.csv";
const char* const CSV_HEADER = "\"ID\",\"Facility\",\"Severity\",\"Timestamp\",\"Message\",\"Acknowledge\"\r\n";
const char* const ALARM_LED_SCRIPT = "/etc/init.d/gwxe-alarm-led";
const uint32_t PAGE_LIMIT = 100;
const std::time_t NINETY_DAYS = 90 * 86400;
// The CSV goes out in blocks of about this size.
const std::size_t CSV_BLOCK = 64 * 1024;

// A query parameter: only a decimal text that fits 32 bits counts.
bool unsignedParameter(const Json::Value& request, const char* name, uint32_t& value) {
    // Any failure leaves value untouched, so the caller keeps its default: "abc", "" or
    // "4294967296" given for "from" leave 0.
    const Json::Value* member = NRV::API::findMember(request, name);
    if (member == nullptr || !member->isString()) return false;
    const std::string text = member->asString();
    if (text.empty() || text.size() > 10 || !NRV::API::isNumeric(text)) return false;
    const unsigned long long number = std::stoull(text);
    if (number > UINT32_MAX) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

Json::Value recordObject(uint32_t id, const EventLog::Record& record, std::time_t instant, bool acknowledged) {
    Json::Value object(Json::objectValue);
    object["id"] = id;
    object["facility"] = record.facility;
    object["severity"] = record.severity;
    // The JSON page shows the timestamp as device local time, while the CSV keeps the stored text.
    object["timestamp"] = EventLog::localTimeText(instant);
    object["text"] = record.message;
    object["ack"] = acknowledged;
    return object;
}

// A quoted CSV field with its double quotes doubled.
void appendQuoted(std::string& line, const std::string& text) {
    line += '"';
    for (const char c : text) {
        // Each double quote is doubled, so say "hi" becomes "say ""hi""".
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

void appendCsvLine(std::string& csv, uint32_t id, const EventLog::Record& record, bool acknowledged) {
    appendQuoted(csv, std::to_string(id));
    csv += ',';
    appendQuoted(csv, record.facility);
    csv += ',';
    appendQuoted(csv, record.severity);
    csv += ',';
    appendQuoted(csv, record.timestamp);
    csv += ',';
    // An empty message is an empty field, not "".
    if (!record.message.empty()) appendQuoted(csv, record.message);
    csv += ',';
    // Every line ends with CRLF, like the header.
    csv += acknowledged ? "\"Acknowledged\"\r\n" : "\"Unacknowledged\"\r\n";
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried, and a partial write continues from where it stopped. A
        // zero or failing write ends with false.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

EventlogController::EventlogController() : Controller(Builder("eventlog", "eventlog").build()) {}

bool EventlogController::doGet(const std::string& path, const Json::Value& request) {
    const std::vector<std::string> parts = NRV::API::splitPath(path);
    // Only the three two-element paths are handled here; anything else, the settings included,
    // goes to the base controller.
    if (parts.size() == 2) {
        if (parts[1] == EVENTS) return getEvents(request);
        if (parts[1] == STATS) return getEventStats();
        if (parts[1] == DOWNLOAD_CSV) return downloadCsvEvents();
    }
    return Controller::doGet(path, request);
}

bool EventlogController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    const std::vector<std::string> parts = NRV::API::splitPath(path);
    if (parts.size() == 2 && parts[1] == EVENTS) return acknowledgeEvents(data);
    return Controller::doEdit(path, data, request);
}

bool EventlogController::failNoEvents() {
    response.setError("events file is NULL", 404);
    return false;
}

bool EventlogController::openRing(EventLogRing& ring, bool writable) {
    if (ring.open(NRV::Paths::map(EventLogRing::PATH), writable)) return true;
    return failNoEvents();
}

bool EventlogController::getEvents(const Json::Value& request) {
    uint32_t from = 0;
    uint32_t limit = PAGE_LIMIT;
    unsignedParameter(request, "from", from);
    unsignedParameter(request, "limit", limit);
    // An absent, zero or too large limit becomes 100, so limit=500 answers at most 100 records.
    if (limit == 0 || limit > PAGE_LIMIT) limit = PAGE_LIMIT;

    EventLogRing ring;
    if (!openRing(ring, false)) return false;
    Json::Value data(Json::arrayValue);
    uint32_t skipped = 0;
    uint32_t count = 0;
    EventLog::Record record;
    ring.startWalk();
    // Records outside the page are told by their first byte alone.
    while (ring.nextSlot(false)) {
        // The first `from` slots are skipped without reading them but are still counted, so count
        // totals the walk rather than the page.
        if (skipped < from) {
            ++skipped;
            ++count;
            continue;
        }
        if (data.size() < limit) {
            std::time_t instant = 0;
            ring.readSlot();
            // A record in the page that does not parse or lacks a valid timestamp is dropped
            // without counting and uses no page place, so the next slot fills it. For example,
            // from=100 and limit=100 over 350 valid slots answers the 101st to 200th records with
            // count 350.
            if (!EventLog::parseRecord(ring.text(), record) || !EventLog::recordInstant(record.timestamp, instant))
                continue;
            data.append(recordObject(ring.id(), record, instant, ring.isAcknowledged()));
        }
        ++count;
    }
    // A walk that stops on a read error answers 404 rather than a partial page.
    if (ring.failed()) return failNoEvents();

    Json::Value result(Json::objectValue);
    result["data"] = data;
    result["from"] = from;
    result["limit"] = limit;
    result["count"] = count;
    response.setSuccess();
    response.setResult(result);
    return true;
}

bool EventlogController::getEventStats() {
    EventLogRing ring;
    if (!openRing(ring, false)) return false;
    static const char* const severityCounters[] = {"emerg", "alert", "crit", "error",
                                                   "warn",  "notice", "info", "debug"};
    uint32_t bySeverity[8] = {};
    uint32_t all = 0;
    uint32_t unacknowledged = 0;
    uint32_t majorUnacknowledged = 0;
    uint32_t over90Days = 0;
    const std::time_t now = std::time(nullptr);
    std::time_t oldest = now;
    EventLog::Record record;
    ring.startWalk();
    while (ring.nextSlot(true)) {
        // An unparseable record counts nowhere. A record with a bad timestamp still counts by
        // severity, but not in all, the age or the acknowledgement counters.
        if (!EventLog::parseRecord(ring.text(), record)) continue;
        const uint32_t severity = record.priority % 8;
        ++bySeverity[severity];
        std::time_t instant = 0;
        if (!EventLog::recordInstant(record.timestamp, instant)) continue;
        // A record is older than 90 days when its instant plus 90 days lies before now.
        if (instant + NINETY_DAYS < now) ++over90Days;
        if (!ring.isAcknowledged()) {
            if (instant < oldest) oldest = instant;
            ++unacknowledged;
            // EMERGENCY, ALERT and CRITICAL.
            if (severity <= 2) ++majorUnacknowledged;
        }
        ++all;
    }
    if (ring.failed()) return failNoEvents();

    Json::Value counters(Json::objectValue);
    counters["all"] = all;
    for (std::size_t i = 0; i < 8; ++i) counters[severityCounters[i]] = bySeverity[i];
    counters["unAck"] = unacknowledged;
    counters["majorUnAck"] = majorUnacknowledged;
    counters["over90Days"] = over90Days;
    Json::Value result(Json::objectValue);
    result["count"] = counters;
    // oldest starts at now, so with no unacknowledged record the age is 0 days. Otherwise only
    // whole days count: 3.5 days gives 3.
    result["oldestUnAck"] = static_cast<Json::UInt64>(now > oldest ? (now - oldest) / 86400 : 0);
    response.setSuccess();
    response.setResult(result);
    return true;
}

bool EventlogController::downloadCsvEvents() {
    EventLogRing ring;
    if (!openRing(ring, false)) return false;
    const NRV::API::DownloadPlace place(CSV_NAME);
    if (!place.ready()) {
        NRV_LOG_ERROR("Error creating /var/www/tmp directory.");
        return failNoEvents();
    }
    const std::string csvPath = place.mappedFile();
    // O_EXCL refuses an existing file and O_NOFOLLOW refuses a final link, so the CSV is written
    // only into a file this call created.
    const int fd = ::open(csvPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        place.discard();
        return failNoEvents();
    }
    // The mode is the download's, whatever the umask.
    ::fchmod(fd, 0644);

    std::string csv = CSV_HEADER;
    bool written = true;
    EventLog::Record record;
    ring.startWalk();
    // The buffer is flushed each time it reaches 64 KiB, and the walk stops after a failed block
    // write.
    while (written && ring.nextSlot(true)) {
        if (!EventLog::parseRecord(ring.text(), record)) continue;
        appendCsvLine(csv, ring.id(), record, ring.isAcknowledged());
        if (csv.size() >= CSV_BLOCK) {
            written = writeAll(fd, csv);
            csv.clear();
        }
    }
    // The last block is written only when every earlier write and the walk succeeded.
    written = written && !ring.failed() && writeAll(fd, csv);
    // close is evaluated first so the descriptor is closed even after a failure. A failed close
    // also fails the download.
    written = ::close(fd) == 0 && written;
    if (!written) {
        // No half a download.
        place.discard();
        return failNoEvents();
    }
    place.removeLater();
    response.setSuccess();
    response[NRV::API::Response::KEY_TYPE] = "file";
    response[NRV::API::Response::KEY_FILE] = place.file();
    return true;
}

bool EventlogController::acknowledgeEvents(const Json::Value& data) {
    // A body that is not an array answers 400. Inside it, elements that are not objects,
    // identifiers that are not unsigned integers and ack values that are not booleans are skipped
    // without an error.
    if (!data.isArray()) {
        response.setError("bad request", 400);
        return false;
    }
    EventLogRing ring;
    if (!openRing(ring, true)) return false;
    for (const Json::Value& element : data) {
        if (!element.isObject()) continue;
        const Json::Value& id = element["id"];
        const Json::Value& acknowledged = element["ack"];
        if (!id.isIntegral() || !id.isUInt() || !acknowledged.isBool()) continue;
        const uint32_t record = id.asUInt();
        // Identifiers outside the ring are ignored.
        if (record == 0 || record > ring.getSlotCount()) continue;
        // A failed write is logged and the loop goes on; the answer is still success.
        if (!ring.setAcknowledged(record, acknowledged.asBool()))
            NRV_LOG_ERROR("[EVENTLOG] Could not write the acknowledgement of record %u", record);
    }
    // The ring is closed before the alarm LED service is restarted.
    ring.close();
    const int status =
        NRV::System::runShell(NRV::System::shellCommand(ALARM_LED_SCRIPT, {"restart"}) + " >/dev/null 2>&1 &");
    if (status != 0) NRV_LOG_ERROR("Failed to restart gwxe-alarm-led service [%d]", status);
    response.setSuccess();
    return true;
}

}  // namespace GWX
}  // namespace NRV
