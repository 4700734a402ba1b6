#pragma once
// Security events: the fixed 392-byte record that the API server posts on a
// POSIX message queue and the alert daemon reads from it, one record per
// message. The layout is shared by both programs and must not change: native
// byte order, no padding, every text NUL-terminated and every unused byte 0.
//
//   offset 0    int32  kind      USER_EVENT or SYSTEM_EVENT
//   offset 4    int32  code      numbered per kind (SecurityEventCodes.h)
//   offset 8    128    user      user events: the session's user; system
//                                events: the subject text, if any
//   offset 136  64     address   user events: the client address; else 0
//   offset 200  128    detail    user events with a detail; else 0
//   offset 328  64     reserved  always 0
#include <cstddef>
#include <cstdint>
#include <string>

#include <mqueue.h>

namespace NRV {

struct SecurityEvent {
    static const int32_t USER_EVENT = 17;
    static const int32_t SYSTEM_EVENT = 18;
    static const std::size_t USER_SIZE = 128;
    static const std::size_t ADDRESS_SIZE = 64;
    static const std::size_t DETAIL_SIZE = 128;
    static const std::size_t RESERVED_SIZE = 64;

    int32_t kind;
    int32_t code;
    char user[USER_SIZE];
    char address[ADDRESS_SIZE];
    char detail[DETAIL_SIZE];
    char reserved[RESERVED_SIZE];

    // A record of `kind` and `code` with every other byte zero.
    static SecurityEvent make(int32_t kind, int32_t code);
    // Copies `text` into a field of `size` bytes: at most size - 1 bytes, the
    // rest zero. Longer texts are cut without complaint.
    static void setText(char* field, std::size_t size, const std::string& text);
};

static_assert(sizeof(SecurityEvent) == 392, "the security event record is 392 bytes");
static_assert(offsetof(SecurityEvent, code) == 4, "record layout");
static_assert(offsetof(SecurityEvent, user) == 8, "record layout");
static_assert(offsetof(SecurityEvent, address) == 136, "record layout");
static_assert(offsetof(SecurityEvent, detail) == 200, "record layout");
static_assert(offsetof(SecurityEvent, reserved) == 328, "record layout");

// The queue the records travel on. Its name is "/tocsind" unless the
// environment variable NRV_SECURITY_EVENT_QUEUE names another one (tests
// give each process its own queue so that they can run side by side and
// never post into the machine's own).
class SecurityEventQueue {
public:
    static const char* const DEFAULT_NAME;
    static const char* const NAME_VARIABLE;
    static const long MAX_MESSAGES = 10;
    static const long MESSAGE_SIZE = sizeof(SecurityEvent);
    // Owner and group (the alert daemon's) may read and write; nobody else
    // may forge or drain audit records.
    static const unsigned MODE = 0660;

    static std::string name();
    // Opens the queue with `access` (O_RDONLY or O_WRONLY, plus O_NONBLOCK
    // if wanted; close-on-exec is always added), creating it with MODE,
    // whatever the umask, and the attributes above when it does not exist.
    // An existing queue keeps its mode. Answers the descriptor or -1 (errno
    // set).
    static mqd_t open(int access);
};

}  // namespace NRV
