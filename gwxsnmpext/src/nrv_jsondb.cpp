// The management API's answers for the MIB modules, over the local socket.
#include <syslog.h>

#include <nrv/LocalApi.h>
#include <nrv/StrictJson.h>

#include "NrvAgent.h"
#include "NrvJsonDb.h"
#include "NrvLog.h"

namespace gwxsnmp {

namespace {

// A hung API must not hold the agent's only thread for long.
const NRV::LocalApi::Timeouts API_TIMEOUTS = {1000, 3000};

UptimeSource g_uptimeSource = nullptr;

}  // namespace

void setUptimeSource(UptimeSource source) { g_uptimeSource = source; }

long boardUptime() { return g_uptimeSource ? g_uptimeSource() : get_uptime(); }

bool apiGet(const std::string& query, Json::Value& result) {
    log(LOG_DEBUG, "nrv_jsondb:  executing [http://localhost/api%s] request", query.c_str());
    const NRV::LocalApi::Reply reply = NRV::LocalApi::request("GET", query, "", API_TIMEOUTS);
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
    if (!NRV::parseStrictJson(reply.body, answer, errors)) {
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
    result = answer["result"];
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
            m_lastFetch = now;
            m_answer = std::move(answer);
        }
    }
    out = m_answer;
    return fetched;
}

}  // namespace gwxsnmp
