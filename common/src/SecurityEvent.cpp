/*
 * Builds zero-filled, fixed-layout security event records and opens the POSIX message queue that
 * carries them, named by NRV_SECURITY_EVENT_QUEUE or a default. open creates the queue with fixed
 * limits and mode when it does not exist yet.
 */
#include "nrv/SecurityEvent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace NRV {

const char* const SecurityEventQueue::DEFAULT_NAME = "/tocsind";
const char* const SecurityEventQueue::NAME_VARIABLE = "NRV_SECURITY_EVENT_QUEUE";

SecurityEvent SecurityEvent::make(int32_t kind, int32_t code) {
    SecurityEvent event;
    std::memset(&event, 0, sizeof event);
    event.kind = kind;
    event.code = code;
    return event;
}

void SecurityEvent::setText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    // Text longer than size - 1 bytes is cut, and the zero fill leaves a terminating NUL; size
    // must be at least 1.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::string SecurityEventQueue::name() {
    const char* configured = std::getenv(NAME_VARIABLE);
    return configured != nullptr && configured[0] != '\0' ? configured : DEFAULT_NAME;
}

mqd_t SecurityEventQueue::open(int access) {
    const std::string queue = name();
    const int flags = access | O_CLOEXEC;
    // Loops because another process may create or remove the queue between the plain open and the
    // exclusive create.
    for (;;) {
        const mqd_t existing = ::mq_open(queue.c_str(), flags);
        if (existing != static_cast<mqd_t>(-1) || errno != ENOENT) return existing;

        struct mq_attr attributes;
        std::memset(&attributes, 0, sizeof attributes);
        attributes.mq_maxmsg = MAX_MESSAGES;
        attributes.mq_msgsize = MESSAGE_SIZE;
        const mqd_t created = ::mq_open(queue.c_str(), flags | O_CREAT | O_EXCL, MODE, &attributes);
        if (created != static_cast<mqd_t>(-1)) {
            // The umask may have taken bits away; the queue is created
            // exactly once, so setting them here races with nobody.
            ::fchmod(created, MODE);
            return created;
        }
        // Someone else created it in between: open theirs.
        if (errno != EEXIST) return created;
    }
}

}  // namespace NRV
