/*
 * Implements the layers and builds them into the SMS chain. A save enters GuidTime, which picks a
 * free guid and stamps the time. It passes through Status and reaches Limit, which first drops the
 * oldest message of a full group, then the folder store. A move enters Status, which saves each
 * message through its own save() and so through Limit but not GuidTime, so a moved message keeps
 * its guid. Layers hold no shared state beyond the store each wraps.
 */
#include "controllers/radio/SmsStorageDecorators.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nrv/Logger.h>

#include "controllers/radio/SmsCollectionStorage.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_GUID = "guid";
const char* const KEY_STATUS = "status";
const char* const KEY_TIMESTAMP = "timestamp";
const char* const SMS_ROOT = "/var/config/sms";
// Where each chain makes its staging folder.
const char* const SMS_STAGING_PARENT = "/tmp";

Json::Value guidQuery(const std::string& guid) {
    Json::Value query(Json::objectValue);
    query[KEY_GUID] = guid;
    return query;
}

// The message's guid text; empty when it has none.
std::string guidOf(const Json::Value& message) {
    const Json::Value& guid = message[KEY_GUID];
    return guid.isString() ? guid.asString() : std::string();
}

// The smallest text; false for none.
bool smallest(const std::vector<std::string>& texts, std::string& first) {
    // std::min_element compares the texts as strings, which for digit strings of equal length is
    // their numeric order.
    if (texts.empty()) return false;
    first = *std::min_element(texts.begin(), texts.end());
    return true;
}

std::string localTime(std::time_t when, const char* format) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    // strftime returns 0 when the result does not fit in the 64 bytes, and the text is then empty.
    const std::size_t length = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, length);
}

}  // namespace

// ---- Pass-through -------------------------------------------------------------

CollectionStorageDecorator::CollectionStorageDecorator(std::shared_ptr<ICollectionStorage> wrapped)
    : m_wrapped(std::move(wrapped)) {}

CollectionStorageDecorator::~CollectionStorageDecorator() = default;

bool CollectionStorageDecorator::save(const Json::Value& message, int32_t status) {
    return m_wrapped->save(message, status);
}

bool CollectionStorageDecorator::remove(const Json::Value& message, int32_t status) {
    return m_wrapped->remove(message, status);
}

Json::Value CollectionStorageDecorator::read(const Json::Value& query, int32_t status) {
    return m_wrapped->read(query, status);
}

bool CollectionStorageDecorator::move(const Json::Value& query, int32_t from, int32_t to) {
    return m_wrapped->move(query, from, to);
}

bool CollectionStorageDecorator::hasStatus(int32_t status) const { return m_wrapped->hasStatus(status); }

bool CollectionStorageDecorator::holds(const std::string& guid, int32_t status) {
    return m_wrapped->holds(guid, status);
}

std::vector<std::string> CollectionStorageDecorator::guids(int32_t status) { return m_wrapped->guids(status); }

void CollectionStorageDecorator::holdSaves() { m_wrapped->holdSaves(); }

std::size_t CollectionStorageDecorator::commitSaves() { return m_wrapped->commitSaves(); }

// ---- Status ---------------------------------------------------------------------

bool StatusCollectionStorageDecorator::move(const Json::Value& query, int32_t from, int32_t to) {
    // Both statuses are checked first, so a target without folder is refused before the source is
    // read or changed.
    if (!hasStatus(from) || !hasStatus(to)) return false;
    bool movedAll = true;
    for (const Json::Value& message : read(query, from)) {
        Json::Value moved = message;
        // For example, a move to status 3 sets "status" to "sent", while a move to status 1 drops
        // the member.
        if (to == SmsStatus::RECEIVED) moved.removeMember(KEY_STATUS);
        else moved[KEY_STATUS] = smsStatusName(to);
        // A failed save leaves that message in its old status, and the loop goes on with the rest,
        // so false can come back after some messages have moved.
        if (!save(moved, to)) {
            movedAll = false;
            continue;
        }
        // Saved over itself: nothing to take away.
        if (from != to && !remove(guidQuery(guidOf(message)), from)) movedAll = false;
    }
    return movedAll;
}

// ---- Limit ----------------------------------------------------------------------

LimitCollectionStorageDecorator::LimitCollectionStorageDecorator(std::shared_ptr<ICollectionStorage> wrapped,
                                                                 uint32_t receivedLimit, uint32_t outgoingLimit)
    : CollectionStorageDecorator(std::move(wrapped)), m_receivedLimit(receivedLimit), m_outgoingLimit(outgoingLimit) {}

// Both work on the guids alone (the file names), so that a full group costs
// a folder listing per save rather than opening every message in it.
void LimitCollectionStorageDecorator::dropOldestReceived() {
    // The test is strictly below the limit. With a limit of 3 and three guids, one is dropped and
    // the save brings the count back to 3. A group already over its limit loses only one message
    // per save.
    const std::vector<std::string> all = guids(SmsStatus::RECEIVED);
    if (all.size() < m_receivedLimit) return;
    std::string oldest;
    // GuidTime's guids are equal-length digit strings that begin with the time, so the smallest
    // text is the oldest message.
    if (smallest(all, oldest)) remove(guidQuery(oldest), SmsStatus::RECEIVED);
}

void LimitCollectionStorageDecorator::dropOldestOutgoing() {
    // The three outgoing statuses share one limit, so their guids are pooled before the oldest is
    // chosen.
    const int32_t outgoing[] = {SmsStatus::SENDING, SmsStatus::SENT, SmsStatus::FAILED};
    std::vector<std::string> all;
    for (int32_t status : outgoing) {
        const std::vector<std::string> some = guids(status);
        all.insert(all.end(), some.begin(), some.end());
    }
    std::string oldest;
    if (all.size() < m_outgoingLimit || !smallest(all, oldest)) return;
    // Only the first status holding the oldest guid loses it. GuidTime keeps a guid in at most one
    // status.
    for (int32_t status : outgoing) {
        if (holds(oldest, status)) {
            remove(guidQuery(oldest), status);
            return;
        }
    }
}

bool LimitCollectionStorageDecorator::save(const Json::Value& message, int32_t status) {
    // A limit of 0 skips the drop. A status outside 1 to 4 is counted in neither group.
    if (status == SmsStatus::RECEIVED && m_receivedLimit != 0) dropOldestReceived();
    if (status >= SmsStatus::SENDING && status <= SmsStatus::FAILED && m_outgoingLimit != 0) dropOldestOutgoing();
    return CollectionStorageDecorator::save(message, status);
}

// ---- Guid and time --------------------------------------------------------------

GuidTimeCollectionStorageDecorator::GuidTimeCollectionStorageDecorator(std::shared_ptr<ICollectionStorage> wrapped,
                                                                       Clock clock)
    : CollectionStorageDecorator(std::move(wrapped)), m_clock(std::move(clock)) {}

// A guid names one message in every status: a message moved to another
// status must not meet a newer one of the same name there.
bool GuidTimeCollectionStorageDecorator::isTaken(const std::string& guid, int32_t status) {
    // Statuses without folder are skipped through hasStatus(), so holds() is asked only where a
    // folder is kept.
    if (holds(guid, status)) return true;
    for (int32_t other : {SmsStatus::RECEIVED, SmsStatus::SENDING, SmsStatus::SENT, SmsStatus::FAILED}) {
        if (other != status && hasStatus(other) && holds(guid, other)) return true;
    }
    return false;
}

bool GuidTimeCollectionStorageDecorator::save(const Json::Value& message, int32_t status) {
    // The clock is read once, so the guid and the timestamp describe the same second.
    const std::time_t now = m_clock();
    const std::string second = localTime(now, "%Y%m%d%H%M%S");
    // Counters 00 to 99 are tried in order, and the first free one is taken. If the guids ending
    // in 00 and 01 for this second are taken, the message gets the one ending in 02.
    for (int32_t counter = 0; counter < MAX_PER_SECOND; ++counter) {
        char suffix[8];
        std::snprintf(suffix, sizeof(suffix), "%02d", static_cast<int>(counter));
        const std::string guid = second + suffix;
        if (isTaken(guid, status)) continue;
        // The caller's message is left unchanged, and any guid or timestamp it carried is
        // overwritten in the copy.
        Json::Value stored = message;
        stored[KEY_GUID] = guid;
        stored[KEY_TIMESTAMP] = localTime(now, "%Y/%m/%d %X");
        return CollectionStorageDecorator::save(stored, status);
    }
    NRV_LOG_ERROR("Cannot save sms. The count of messages is equal or more than %d", MAX_PER_SECOND);
    return false;
}

// ---- The chain ------------------------------------------------------------------

std::shared_ptr<ICollectionStorage> buildSmsStorage(uint32_t receivedLimit, uint32_t outgoingLimit) {
    // Each layer keeps a shared_ptr to the one below it, so the returned outermost layer keeps the
    // whole chain alive.
    auto folders = std::make_shared<FolderCollectionStorage>(SMS_ROOT, SMS_STAGING_PARENT);
    auto limits = std::make_shared<LimitCollectionStorageDecorator>(folders, receivedLimit, outgoingLimit);
    auto statuses = std::make_shared<StatusCollectionStorageDecorator>(limits);
    return std::make_shared<GuidTimeCollectionStorageDecorator>(statuses);
}

void removeSmsStagingLeftovers() {
    // Each path returned is a staging folder already removed, and each one is logged.
    for (const std::string& path : StagingArea::removeLeftovers(SMS_STAGING_PARENT))
        NRV_LOG_INFO("[SMS] Removed the staging folder [%s] of an earlier run", path.c_str());
}

}  // namespace GWX
}  // namespace NRV
