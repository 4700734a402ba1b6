// Keyspace notifications of the selected database, handed to a callback
// until stop(); the connection is re-made and re-subscribed after failures.
#include "plantlink/Database.h"

#include <hiredis/hiredis.h>

#include <cerrno>
#include <ctime>
#include <strings.h>

namespace NRV {
namespace SCADA {

namespace {

const struct timeval READ_TIMEOUT = {1, 0};

// Sleeps the whole time, also when a signal interrupts it.
void sleepMilliseconds(long milliseconds) {
    struct timespec remaining = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

}  // namespace

DatabaseSubscriber::DatabaseSubscriber() : m_stop(false) {}

void DatabaseSubscriber::stop() { m_stop.store(true); }

int DatabaseSubscriber::subscribe() {
    redisReply* reply = executeCommand("CONFIG SET notify-keyspace-events KA");
    if (reply == nullptr) return DB_NO_CONNECTION;
    const bool enabled = reply->type == REDIS_REPLY_STATUS && reply->str != nullptr && ::strcasecmp(reply->str, "ok") == 0;
    freeReplyObject(reply);
    if (!enabled) return DB_ERROR;

    reply = executeCommand("PSUBSCRIBE __keyspace@%u__:*", static_cast<unsigned>(m_number));
    if (reply == nullptr) return DB_NO_CONNECTION;
    const bool subscribed = reply->type == REDIS_REPLY_ARRAY;
    freeReplyObject(reply);
    return subscribed ? DB_OK : DB_ERROR;
}

int DatabaseSubscriber::loop(Callback callback, void* context) {
    while (!m_stop.load()) {
        if (subscribe() != DB_OK) {
            sleepMilliseconds(200);
            continue;
        }
        // The read time-out lets the loop look at the stop flag every second.
        redisSetTimeout(m_context, READ_TIMEOUT);
        while (!m_stop.load()) {
            void* reply = nullptr;
            if (redisGetReply(m_context, &reply) == REDIS_OK && reply != nullptr) {
                if (callback != nullptr) callback(static_cast<redisReply*>(reply), context);
                freeReplyObject(reply);
                continue;
            }
            const bool timedOut = m_context->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK);
            if (timedOut) {
                m_context->err = 0;
                m_context->errstr[0] = '\0';
                continue;
            }
            // Anything else: the next subscribe reconnects and selects again.
            m_failed = true;
            break;
        }
    }
    return DB_OK;
}

}  // namespace SCADA
}  // namespace NRV
