#pragma once
// An authentication service carries one PAM-like transaction of one user
// across several HTTP requests: each operation either ends (done) or stops at
// a question for the client, whose next request hands in the answer.
//
// Operations answer true while things go well; `done` tells whether the
// operation has ended, `message` and `messageType` ("question; input hide",
// "question", "error", "info", "warning") what to show the client.
#include <cstdint>
#include <string>

#include "session/UserRole.h"

namespace NRV {
namespace API {

class AAS {
public:
    // Source of the milliseconds that expiry is measured in; the monotonic
    // clock unless a test holds its own.
    using Clock = uint64_t (*)();

    AAS();
    virtual ~AAS();
    AAS(const AAS&) = delete;
    AAS& operator=(const AAS&) = delete;

    virtual bool authenticate(const std::string& answer, bool& done, std::string& message,
                              std::string& messageType) = 0;
    virtual bool changePassword(const std::string& answer, bool& done, std::string& message,
                                std::string& messageType) = 0;
    // The role found for the authenticated user; none until then.
    virtual UserRole getRole() const = 0;
    // The role came from a remote (RADIUS) account.
    virtual bool isRemoteUser() const = 0;
    // Opens the session of the authenticated user.
    virtual bool openSession() = 0;

    // Marks the service as used now.
    void touch();
    // Milliseconds before the service expires; 0 once it has.
    uint64_t getTimeLeft() const;
    bool isExpired() const;
    // Milliseconds since the service was created, whatever its activity.
    uint64_t getAge() const;
    uint64_t getLastActivity() const { return m_lastActivity; }

    // Idle time after which a service expires, process-wide; 60000 ms.
    static void setTimeout(uint64_t milliseconds);
    static uint64_t getTimeout();

    // Replaces the clock (null restores the monotonic clock).
    static void setClock(Clock clock);
    static uint64_t nowMillis();

private:
    uint64_t m_created;
    uint64_t m_lastActivity;
};

}  // namespace API
}  // namespace NRV
