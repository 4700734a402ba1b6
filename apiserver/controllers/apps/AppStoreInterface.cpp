#include "controllers/apps/AppStoreInterface.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include <nrv/FirstUse.h>
#include <nrv/Lock.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/StrictJson.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

namespace {

const char* const TAG = "APPDATA";
const char* const CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
const char* const WHO_AM_I_PATH = "/sessions/who_am_i";
const char* const LOGIN_PATH = "/sessions/create.json";
const char* const TOKEN_KEY = "token";
const char* const COOKIE_FILE_HEADER = "# Netscape HTTP Cookie File\n";
// A store answer larger than this is refused: it is a list of records, and
// the whole of it is held in memory.
const std::size_t MAX_ANSWER_BYTES = 5242880;
const long TRANSFER_TIMEOUT_SECONDS = 30;
const mode_t COOKIE_FILE_MODE = 0600;
// The session is a secret kept past its request: it lies in a folder that
// this process made in the upload folder, where anyone could have put a
// file of made-up cookies or a link at a fixed name.
const char* const SESSION_FOLDER = "/var/tmp";
const char* const SESSION_FOLDER_PREFIX = "app-store.";
const char* const COOKIE_FILE_NAME = "/mdm_cookies";

// The module's state is never destroyed, like the client: the worker may
// still be in a transfer while the process ends.

// Guards the making of the client and whole requests, so that one URL at a
// time is stored in the worker.
NRV::Lock& moduleLock() {
    static NRV::Lock* const lock = new NRV::Lock();
    return *lock;
}

// Guards the cookie file between the worker's rewrite and the end of a
// session (counted by the generation); a transfer that began before the
// session ended must not bring its cookies back.
struct CookieState {
    std::mutex mutex;
    uint64_t sessionGeneration = 0;
    // The folder of the cookie file, made once per run.
    NRV::API::RunFolder folder{SESSION_FOLDER, SESSION_FOLDER_PREFIX};
};
CookieState& cookieState() {
    static CookieState* const state = new CookieState();
    return *state;
}

// The cookie file (a path in the root), its folder made on first need;
// empty when none could be made. The caller holds the cookie state's lock.
std::string cookieFileLocked() {
    const std::string folder = cookieState().folder.path();
    return folder.empty() ? std::string() : NRV::Paths::map(folder + COOKIE_FILE_NAME);
}

// The URL without its query: the login query carries the credentials.
std::string loggableUrl(const std::string& url) { return url.substr(0, url.find('?')); }

size_t appendAnswer(char* data, size_t size, size_t count, void* target) {
    std::string* answer = static_cast<std::string*>(target);
    const size_t length = size * count;
    if (answer == nullptr || length > MAX_ANSWER_BYTES - answer->size()) {
        NRV_LOG_ERROR("[%s] answer refused: more than %zu bytes", TAG, MAX_ANSWER_BYTES);
        return 0;
    }
    answer->append(data, length);
    return length;
}

// Writes the handle's cookies as the session file (mode 0600) unless the
// session ended while the transfer ran.
void saveCookies(CURL* handle, uint64_t generation) {
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return;
    std::string content = COOKIE_FILE_HEADER;
    for (curl_slist* cookie = cookies; cookie != nullptr; cookie = cookie->next) {
        content += cookie->data;
        content += '\n';
    }
    curl_slist_free_all(cookies);
    std::lock_guard<std::mutex> guard(cookieState().mutex);
    if (generation != cookieState().sessionGeneration) return;
    const std::string cookieFile = cookieFileLocked();
    if (cookieFile.empty() || !NRV::System::writeFileAtomic(cookieFile, content, COOKIE_FILE_MODE)) {
        NRV_LOG_ERROR("[%s] unable to write the store session file", TAG);
    }
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    ~CurlHandle() {
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
};

template <typename Value>
bool setOption(CURL* handle, CURLoption option, const char* name, Value value) {
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result == CURLE_OK) return true;
    NRV_LOG_ERROR("[%s] curl_easy_setopt(%s) failed: %s", TAG, name, curl_easy_strerror(result));
    return false;
}

}  // namespace

// ---- worker -------------------------------------------------------------

AppStoreInterface::AppData::AppData() : ThreadNode(TAG, Json::arrayValue, EXPIRY_NONE, false) {
    setRefreshPeriod(0);
}

AppStoreInterface::AppData::~AppData() {
    // collect() uses the members of this class: the worker goes first.
    Thread::stop();
    Thread::wait();
}

uint64_t AppStoreInterface::AppData::request(const std::string& url) {
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_url = url;
        number = ++m_requested;
    }
    requestRefresh();
    return number;
}

bool AppStoreInterface::AppData::waitForAnswer(uint64_t number, uint32_t waitMs, Json::Value& answer) {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_answered.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return m_answeredNumber >= number; });
    if (m_answeredNumber != number) return false;
    answer = m_answer;
    return true;
}

Json::Value AppStoreInterface::AppData::latestAnswer() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_answer;
}

Json::Value AppStoreInterface::AppData::collect() {
    std::string url;
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        url = m_url;
        number = m_requested;
    }
    NRV_LOG_INFO("[%s] COLLECTION STARTED [%s]", TAG, loggableUrl(url).c_str());
    Json::Value result(Json::arrayValue);
    if (!pullApps(url, result)) NRV_LOG_ERROR("[%s] Failed to pull apps from [%s]", TAG, loggableUrl(url).c_str());
    // The answer itself is not logged: a login answer carries the session token.
    NRV_LOG_INFO("[%s] COLLECTION FINISHED [%s]", TAG, loggableUrl(url).c_str());
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_answeredNumber = number;
        m_answer = result;
    }
    m_answered.notify_all();
    return result;
}

bool AppStoreInterface::AppData::pullApps(const std::string& url, Json::Value& result) {
    result = Json::Value(Json::arrayValue);
    if (url.empty()) {
        NRV_LOG_ERROR("Unable to pull apps because URI is empty.");
        return false;
    }
    NRV_LOG_DEBUG("[%s] Making curl call to '%s'", TAG, loggableUrl(url).c_str());
    CurlHandle curl;
    CURL* handle = curl.handle;
    if (handle == nullptr) {
        NRV_LOG_ERROR("[%s] unable to initialize curl.", TAG);
        return false;
    }
    const std::string caBundle = NRV::Paths::map(CA_BUNDLE);
    std::string cookieFile;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(cookieState().mutex);
        generation = cookieState().sessionGeneration;
        cookieFile = cookieFileLocked();
    }
    std::string answer;
    // The credentials travel in the query: only HTTPS to a verified peer.
    const bool ready = setOption(handle, CURLOPT_URL, "CURLOPT_URL", url.c_str()) &&
                       setOption(handle, CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "https") &&
                       setOption(handle, CURLOPT_HEADER, "CURLOPT_HEADER", 0L) &&
                       setOption(handle, CURLOPT_COOKIEFILE, "CURLOPT_COOKIEFILE", cookieFile.c_str()) &&
                       setOption(handle, CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L) &&
                       setOption(handle, CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", appendAnswer) &&
                       setOption(handle, CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", &answer) &&
                       setOption(handle, CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L) &&
                       setOption(handle, CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L) &&
                       setOption(handle, CURLOPT_CAINFO, "CURLOPT_CAINFO", caBundle.c_str()) &&
                       setOption(handle, CURLOPT_TIMEOUT, "CURLOPT_TIMEOUT", TRANSFER_TIMEOUT_SECONDS) &&
                       setOption(handle, CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
    if (!ready) return false;

    NRV_LOG_INFO("[%s] performing curl call", TAG);
    const CURLcode performed = curl_easy_perform(handle);
    saveCookies(handle, generation);
    if (performed != CURLE_OK) {
        NRV_LOG_ERROR("[%s] curl_easy_perform() failed: %s", TAG, curl_easy_strerror(performed));
        return false;
    }
    Json::Value parsed;
    std::string errors;
    if (!NRV::parseStrictJson(answer, parsed, errors)) {
        NRV_LOG_ERROR("[%s] App Store API returned bad json", TAG);
        NRV_LOG_ERROR("[%s] buffer: %s", TAG, NRV::Text::forLog(answer).c_str());
        return false;
    }
    if (!parsed.isNull()) result = parsed;
    NRV_LOG_INFO("pullApps complete");
    return true;
}

// ---- client -------------------------------------------------------------

AppStoreInterface& AppStoreInterface::instance() {
    static std::atomic<AppStoreInterface*> slot{nullptr};
    return NRV::makeOnFirstUse(slot, moduleLock(), [] { return new AppStoreInterface(); });
}

AppStoreInterface::AppStoreInterface() : m_data(new AppData()) { m_data->start(); }

AppStoreInterface::~AppStoreInterface() = default;

Json::Value AppStoreInterface::fetchOwnAnswer(const std::string& url, uint32_t waitMs) {
    NRV::LockGuard guard(moduleLock());
    const uint64_t number = m_data->request(url);
    Json::Value answer(Json::arrayValue);
    m_data->waitForAnswer(number, waitMs, answer);
    return answer;
}

Json::Value AppStoreInterface::whoAmI(const std::string& baseUrl) {
    NRV_LOG_DEBUG("query who am i");
    Json::Value answer = fetchOwnAnswer(baseUrl + WHO_AM_I_PATH, ANSWER_WAIT_MS);
    if (answer == Json::Value(Json::arrayValue)) answer = Json::Value(Json::objectValue);
    return answer;
}

bool AppStoreInterface::login(const std::string& baseUrl, const std::string& email, const std::string& password) {
    NRV_LOG_DEBUG("login to store");
    const std::string url =
        baseUrl + LOGIN_PATH + "?email=" + NRV::Text::percentEncode(email) + "&password=" + NRV::Text::percentEncode(password);
    const Json::Value answer = fetchOwnAnswer(url, ANSWER_WAIT_MS);
    return answer.isObject() && answer.isMember(TOKEN_KEY);
}

Json::Value AppStoreInterface::listApps(const std::string& listUrl, uint32_t skip, uint32_t limit, uint32_t waitMs) {
    NRV::LockGuard guard(moduleLock());
    const std::string url = listUrl + "?skip=" + std::to_string(skip) + "&limit=" + std::to_string(limit);
    const uint64_t number = m_data->request(url);
    Json::Value answer;
    if (waitMs != 0 && m_data->waitForAnswer(number, waitMs, answer)) return answer;
    // Not waited for, or not there in time: the previous transfer's answer.
    return m_data->latestAnswer();
}

void AppStoreInterface::endSession() {
    std::lock_guard<std::mutex> guard(cookieState().mutex);
    ++cookieState().sessionGeneration;
    // No folder of this run yet: no session either.
    const std::string folder = cookieState().folder.existingPath();
    if (folder.empty()) return;
    const std::string cookieFile = NRV::Paths::map(folder + COOKIE_FILE_NAME);
    if (std::remove(cookieFile.c_str()) != 0 && errno != ENOENT) {
        NRV_LOG_ERROR("[%s] unable to remove the store session file", TAG);
    }
}

void AppStoreInterface::removeSessionLeftovers() {
    std::lock_guard<std::mutex> guard(cookieState().mutex);
    for (const std::string& path : cookieState().folder.removeLeftovers())
        NRV_LOG_INFO("[%s] Removed the store session [%s] of an earlier run", TAG, path.c_str());
}

}  // namespace GWX
}  // namespace NRV
