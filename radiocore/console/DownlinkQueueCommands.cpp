/*
 * Answers the "packet queue" console words by listing, deleting or adding queued downlinks.
 * PacketQueueCommand needs an open database and then hands the rest of the command to one of three
 * handlers. Listing reads every row of the queue table through one query and filters in memory.
 * Deleting and adding first find the device in the live device list and then work under that
 * device's transmit lock. Each handler answers with one JSON envelope, or with table text when a
 * plain listing is asked for.
 */
#include "DownlinkQueueCommands.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "CommandParser.h"
#include "ConsoleOutput.h"
#include "Database/LoraDatabase.h"
#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DeviceTransmitController.h"
#include "Device/DownlinkQueueJson.h"
#include "Device/DownlinkRequest.h"
#include "ListOutput.h"
#include "Util/Base64.h"
#include "Util/HexText.h"

namespace {

const char* const QUEUE_QUERY =
    "SELECT id, device_id, device_eui, data_size, port, data, priority,  ack, rx_window, retry_max, retry_count, "
    "created_at FROM downlink_queue;";

// Most payload bytes a queued downlink may carry.
constexpr std::size_t MAX_PAYLOAD = 255;

// Writes a failure whose text sits under data.<member> instead of under "message":
// answerFail("id", "Failed to parse ID") answers with data.id holding that text.
void answerFail(const std::string& member, const std::string& text) {
    Json::Value envelope = failEnvelope("");
    envelope.removeMember("message");
    envelope["data"][member] = text;
    writeEnvelope(envelope);
}

// One column per cell of queueCells, in the same order: eleven columns for eleven cells.
const TableWriter QUEUE_TABLE({{"ID", 8}, {"Dev EUI", 25}, {"Size", 6}, {"Port", 6}, {"Priority", 10},
                               {"ACK", 5}, {"RxWnd", 7}, {"Retry Max", 11}, {"Retry Cnt", 11},
                               {"Queued", 26}, {"Payload", 0}},
                              false);

// Cells for one queue row; ack is written as "1" or "0" and the payload text as it is stored.
std::vector<std::string> queueCells(const DownlinkQueueEntry& entry) {
    return {std::to_string(entry.id),          entry.device_eui.text(),
            std::to_string(entry.data_size),   std::to_string(entry.port),
            std::to_string(entry.priority),    entry.ack ? "1" : "0",
            std::to_string(entry.rx_window),   std::to_string(entry.retry_max),
            std::to_string(entry.retry_count), entry.created_at,
            entry.data};
}

// The list forms: [EUI] [list] [json] [file <path>]. `first` is the word
// after "queue". A device EUI limits the table and the JSON list to that
// device; the file always holds the whole queue.
void listQueue(CommandParser& parser, ILoraDatabase& database, const std::string& first) {
    // Each test below pops one more word, so the words must come in the order EUI or "list", then
    // "json", then "file <path>". For example, "queue <EUI> json" pops "json" as the second word.
    bool json = first == "json";
    const uint64_t filter = hexToUint64(first, 8);
    if (filter != 0 && parser.popWord() == "json") json = true;
    if (first == "list" && parser.popWord() == "json") json = true;

    // A single query feeds whichever form is chosen. Every loop reads rows until readRow returns
    // an entry whose id is NO_ROW.
    LoraDatabase::DownlinkQueueClient client(&database.connection(), QUEUE_QUERY);
    // The file form neither filters by device nor looks at the json flag: every row goes to the
    // file.
    if (parser.popWord() == "file") {
        ListOutput output(ListOutput::Form::JSON_FILE, parser.popWord());
        // If the path could not be opened, nothing is written here.
        if (!output.ready()) return;
        output.begin();
        for (DownlinkQueueEntry entry = client.readRow(); entry.id != DownlinkQueueEntry::NO_ROW;
             entry = client.readRow())
            output.add(downlinkQueueEntryJson(entry));
        output.end();
        return;
    }
    // A zero filter, meaning no EUI was given, selects every row.
    const auto selected = [filter](const DownlinkQueueEntry& entry) {
        return filter == 0 || entry.device_eui.value() == filter;
    };
    if (!json) {
        QUEUE_TABLE.writeHeader();
        for (DownlinkQueueEntry entry = client.readRow(); entry.id != DownlinkQueueEntry::NO_ROW;
             entry = client.readRow()) {
            if (selected(entry)) QUEUE_TABLE.writeRow(queueCells(entry));
        }
        return;
    }
    ListOutput output(ListOutput::Form::JSON);
    output.begin();
    for (DownlinkQueueEntry entry = client.readRow(); entry.id != DownlinkQueueEntry::NO_ROW;
         entry = client.readRow()) {
        // Rows that are not selected call skip on the output rather than add.
        if (selected(entry)) output.add(downlinkQueueEntryJson(entry));
        else output.skip();
    }
    output.end();
}

// The rows left in the queue table for the device (and entry id, unless -1).
int queuedRows(ILoraDatabase& database, const Lora::EUI& deviceEui, int32_t entryId) {
    // The EUI is bound in its plain text form, the same form addToQueue stores in the request.
    std::vector<SqlDb::Value> parameters{deviceEui.plainText()};
    std::string sql = "SELECT COUNT(*) FROM downlink_queue WHERE device_eui = ?";
    if (entryId != -1) {
        sql += " AND id = ?";
        // Bound as unsigned. Only ids that are not -1 reach this line.
        parameters.emplace_back(static_cast<uint32_t>(entryId));
    }
    LoraDatabase::Client client(&database.connection(), sql + ";", parameters);
    // COUNT(*) comes back as text and is read with atoi. A missing row counts as 0, which the
    // caller takes to mean the rows were deleted.
    return client.next() ? std::atoi(client.column(0).c_str()) : 0;
}

// Empties the device's queue (entry id -1) or takes one entry out, in memory
// and in the queue table, under the device's lock. False when the table
// still holds the rows afterwards.
bool deleteFromQueue(ILoraDatabase& database, Device& device, int32_t entryId) {
    // The lock is held across the in-memory change, the table delete and the recount, so the same
    // device's lock in addToQueue cannot interleave with them.
    NRV::LockGuard guard(device.transmitLock());
    const Lora::EUI deviceEui = device.session().deveui;
    if (entryId == -1) device.clearDownlinkQueue();
    else device.removeQueuedDownlink(entryId);
    // The entry id is passed on unchanged, -1 included.
    database.deleteQueuedDownlink(entryId, deviceEui);
    // Success is judged by the table alone, not by the in-memory queue.
    return queuedRows(database, deviceEui, entryId) == 0;
}

void answerDeleted(bool deleted) {
    if (deleted) writeEnvelope(successEnvelope(Json::Value()));
    else writeEnvelope(failEnvelope("Failed to delete queued downlink"));
}

// "delete all" (or "ALL"), "delete <DevEUI>" or "delete <DevEUI> <id>".
void deleteQueued(CommandParser& parser, ILoraDatabase& database) {
    DeviceMemoryList* devices = currentDeviceList();
    const std::string word = parser.popWord();
    // With no device list, "delete all" touches nothing and still answers success.
    if (word == "all" || word == "ALL") {
        bool deleted = true;
        if (devices != nullptr) {
            for (const DeviceMemoryList::DevicePointer& device : devices->devices())
                deleted = deleteFromQueue(database, *device, -1) && deleted;
        }
        answerDeleted(deleted);
        return;
    }

    uint8_t bytes[Lora::EUI::SIZE];
    // An empty word is refused before it is read. A word that does not read, or that reads to the
    // same value as a default EUI, gives the failure below.
    const bool read = !word.empty() && hexToBytes(word, bytes, sizeof bytes, true);
    const Lora::EUI deviceEui = read ? Lora::EUI::fromBytes(bytes) : Lora::EUI();
    if (deviceEui == Lora::EUI()) {
        answerFail("deveui", "Failed to parse deveui");
        return;
    }
    DeviceMemoryList::DevicePointer device;
    if (devices != nullptr) {
        // The device is found by its session's DevEUI with a linear scan of the list.
        for (const DeviceMemoryList::DevicePointer& candidate : devices->devices()) {
            if (candidate->session().deveui == deviceEui) {
                device = candidate;
                break;
            }
        }
    }
    if (!device) {
        writeEnvelope(failEnvelope("Failed to find device session"));
        return;
    }

    // With no id word, the device's whole queue is emptied.
    const std::string idWord = parser.popWord();
    if (idWord.empty()) {
        answerDeleted(deleteFromQueue(database, *device, -1));
        return;
    }
    // strtol stops at the first non-digit, so "12abc" gives 12, and a word with no digits gives 0.
    const long id = std::strtol(idWord.c_str(), nullptr, 10);
    // "0" is accepted as id 0. Any other word must come to a value from 1 to INT32_MAX. This keeps
    // -1, the whole-queue marker, from coming from the word.
    if (idWord != "0" && (id <= 0 || id > INT32_MAX)) {
        answerFail("id", "Failed to parse ID");
        return;
    }
    answerDeleted(deleteFromQueue(database, *device, static_cast<int32_t>(id)));
}

// "add <JSON>": queues one downlink for the device the request names.
void addToQueue(CommandParser& parser, ILoraDatabase& database) {
    Json::Value request;
    // The rest of the line is taken as one JSON text and must parse to an object.
    if (!parseJsonString(parser.popRemainingText(), request) || !request.isObject()) {
        writeEnvelope(failEnvelope("Failed to parse json, object expected."));
        return;
    }
    // Both fields are checked in this order, so a request missing both reports "data".
    for (const char* name : {"data", "deveui"}) {
        if (!request[name].isString()) {
            answerFail(name, std::string("Field '") + name + "' is required");
            return;
        }
    }
    // Only the type of port and ack_retries is checked here; the failure text states the range.
    if (request.isMember("port") && !request["port"].isIntegral()) {
        answerFail("port", "port must be an integer [0,223] with [224-255] are reserved for specific applications");
        return;
    }
    if (request.isMember("ack_retries") && !request["ack_retries"].isIntegral()) {
        answerFail("ack_retries", "ack_retries must be an integer [0,8]");
        return;
    }

    // The DevEUI is read as a number and written back in plain text form before the request is
    // handed on.
    const Lora::EUI deviceEui = Lora::EUI::fromValue(hexToUint64(request["deveui"].asString(), 8));
    request["deveui"] = deviceEui.plainText();
    uint32_t devAddr = 0;
    DeviceMemoryList* devices = currentDeviceList();
    DeviceMemoryList::DevicePointer device;
    // The device is looked up twice: its DevAddr comes from the database, and the live device by
    // that DevAddr. Both must succeed.
    if (devices != nullptr && database.getDeviceAddress(deviceEui, devAddr)) device = devices->find(devAddr);
    if (!device) {
        writeEnvelope(failEnvelope("Failed to find device"));
        return;
    }

    // Held until the function returns, across decoding and queueing.
    NRV::LockGuard guard(device->transmitLock());
    const std::string data = request["data"].asString();
    if (data.empty()) {
        request["data_size"] = 0;
    } else {
        uint8_t payload[MAX_PAYLOAD];
        // A decode result of 0 is taken as failure. This is why empty data is handled apart above,
        // with data_size 0.
        const uint16_t size = base64Decode(data, payload, sizeof payload);
        if (size == 0) {
            writeEnvelope(failEnvelope("Failed to parse base64 'data' field."));
            return;
        }
        // The stored payload is the decoded bytes encoded again, and data_size is their count, at
        // most MAX_PAYLOAD.
        request["data"] = base64Encode(payload, size, true);
        request["data_size"] = size;
    }
    Json::Value handedOn = request;
    int64_t identifier = 0;
    // A copy of the request is what gets queued. On success, identifier holds the new entry's id,
    // which is sent back as "id".
    if (!queueDownlinkFromJson(device, handedOn, identifier)) {
        writeEnvelope(failEnvelope("Device queue is full"));
        return;
    }
    Json::Value envelope = successEnvelope();
    envelope["id"] = Json::UInt64(identifier);
    writeEnvelope(envelope);
}

}  // namespace

void PacketQueueCommand(CommandParser& parser) {
    ILoraDatabase* database = currentDatabase();
    // The first word is popped before the database check, so it is consumed even when the database
    // is not open.
    const std::string first = parser.popWord();
    if (database == nullptr) {
        writeEnvelope(failEnvelope("Database is not open"));
        return;
    }
    // Any first word other than "delete" or "add", the empty word included, selects a listing.
    if (first == "delete") deleteQueued(parser, *database);
    else if (first == "add") addToQueue(parser, *database);
    else listQueue(parser, *database, first);
}
