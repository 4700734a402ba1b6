/*
 * Turns a downlink request from the bus into one radioctl run, and that run's outcome into a
 * status message pushed back on the bus. runDownlinkCommand checks the id, builds the single
 * argument, runs the command and logs any failure. downlinkStatusMessage then picks the text from
 * the exit status, the JSON check and replyStatus. statusMessage wraps that text with a copy of
 * the reply. The status types are not intake types, so the bus queues them whatever its byte
 * count.
 */
#include "DownlinkQueueing.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>


#include "LoRaWANHandler.h"
#include "nrv/JsonNesting.h"
#include "nrv/Logger.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {

const char* const STATUS_MEMBER = "scheduleDownlinkStatus";
const char* const INITIAL_STATUS = "Error";

struct CommandTexts {
    const char* failedToRun;    // radioctl ended with a status other than 0
    const char* notJson;        // it succeeded, but its output is no JSON
};

CommandTexts textsOf(DownlinkCommand command) {
    // The two texts differ only in the final period, which keeps a failed run apart from an
    // unreadable reply in the stored record.
    if (command == DownlinkCommand::QueueAdd) return {"Failed to enqueue downlink.", "Failed to enqueue downlink"};
    return {"Failed to clear downlink queue.", "Failed to clear downlink queue"};
}

std::string compactJson(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The status text a parsed reply gives. A member read here that has another
// type than the console writes leaves the initial text: such a reply is not
// the console's, and nothing in it can be trusted.
std::string replyStatus(DownlinkCommand command, const rapidjson::Value& reply) {
    if (!reply.IsObject()) return INITIAL_STATUS;
    const auto status = reply.FindMember("status");
    const auto message = reply.FindMember("message");
    const auto id = reply.FindMember("id");
    const bool hasStatus = status != reply.MemberEnd();
    const bool hasMessage = message != reply.MemberEnd();
    const bool hasId = id != reply.MemberEnd();
    if ((hasStatus && !status->value.IsString()) || (hasMessage && !message->value.IsString())) return INITIAL_STATUS;
    // Examples: {"status":"success","id":7} on add gives "Queued: id=7"; any success on delete
    // gives "Cleared"; {"status":"error","message":"no device"} gives "no device"; a success on
    // add with neither id nor message, or with an id of -1, gives "Error".
    const bool success = hasStatus && std::string(status->value.GetString()) == "success";
    if (success && command == DownlinkCommand::QueueDelete) return "Cleared";
    if (success && hasId) {
        if (!id->value.IsUint()) return INITIAL_STATUS;
        return "Queued: id=" + std::to_string(id->value.GetUint());
    }
    if (hasMessage) return message->value.GetString();
    return INITIAL_STATUS;
}

BusMessage statusMessage(DownlinkCommand command, const BusMessage& request, const std::string& status,
                         const rapidjson::Value* reply) {
    BusMessage message(command == DownlinkCommand::QueueAdd ? DownlinkSendStatus : DownlinkClearStatus,
                       request.subSystem, request.id);
    rapidjson::Document& document = message.document;
    rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
    if (reply != nullptr && reply->IsObject()) {
        // A reply that is not an object, such as an array, is not copied; the status then goes on
        // an empty object.
        document.CopyFrom(*reply, allocator);
        // Last, and only once, whatever the reply held.
        document.RemoveMember(STATUS_MEMBER);
    } else {
        document.SetObject();
    }
    // StringRef keeps a pointer to the constant name, while the status text is copied into the
    // document's allocator, since the string it comes from belongs to the caller.
    document.AddMember(rapidjson::StringRef(STATUS_MEMBER), rapidjson::Value(status.c_str(), allocator), allocator);
    return message;
}

}  // namespace

bool isConsoleWord(const std::string& id) {
    if (id.empty()) return false;
    for (const char character : id) {
        const unsigned char byte = static_cast<unsigned char>(character);
        // Refuses space, every control byte and 0x7f, while bytes from 0x80 up pass; example:
        // "00a1" passes, but "00 a1" and "" do not.
        if (byte <= ' ' || byte == 0x7f) return false;
    }
    return true;
}

BusMessage downlinkStatusMessage(DownlinkCommand command, const BusMessage& request, int exitStatus,
                                 const std::string& output) {
    const CommandTexts texts = textsOf(command);
    if (exitStatus != 0) {
        NRV_LOG_DEBUG("radioctl return: %s", NRV::Text::forLog(output).c_str());
        return statusMessage(command, request, texts.failedToRun, nullptr);
    }
    rapidjson::Document reply;
    // The nesting check runs before parsing, so a deeply nested reply is refused without being
    // parsed.
    if (!NRV::jsonNestingWithinLimit(output) || reply.Parse(output.data(), output.size()).HasParseError()) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Failed to parse radioctl answer as json object: %s",
                      NRV::Text::forLog(output).c_str());
        NRV_LOG_DEBUG("radioctl return: %s", NRV::Text::forLog(output).c_str());
        return statusMessage(command, request, texts.notJson, nullptr);
    }
    NRV_LOG_DEBUG("radioctl return: %s", NRV::Text::forLog(output).c_str());
    return statusMessage(command, request, replyStatus(command, reply), &reply);
}

BusMessage runDownlinkCommand(DownlinkCommand command, const BusMessage& request) {
    const bool add = command == DownlinkCommand::QueueAdd;
    if (!isConsoleWord(request.id)) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Refused device id [%s]: not one console word",
                      NRV::Text::forLog(request.id).c_str());
        // No command runs, and the record gets the same text as a failed run.
        return statusMessage(command, request, textsOf(command).failedToRun, nullptr);
    }
    // Members in the order the event queue built them: deveui, port, data.
    const std::string argument = add ? compactJson(request.document) : request.id;
    std::string output;
    const int exitStatus =
        NRV::System::execute("radioctl", {"-x", "packet", "queue", add ? "add" : "delete", argument}, output);
    if (exitStatus != 0) {
        if (add) {
            NRV_LOG_ERROR("[LORAWAN-HANDLER] Error Code [%d] while add to queue packet: %s", exitStatus,
                          NRV::Text::forLog(argument).c_str());
        } else {
            NRV_LOG_ERROR("[LORAWAN-HANDLER] Error Code [%d] while clear queue deveui: %s", exitStatus,
                          NRV::Text::forLog(argument).c_str());
        }
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Error String [%s]", NRV::Text::forLog(output).c_str());
    }
    // The output is passed on even after a failed exit, where downlinkStatusMessage only logs it.
    return downlinkStatusMessage(command, request, exitStatus, output);
}

void LoRaWANHandler::queueDownlink(const BusMessage& message) {
    // Pushed only after radioctl has returned, so the caller waits for the whole command.
    m_bus->push(runDownlinkCommand(DownlinkCommand::QueueAdd, message));
}

void LoRaWANHandler::clearDownlinkQueue(const BusMessage& message) {
    m_bus->push(runDownlinkCommand(DownlinkCommand::QueueDelete, message));
}
