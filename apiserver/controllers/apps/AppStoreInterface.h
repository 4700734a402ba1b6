#pragma once
// The API server's client of the app store: who-am-i, login and the list of
// apps, each an HTTPS GET answered with JSON. The transfers run on one worker
// thread ("APPDATA"); a caller stores its URL there and waits a bounded time
// for the answer. The store session lives in a cookie file that every
// transfer sends and rewrites, in a folder that the process made itself for
// the run; deleting it ends the session.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <json/json.h>

#include <nrv/AutoPtr.h>

#include "core/ThreadNode.h"

namespace NRV {
namespace GWX {

class AppStoreInterface {
public:
    // How long who-am-i and login wait for their answer.
    static const uint32_t ANSWER_WAIT_MS = 30000;

    // The worker: its data is the answer of the most recent transfer,
    // whichever request caused it (an empty array at first and after every
    // failure).
    class AppData : public NRV::API::ThreadNode {
    public:
        AppData();
        ~AppData() override;

        // Stores the URL of the next transfer and asks for it; the number
        // that identifies that transfer.
        uint64_t request(const std::string& url);
        // Waits up to `waitMs` for the answer of transfer `number`; false
        // when it has not arrived (or was superseded) by then.
        bool waitForAnswer(uint64_t number, uint32_t waitMs, Json::Value& answer);
        // The answer of the latest finished transfer. Read here rather than
        // from the node's data, which is stored only after waiters wake.
        Json::Value latestAnswer();

        // One transfer of `url` with its JSON answer parsed into `result`
        // (an empty array on every failure).
        static bool pullApps(const std::string& url, Json::Value& result);

    protected:
        Json::Value collect() override;

    private:
        std::mutex m_mutex;
        std::condition_variable m_answered;
        std::string m_url;
        uint64_t m_requested = 0;
        uint64_t m_answeredNumber = 0;
        Json::Value m_answer = Json::Value(Json::arrayValue);
    };

    // The process-wide client, made (and its worker started) on first use.
    static AppStoreInterface& instance();
    virtual ~AppStoreInterface();

    // The store's view of the session; an empty object when it gave none.
    Json::Value whoAmI(const std::string& baseUrl);
    // True when the store answers the login with an object holding "token".
    bool login(const std::string& baseUrl, const std::string& email, const std::string& password);
    // The answer to a list transfer of `listUrl` paged by skip and limit.
    // With `waitMs` 0 it is the answer of the previous transfer and this
    // one's answer is left for the next caller.
    Json::Value listApps(const std::string& listUrl, uint32_t skip, uint32_t limit, uint32_t waitMs);
    // Logs out: deletes the cookie file (a missing one is no error). A
    // transfer still running does not write its cookies back.
    void endSession();
    // Removes the store sessions that an earlier run of the program left; at
    // start, before any request.
    static void removeSessionLeftovers();

private:
    AppStoreInterface();
    // The answer of this very transfer, or an empty array when it has not
    // arrived within `waitMs`.
    Json::Value fetchOwnAnswer(const std::string& url, uint32_t waitMs);

    NRV::AutoPtr<AppData> m_data;
};

}  // namespace GWX
}  // namespace NRV
