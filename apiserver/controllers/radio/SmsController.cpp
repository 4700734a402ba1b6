/*
 * Serves the "sms" entry point. GET returns one of three things: the stored settings with their
 * password texts filled in, the inbox (the RECEIVED box), or the outbox (the SENDING, SENT and
 * FAILED boxes joined in that order). POST to the outbox queues one message for each checked
 * recipient. PUT checks the requested limits before the model stores anything, then trims old
 * messages to any new limit. DELETE removes one message by guid, or every message of a box. All
 * message access goes through m_storage, which rebuildStorage replaces after each accepted edit so
 * that the newly stored limits take effect.
 */
#include "controllers/radio/SmsController.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/radio/SmsRecipients.h"
#include "controllers/radio/SmsSettings.h"
#include "controllers/radio/SmsStorageDecorators.h"
#include "controllers/radio/SystemRadio.h"

namespace NRV {
namespace GWX {

using namespace SmsKeys;

namespace {

const char* const ENTRY_POINT = "sms";
const char* const INBOX = "sms/inbox";
const char* const OUTBOX = "sms/outbox";
const char* const ALL = "all";
const char* const RADIO_WITHOUT_SMS = "W9R4";
const char* const RADIO_CODE_UNKNOWN = "Unknown";

// The boxes the outbox spans, in the order GET lists them and DELETE clears them.
const int32_t OUTGOING[] = {SmsStatus::SENDING, SmsStatus::SENT, SmsStatus::FAILED};

const char* const NOT_FOUND = "Error: 404";
const char* const INVALID_GUID = "Error: 404. Sms cannot be deleted: invalid GUID.";
const char* const NOT_DELETED = "Error: 500. Sms cannot be deleted.";

// Gives null for a body that is an array or a scalar, so such a body is never indexed by key and
// simply lacks the member.
Json::Value member(const Json::Value& data, const char* key) {
    return data.isObject() ? data.get(key, Json::Value()) : Json::Value();
}

// A query naming one stored message by its "guid" member, as read and remove take it.
Json::Value guidQuery(const std::string& guid) {
    Json::Value query(Json::objectValue);
    query["guid"] = guid;
    return query;
}

// compare limits the length to text's size, so a text shorter than the prefix compares unequal
// rather than overrunning.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The settings a PUT names: the data itself on "sms", one member on
// "sms/<key>"; deeper paths name none of the limits.
Json::Value requestedSettings(const std::string& path, const Json::Value& data) {
    if (path == ENTRY_POINT) return data;
    const std::string prefix = std::string(ENTRY_POINT) + "/";
    // For example, "sms/sentLimit" gives {"sentLimit": data}. "sms/inbox/x" and "smsx" give null,
    // so neither the limit checks nor the trims see anything.
    if (!startsWith(path, prefix) || path.find('/', prefix.size()) != std::string::npos) return Json::Value();
    Json::Value settings(Json::objectValue);
    settings[path.substr(prefix.size())] = data;
    return settings;
}

// A requested limit above `maximum`; a value that is no unsigned number is
// left to the model's type check.
bool exceeds(const Json::Value& settings, const char* key, uint64_t maximum) {
    const Json::Value value = member(settings, key);
    // For example, 1001 against MAX_KEPT 1000 refuses the edit. Negative numbers and strings fail
    // isUInt64 and pass through here.
    return value.isUInt64() && value.asUInt64() > maximum;
}

// Sets limit only for a value that fits uint32; an absent or other value returns false and leaves
// limit as it was, so no trim runs for that key.
bool requestedLimit(const Json::Value& settings, const char* key, uint32_t& limit) {
    const Json::Value value = member(settings, key);
    if (!value.isUInt()) return false;
    limit = value.asUInt();
    return true;
}

// A guid together with the box it sits in, so that trimming SENT and FAILED together removes each
// message from its own box.
struct Kept {
    std::string guid;
    int32_t box;
};

// The oldest entries beyond `limit` (guids sort by time).
std::vector<Kept> beyondLimit(std::vector<Kept> messages, uint32_t limit) {
    if (messages.size() <= limit) return {};
    std::sort(messages.begin(), messages.end(), [](const Kept& a, const Kept& b) { return a.guid < b.guid; });
    messages.resize(messages.size() - limit);
    return messages;
}

}  // namespace

// Builds the storage at once, so requests made before any edit already use the stored limits.
SMSController::SMSController() : Controller(Builder(ENTRY_POINT, ENTRY_POINT).build()) { rebuildStorage(); }

SMSController::~SMSController() = default;

void SMSController::rebuildStorage() {
    // Replaces the whole chain; the old one is released once no other shared owner holds it.
    m_storage = buildSmsStorage(SMS::storedLimit(RECEIVED_LIMIT), SMS::storedLimit(SENT_LIMIT));
}

bool SMSController::isSupported(const std::string&, const Json::Value&) {
    const Json::Value code = SystemRadio::instance().getRadioInfo(0, RADIO_KEY_CODE, false);
    NRV_LOG_INFO("Radio code: %s",
                 NRV::Text::forLog(code.isString() ? code.asCString() : code.toStyledString()).c_str());
    // A missing code, a non-string code or "Unknown" counts as supported; only the one code
    // RADIO_WITHOUT_SMS turns SMS off.
    if (!code.isString() || code.asString() == RADIO_CODE_UNKNOWN) {
        NRV_LOG_ERROR("No Cellular radio information available. Assuming SMS is supported on this device.");
        return true;
    }
    return code.asString() != RADIO_WITHOUT_SMS;
}

bool SMSController::doGet(const std::string& path, const Json::Value& request) {
    // Success is set first; the base class may replace it for paths not handled here.
    response.setSuccess();
    if (path == ENTRY_POINT) {
        // The settings are copied into a local value, so the filled-in password texts reach only
        // the response and are never stored.
        Json::Value settings = getReadDatabase().get(ENTRY_POINT, Json::Value());
        SMS::applyPasswordTexts(settings);
        response.setResult(settings);
        return true;
    }
    if (path == INBOX) {
        // A null query is no filter, taking every message of the box.
        response.setResult(m_storage->read(Json::Value(), SmsStatus::RECEIVED));
        return true;
    }
    if (path == OUTBOX) {
        Json::Value messages(Json::arrayValue);
        for (int32_t box : OUTGOING) {
            for (const Json::Value& message : m_storage->read(Json::Value(), box)) messages.append(message);
        }
        response.setResult(messages);
        return true;
    }
    // Any other path, such as "sms/<key>", falls to the base class.
    return Controller::doGet(path, request);
}

bool SMSController::doAdd(const std::string& path, const Json::Value& data, const Json::Value&) {
    // Read from the stored settings once per request and written into every queued message as its
    // retry count.
    const uint32_t resendLimit = SMS::storedLimit(RESEND_LIMIT);
    if (path != OUTBOX) {
        response.setError(NOT_FOUND, 404);
        return false;
    }
    const Json::Value& enabled = getReadDatabase().get(std::string(ENTRY_POINT) + "/" + ENABLED, Json::Value());
    // An absent or non-bool "enabled" counts as disabled.
    if (!enabled.isBool() || !enabled.asBool()) {
        response.setError("SMS is disabled and cannot be sent. Change SMS configuration to send SMS messages.", 403);
        return false;
    }
    const Json::Value recipients = member(data, "recipients");
    std::vector<std::string> numbers;
    std::string refusal;
    // On refusal numbers stays empty, and nothing is saved.
    if (!SmsRecipients::check(recipients, numbers, refusal)) {
        response.setError(refusal, 403);
        return false;
    }
    // Null when the body has no "message"; it is stored as it is, without any check here.
    const Json::Value text = member(data, "message");
    // All messages of the request reach the disk with one flush, not one each.
    m_storage->holdSaves();
    std::size_t saved = 0;
    // Stops at the first failed save, so saved counts only the messages accepted in a row from the
    // start.
    for (; saved < numbers.size(); ++saved) {
        Json::Value message(Json::objectValue);
        message["message"] = text;
        message["recipient"] = numbers[saved];
        message["retries"] = resendLimit;
        message["status"] = smsStatusName(SmsStatus::SENDING);
        if (!m_storage->save(message, SmsStatus::SENDING)) break;
    }
    // The smaller of saves accepted and saves the commit reports done. For example, 3 numbers all
    // saved with a commit reporting 1 gives queued 1, and the error names recipients[1].
    const std::size_t queued = std::min(saved, m_storage->commitSaves());
    if (queued < numbers.size()) {
        // The ones before it stay queued; the caller learns where it stopped.
        response.setError("Error: 500. SMS cannot be queued for recipient " +
                              recipients[static_cast<Json::ArrayIndex>(queued)].asString(),
                          500);
        return false;
    }
    response.setSuccess();
    return true;
}

bool SMSController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // Only a PUT of the whole collection needs an object; "sms/<key>" takes any value for that one
    // member.
    if (path == ENTRY_POINT && !data.isObject()) {
        response.setError("SMS settings must be a JSON object.", 400);
        return false;
    }
    const Json::Value settings = requestedSettings(path, data);
    // These checks come before anything is stored, so a request with {"receivedLimit": 1500} is
    // answered 403 and leaves the collection as it was.
    if (exceeds(settings, RECEIVED_LIMIT, SMS::MAX_KEPT)) {
        response.setError("Received SMS to keep is invalid. Please enter any number from 0 to 1000.", 403);
        return false;
    }
    if (exceeds(settings, SENT_LIMIT, SMS::MAX_KEPT)) {
        response.setError("Sent SMS to keep is invalid. Please enter any number from 0 to 1000.", 403);
        return false;
    }
    if (exceeds(settings, RESEND_LIMIT, SMS::MAX_RESENDS)) {
        response.setError("Number of times to resend failed SMS is invalid. Please enter any number from 0 to 10.",
                          403);
        return false;
    }
    // The model's validation keeps "smsCommands"."enabled" in step with the
    // switches, so a refused edit stores nothing and deletes nothing.
    if (!Controller::doEdit(path, data, request)) {
        NRV_LOG_DEBUG("Failed to update the SMS collection with the changes from user");
        return false;
    }
    NRV_LOG_DEBUG("Updated SMS collection with the new value for \"SMS command enabled\", result: [%d]", 1);
    // Reused for both keys; requestedLimit writes it only when it returns true.
    uint32_t limit = 0;
    bool trimmed = true;
    // The trim is called before "&& trimmed", so it still runs after an earlier failure, while one
    // failure keeps the result false.
    if (requestedLimit(settings, RECEIVED_LIMIT, limit)) trimmed = trimReceived(limit) && trimmed;
    if (requestedLimit(settings, SENT_LIMIT, limit)) trimmed = trimSent(limit) && trimmed;
    // Rebuilt even when a trim failed, because the new limits are already stored.
    rebuildStorage();
    if (!trimmed) {
        response.setError("Error: 500. SMS settings saved, but old messages could not be removed.", 500);
        return false;
    }
    return true;
}

// For example, 12 received messages with limit 10 lose the two oldest.
bool SMSController::trimReceived(uint32_t limit) {
    // 0 keeps every message.
    if (limit == 0) return true;
    std::vector<Kept> kept;
    for (std::string& guid : m_storage->guids(SmsStatus::RECEIVED)) kept.push_back({std::move(guid), SmsStatus::RECEIVED});
    bool removedAll = true;
    // Goes on past a failed remove, so as many as possible go; the result is false if any remove
    // failed.
    for (const Kept& old : beyondLimit(kept, limit)) removedAll = m_storage->remove(guidQuery(old.guid), old.box) && removedAll;
    return removedAll;
}

bool SMSController::trimSent(uint32_t limit) {
    if (limit == 0) return true;
    // Messages still being sent are not counted.
    std::vector<Kept> kept;
    // SENT and FAILED share one limit. For example, 7 sent and 5 failed with limit 10 lose the 2
    // oldest of all 12, whichever box they sit in.
    for (int32_t box : {SmsStatus::SENT, SmsStatus::FAILED}) {
        for (std::string& guid : m_storage->guids(box)) kept.push_back({std::move(guid), box});
    }
    bool removedAll = true;
    for (const Kept& old : beyondLimit(kept, limit)) removedAll = m_storage->remove(guidQuery(old.guid), old.box) && removedAll;
    return removedAll;
}

bool SMSController::doRemove(const std::string& path, const Json::Value&) {
    response.setSuccess();
    // Paths look like "sms/inbox/<guid>" or "sms/outbox/all". A bare "sms/inbox", which has no
    // slash after it, ends in 404.
    for (const char* box : {INBOX, OUTBOX}) {
        const std::string prefix = std::string(box) + "/";
        if (startsWith(path, prefix)) return removeMessages(box, path.substr(prefix.size()));
    }
    response.setError(NOT_FOUND, 404);
    return false;
}

bool SMSController::removeMessages(const std::string& box, const std::string& guid) {
    // Anything other than "all" or a storable guid is refused before any box is touched.
    if (guid != ALL && !isStorableGuid(Json::Value(guid))) {
        response.setError(INVALID_GUID, 404);
        return false;
    }
    std::vector<int32_t> boxes;
    if (box == INBOX) boxes.push_back(SmsStatus::RECEIVED);
    else boxes.assign(std::begin(OUTGOING), std::end(OUTGOING));
    bool removedAll = true;
    for (int32_t status : boxes) {
        // Only where there is something to remove: a box without the
        // message is no failure.
        if (guid == ALL) {
            // Empty boxes are skipped, because the folder store reports clearing an empty folder
            // as a failure.
            if (!m_storage->guids(status).empty()) removedAll = m_storage->remove(Json::Value(), status) && removedAll;
        } else if (m_storage->holds(guid, status)) {
            // An outbox guid is removed from whichever of the three boxes holds it.
            removedAll = m_storage->remove(guidQuery(guid), status) && removedAll;
        }
    }
    // Reported as a failure even when some boxes were already cleared.
    if (!removedAll) {
        response.setError(NOT_DELETED, 500);
        return false;
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
