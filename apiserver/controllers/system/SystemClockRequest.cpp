/*
 * Works out the local time a request asks the clock to be set to. readNow fills a broken-down time
 * from the current clock, applyRequest writes the request's date and time fields over it and
 * checks the combined value, and toTimeStamp turns it into epoch seconds and text, in that order.
 * Each step returns false after storing its message through fail, which getError then returns.
 */
#include "controllers/system/SystemClockRequest.h"

#include <vector>

#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

using namespace SystemRecord;

namespace {

const char* const INVALID = "Invalid datetime.\n";

// A present, non-null member; its text (empty for values that are not text).
bool givenText(const Json::Value& data, const std::string& key, std::string& text) {
    const Json::Value* member = NRV::API::findMember(data, key);
    if (member == nullptr || member->isNull()) return false;
    // A member holding a number or other non-text value still counts as given, with empty text, so
    // it is parsed and rejected rather than skipped.
    text = member->isString() ? member->asString() : std::string();
    return true;
}

// Three decimal numbers separated by `separator`.
bool threeNumbers(const std::string& text, char separator, int32_t (&numbers)[3]) {
    const std::vector<std::string> parts = Text::split(text, separator);
    // Exactly three parts are needed, so "03/15" or "03/15/2024/1" fail before any field of the
    // time is touched.
    if (parts.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!Text::parse(numbers[i], parts[i])) return false;
    }
    return true;
}

}  // namespace

bool SystemClockRequest::asksForClock(const Json::Value& data) {
    return NRV::API::findMember(data, KEY_DATETIME) != nullptr || NRV::API::findMember(data, KEY_DATE) != nullptr ||
           NRV::API::findMember(data, KEY_TIME) != nullptr;
}

bool SystemClockRequest::fail(const std::string& text) {
    m_error = text;
    return false;
}

bool SystemClockRequest::readNow() {
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return fail("Get time failed");
    if (::localtime_r(&now, &m_local) == nullptr) return fail("Conversion system time to local time failed.\n");
    return true;
}

bool SystemClockRequest::setDate(const std::string& text) {
    int32_t date[3] = {0, 0, 0};
    if (!threeNumbers(text, '/', date)) return fail(INVALID);
    // The time struct counts months from zero and years from 1900: "03/15/2024" gives tm_mon 2,
    // tm_mday 15 and tm_year 124.
    m_local.tm_mon = date[0] - 1;
    m_local.tm_mday = date[1];
    m_local.tm_year = date[2] - 1900;
    return true;
}

bool SystemClockRequest::setTime(const std::string& text) {
    int32_t time[3] = {0, 0, 0};
    if (!threeNumbers(text, ':', time)) return fail(INVALID);
    m_local.tm_hour = time[0];
    m_local.tm_min = time[1];
    m_local.tm_sec = time[2];
    return true;
}

bool SystemClockRequest::applyRequest(const Json::Value& data) {
    std::string text;
    if (givenText(data, KEY_DATETIME, text)) {
        const std::vector<std::string> halves = Text::split(text, ' ');
        // The combined value must split at a single blank into date and time, as "03/15/2024
        // 10:20:30"; the halves then pass through the same parsers as "date" and "time".
        if (halves.size() != 2 || !setDate(halves[0]) || !setTime(halves[1])) return fail(INVALID);
    } else {
        // Only without "datetime" are "date" and "time" read, each on its own, so a request with
        // just "time" keeps today's date.
        if (givenText(data, KEY_DATE, text) && !setDate(text)) return false;
        if (givenText(data, KEY_TIME, text) && !setTime(text)) return false;
    }
    // The C library would roll "13/32/2024" over into a later date: the
    // clock takes only what the record's own date and time rule accepts.
    const std::string written = Text::printf("%d/%d/%d %d:%d:%d", m_local.tm_mon + 1, m_local.tm_mday,
                                             m_local.tm_year + 1900, m_local.tm_hour, m_local.tm_min, m_local.tm_sec);
    if (!NRV::API::isValidDateTime(written)) return fail(INVALID);
    return true;
}

std::string SystemClockRequest::toTimeStamp(int64_t& stamp) {
    // Whether daylight saving applies is the date's own, not today's.
    m_local.tm_isdst = -1;
    // With tm_isdst at -1, mktime picks the daylight rule itself and may normalise m_local's
    // fields before asctime_r formats them.
    stamp = static_cast<int64_t>(std::mktime(&m_local));
    char text[64] = {0};
    // asctime_r writes a 26-byte line ending in a newline, which the 64-byte buffer holds.
    if (::asctime_r(&m_local, text) == nullptr) return std::string();
    return text;
}

}  // namespace GWX
}  // namespace NRV
