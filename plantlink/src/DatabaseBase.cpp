// Connection handling of the key-value client: connect, reconnect after a
// failure, select the logical database, send a command at most twice.
#include "plantlink/Conf.h"
#include "plantlink/Database.h"

#include <hiredis/hiredis.h>
#include <nrv/Logger.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <strings.h>

namespace NRV {
namespace SCADA {

namespace {

const struct timeval CONNECT_TIMEOUT = {0, 500000};

bool isStatusOk(const redisReply* reply) {
    return reply != nullptr && reply->type == REDIS_REPLY_STATUS && reply->str != nullptr &&
           ::strcasecmp(reply->str, "ok") == 0;
}

// A write to a server that went away raises SIGPIPE, which would end the
// program that loads the library. While a command is sent the signal is
// blocked in this thread, and one it raised is taken back before unblocking;
// the failed write then shows as a missing reply.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
    }
    ~SigpipeBlock() {
        if (!m_blocked) return;
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec noWait = {0, 0};
            sigtimedwait(&m_pipe, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_blocked = false;
};

}  // namespace

DatabaseBase::DatabaseBase()
    : m_socketPath(Conf::DFN_DATABASE_SOCKET),
      m_number(Conf::DFN_DATABASE_NUMBER),
      m_keyTtl(Conf::DFN_DATABASE_KEY_TTL),
      m_context(nullptr),
      m_failed(false) {}

DatabaseBase::~DatabaseBase() { disconnect(); }

void DatabaseBase::disconnect() {
    if (m_context != nullptr) redisFree(m_context);
    m_context = nullptr;
    m_failed = false;
}

void DatabaseBase::setup(const std::string& socketPath, uint8_t number, uint32_t keyTtl) {
    // A reconnection would keep the old socket and skip the new selection.
    disconnect();
    m_socketPath = socketPath;
    m_number = number;
    m_keyTtl = keyTtl;
}

void DatabaseBase::setup(const std::string& socketPath, uint8_t number) {
    setup(socketPath, number, Conf::DFN_DATABASE_KEY_TTL);
}

int DatabaseBase::ensureConnected() {
    if (m_context != nullptr && !m_failed) return DB_OK;
    if (m_context == nullptr) {
        m_context = redisConnectUnixWithTimeout(m_socketPath.c_str(), CONNECT_TIMEOUT);
        if (m_context == nullptr) {
            NRV_LOG_ERROR("[DB ] Connection error: can't allocate redis context");
            return DB_NO_CONNECTION;
        }
        if (m_context->err != 0) {
            // Kept, so that the next use reconnects it to the same socket.
            m_failed = true;
            return DB_NO_CONNECTION;
        }
        NRV_LOG_DEBUG("[DB ] Connected to the database");
    } else {
        if (redisReconnect(m_context) != REDIS_OK) return DB_NO_CONNECTION;
        NRV_LOG_DEBUG("[DB ] Reconnected to the database");
        m_failed = false;
    }
    // Commands wait for their reply as long as the server takes (BRPOP sets
    // its own limit); only the connection attempt is bounded.
    redisSetTimeout(m_context, timeval{0, 0});
    return selectDatabase();
}

int DatabaseBase::selectDatabase() {
    char command[32];
    std::snprintf(command, sizeof command, "SELECT %u", static_cast<unsigned>(m_number));
    redisReply* reply = nullptr;
    {
        SigpipeBlock sigpipeBlock;
        reply = static_cast<redisReply*>(redisCommand(m_context, command));
    }
    const bool selected = isStatusOk(reply);
    if (reply != nullptr) freeReplyObject(reply);
    if (!selected) {
        m_failed = true;
        return DB_NO_CONNECTION;
    }
    return DB_OK;
}

redisReply* DatabaseBase::executeCommand(const char* format, ...) {
    char* command = nullptr;
    va_list arguments;
    va_start(arguments, format);
    const int length = redisvFormatCommand(&command, format, arguments);
    va_end(arguments);
    if (length < 0) return nullptr;
    redisReply* reply = sendFormatted(command, static_cast<std::size_t>(length));
    redisFreeCommand(command);
    return reply;
}

redisReply* DatabaseBase::executeCommandArgv(int count, const char** arguments, const size_t* lengths) {
    char* command = nullptr;
    const int length = redisFormatCommandArgv(&command, count, arguments, lengths);
    if (length < 0) return nullptr;
    redisReply* reply = sendFormatted(command, static_cast<std::size_t>(length));
    redisFreeCommand(command);
    return reply;
}

redisReply* DatabaseBase::sendFormatted(const char* command, std::size_t length) {
    if (ensureConnected() != DB_OK) return nullptr;
    redisReply* reply = sendOnce(command, length);
    if (reply != nullptr) return reply;
    m_failed = true;
    if (ensureConnected() != DB_OK) return nullptr;
    reply = sendOnce(command, length);
    if (reply == nullptr) m_failed = true;
    return reply;
}

redisReply* DatabaseBase::sendOnce(const char* command, std::size_t length) {
    if (redisAppendFormattedCommand(m_context, command, length) != REDIS_OK) return nullptr;
    void* reply = nullptr;
    SigpipeBlock sigpipeBlock;
    if (redisGetReply(m_context, &reply) != REDIS_OK) return nullptr;
    return static_cast<redisReply*>(reply);
}

}  // namespace SCADA
}  // namespace NRV
