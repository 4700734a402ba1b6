/*
 * Builds fixed-size security event records, user events from a session's user and address and
 * system events from a code, and posts each one to the security event POSIX message queue. Every
 * post opens the queue non-blocking, sends the raw record and closes the queue again. The only
 * shared state is an atomic count of consecutive lost records. Posts can come from several
 * threads, and the count keeps the loss logging to one warning per stretch plus one recovery note.
 */
#include "session/SecurityEventPosting.h"

#include <fcntl.h>
#include <mqueue.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "nrv/Logger.h"
#include "session/Session.h"

namespace NRV {
namespace API {

namespace {

// Records lost since the last one that went out; posts come from the request
// thread and the idle-session monitor.
std::atomic<unsigned> g_lostInARow(0);

void noteSent() {
    // `exchange` reads and resets the count in one step, so only one thread reports a given
    // stretch.
    const unsigned lost = g_lostInARow.exchange(0);
    if (lost > 0) NRV_LOG_INFO("[SECURITY EVENT] Posting works again; %u security event(s) were lost", lost);
}

void noteLost(const SecurityEvent& event, const char* step, int error) {
    // Only the first loss of a stretch is logged, so a stalled reader cannot
    // flood the log.
    if (g_lostInARow.fetch_add(1) == 0) {
        NRV_LOG_WARNING("[SECURITY EVENT] Could not %s security event queue [%s] (%s): event kind %d code %d lost; "
                        "further losses are not logged until a post succeeds",
                        step, SecurityEventQueue::name().c_str(), std::strerror(error), static_cast<int>(event.kind),
                        static_cast<int>(event.code));
    }
}

}  // namespace

void initUserEvent(SecurityEvent& event, int32_t code, const Session& session) {
    event = SecurityEvent::make(SecurityEvent::USER_EVENT, code);
    // The field sizes bound the copied text.
    SecurityEvent::setText(event.user, sizeof event.user, session.getUser());
    SecurityEvent::setText(event.address, sizeof event.address, session.getAddress());
}

int postUserEvent(int32_t code, const Session& session) {
    SecurityEvent event;
    initUserEvent(event, code, session);
    return sendSecurityEvent(event);
}

int postUserEvent(int32_t code, const Session& session, const std::string& detail) {
    SecurityEvent event;
    initUserEvent(event, code, session);
    SecurityEvent::setText(event.detail, sizeof event.detail, detail);
    return sendSecurityEvent(event);
}

int postSystemEvent(int32_t code) {
    return sendSecurityEvent(SecurityEvent::make(SecurityEvent::SYSTEM_EVENT, code));
}

int postSystemEvent(int32_t code, const std::string& subject) {
    SecurityEvent event = SecurityEvent::make(SecurityEvent::SYSTEM_EVENT, code);
    SecurityEvent::setText(event.user, sizeof event.user, subject);
    return sendSecurityEvent(event);
}

int postEventGroupChanged(const Session& session, const std::string& group) {
    // Only the exact name "Wan" is renamed; any other group goes out unchanged.
    return postUserEvent(UserEvent::EVENT_GROUP_CHANGED, session, group == "Wan" ? "Cellular" : group);
}

int sendSecurityEvent(const SecurityEvent& event) {
    // Non-blocking, so a full queue makes the send fail with an error instead of stalling the
    // caller.
    const mqd_t queue = SecurityEventQueue::open(O_WRONLY | O_NONBLOCK);
    if (queue == static_cast<mqd_t>(-1)) {
        noteLost(event, "open", errno);
        return -1;
    }
    // The record's raw bytes are sent as one message.
    const int sent = ::mq_send(queue, reinterpret_cast<const char*>(&event), sizeof event, 0);
    // errno is saved before `mq_close`, which may overwrite it.
    const int sendError = errno;
    ::mq_close(queue);
    if (sent != 0) {
        noteLost(event, "post to", sendError);
        return -1;
    }
    noteSent();
    return 0;
}

}  // namespace API
}  // namespace NRV
