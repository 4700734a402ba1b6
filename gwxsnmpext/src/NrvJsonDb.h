#pragma once
// The plug-in's only client of the management API: one GET over the API's
// local socket that yields the "result" of the answer, and a per-query cache
// that keeps the last good answer for a few seconds, so that a walk of the
// MIB costs one request per module.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <json/json.h>

namespace gwxsnmp {

// A cached answer: shared and never changed, so readers hold it without a
// copy while the cache may move on to a newer one.
using Answer = std::shared_ptr<const Json::Value>;

// One GET of "/api<query>" (query such as "?fields=system/capabilities,wifi").
// True with `result` set to the answer's "result" when the answer is strict
// JSON with "code" 200 and a "result"; otherwise false, `result` untouched.
bool apiGet(const std::string& query, Json::Value& result);

// The longest text an SNMP octet string holds: no longer text of an
// answer can be served, so the cache keeps no more of any text.
const std::size_t MAX_KEPT_TEXT_BYTES = 65535;

// What the cache keeps of the `result` of `query`: the members the query
// asked for (an answer may hold others), each text cut to
// MAX_KEPT_TEXT_BYTES at a character boundary, and no member whose name is
// longer than that.
void keepWhatTheMibReads(const std::string& query, Json::Value& result);

// Board uptime in hundredths of a second: the agent's uptime unless a test
// set another source (null restores the agent's).
using UptimeSource = long (*)();
void setUptimeSource(UptimeSource source);
long boardUptime();

class NrvCachedData {
public:
    static const uint32_t DEFAULT_PERIOD = 5;

    explicit NrvCachedData(const std::string& query, uint32_t period = DEFAULT_PERIOD);

    // Points `out` at the cached answer (what keepWhatTheMibReads keeps of
    // it), fetching it first when it is due:
    // when the period has passed since the last good fetch, or when there
    // has been none (never fetched, or the last fetch failed). False only
    // when a fetch was due and failed (`out` then holds the older answer, a
    // null value when there is none). Never null.
    bool get(Answer& out);

    const std::string& query() const { return m_query; }

private:
    std::string m_query;
    uint32_t m_period;
    // Uptime in seconds of the last good fetch; meaningful when m_fetched.
    uint32_t m_lastFetch = 0;
    bool m_fetched = false;
    Answer m_answer;
};

}  // namespace gwxsnmp
