/*
 * Helpers behind the RecordCommands templates: reading the rest of the line as one JSON object,
 * fetching the open database and writing fail envelopes. A helper that fails answers the console
 * itself, so callers only return.
 */
#include "RecordCommands.h"

#include <chrono>
#include <thread>

#include "Device/DeviceTransmitController.h"

namespace RecordCommands {

Json::Value readRequest(CommandParser& parser, std::string& text) {
    text = parser.popRemainingText();
    Json::Value request;
    // Any parse failure or non-object yields null, which add and update test with isNull.
    if (!parseJsonString(text, request) || !request.isObject()) return Json::Value();
    return request;
}

ILoraDatabase* openDatabase() {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) answerFail("Database is not open");
    return database;
}

void answerFail(const std::string& message, const std::string* input) {
    Json::Value envelope = failEnvelope(message);
    if (input != nullptr) envelope["input"] = *input;
    writeEnvelope(envelope);
}

bool requireMember(const Json::Value& request, const char* member, const std::string& missingText) {
    if (request.isMember(member)) return true;
    answerFail(missingText);
    return false;
}

}  // namespace RecordCommands
