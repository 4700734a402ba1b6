// The management API's answers for the MIB modules, over the local socket.
#include <malloc.h>
#include <syslog.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <nrv/LocalApi.h>
#include <nrv/StrictJson.h>
#include <nrv/Text.h>

#include "NrvAgent.h"
#include "NrvJsonDb.h"
#include "NrvLog.h"

namespace gwxsnmp {

namespace {

// A hung API must not hold the agent's only thread for long.
const NRV::LocalApi::Timeouts API_TIMEOUTS = {1000, 3000};

UptimeSource g_uptimeSource = nullptr;

// The member names of a "?fields=" query's answer: each field path with
// its "/" as "_". Empty for any other query.
std::vector<std::string> answerMembers(const std::string& query) {
    static const std::string FIELDS = "?fields=";
    std::vector<std::string> members;
    if (query.compare(0, FIELDS.size(), FIELDS) != 0) return members;
    for (std::string field : NRV::Text::split(query.substr(FIELDS.size()), ',')) {
        std::replace(field.begin(), field.end(), '/', '_');
        members.push_back(field);
    }
    return members;
}

// The text cut to at most MAX_KEPT_TEXT_BYTES, at a character boundary.
Json::Value keptText(const char* begin, const char* end) {
    const char* cut = begin + std::min<std::size_t>(static_cast<std::size_t>(end - begin), MAX_KEPT_TEXT_BYTES);
    if (cut != end) {
        while (cut > begin && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) --cut;
    }
    return Json::Value(begin, cut);
}

// Cuts every text of the value to what an octet string holds and drops the
// members whose names are longer than that (no object of the MIB has one).
void boundTexts(Json::Value& root) {
    std::vector<Json::Value*> pending = {&root};
    while (!pending.empty()) {
        Json::Value& value = *pending.back();
        pending.pop_back();
        if (value.isString()) {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (value.getString(&begin, &end) && static_cast<std::size_t>(end - begin) > MAX_KEPT_TEXT_BYTES) {
                Json::Value cut = keptText(begin, end);
                value.swapPayload(cut);
            }
            continue;
        }
        if (value.isObject()) {
            bool longName = false;
            for (auto member = value.begin(); member != value.end(); ++member) {
                const char* end = nullptr;
                const char* name = member.memberName(&end);
                if (static_cast<std::size_t>(end - name) > MAX_KEPT_TEXT_BYTES) longName = true;
            }
            if (longName) {
                Json::Value kept(Json::objectValue);
                for (auto member = value.begin(); member != value.end(); ++member) {
                    const char* end = nullptr;
                    const char* name = member.memberName(&end);
                    if (static_cast<std::size_t>(end - name) <= MAX_KEPT_TEXT_BYTES) {
                        *kept.demand(name, end) = std::move(*member);
                    }
                }
                value.swapPayload(kept);
            }
        }
        if (value.isObject() || value.isArray()) {
            for (Json::Value& member : value) pending.push_back(&member);
        }
    }
}

}  // namespace

void keepWhatTheMibReads(const std::string& query, Json::Value& result) {
    const std::vector<std::string> members = answerMembers(query);
    if (!members.empty() && result.isObject()) {
        Json::Value asked(Json::objectValue);
        for (const std::string& member : members) {
            if (result.isMember(member)) asked[member] = std::move(result[member]);
        }
        result.swap(asked);
    }
    boundTexts(result);
}

void setUptimeSource(UptimeSource source) { g_uptimeSource = source; }

long boardUptime() { return g_uptimeSource ? g_uptimeSource() : get_uptime(); }

bool apiGet(const std::string& query, Json::Value& result) {
    log(LOG_DEBUG, "nrv_jsondb:  executing [http://localhost/api%s] request", query.c_str());
    NRV::LocalApi::Reply reply = NRV::LocalApi::request("GET", query, "", API_TIMEOUTS);
    if (!reply.transferred) {
        if (reply.error == "no transfer handle") {
            log(LOG_ERR, "failed to create curl instance");
        } else {
            log(LOG_ERR, " curl_easy_perform failed");
        }
        return false;
    }
    Json::Value answer;
    std::string errors;
    if (!NRV::parseStrictJsonConsuming(std::move(reply.body), answer, errors)) {
        log(LOG_ERR, " failed to parse json response");
        return false;
    }
    if (!answer.isObject() || !answer.isMember("code") || !answer.isMember("result")) {
        log(LOG_ERR, " wrong format of json response");
        return false;
    }
    const Json::Value& code = answer["code"];
    if (!code.isConvertibleTo(Json::uintValue) || code.isBool() || code.isString() || code.asUInt() != 200) {
        log(LOG_ERR, " bad json response code");
        return false;
    }
    result = std::move(answer["result"]);
    return true;
}

NrvCachedData::NrvCachedData(const std::string& query, uint32_t period)
    : m_query(query), m_period(period), m_answer(std::make_shared<const Json::Value>()) {}

bool NrvCachedData::get(Answer& out) {
    const uint32_t now = static_cast<uint32_t>(boardUptime() / 100);
    bool fetched = true;
    // Never fetched or failed last time: due at once, even in the first
    // seconds after boot.
    if (!m_fetched || now - m_lastFetch >= m_period) {
        auto answer = std::make_shared<Json::Value>();
        fetched = apiGet(m_query, *answer);
        m_fetched = fetched;
        if (fetched) {
            keepWhatTheMibReads(m_query, *answer);
            m_lastFetch = now;
            m_answer = std::move(answer);
        }
        // The replaced answer and the text it was read from are free now;
        // the allocator would keep their pages, and the agent would stay at
        // the size of the largest answer it ever read.
        malloc_trim(0);
    }
    out = m_answer;
    return fetched;
}

}  // namespace gwxsnmp
