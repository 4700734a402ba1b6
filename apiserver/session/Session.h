#pragma once
// The record of one API caller: a JSON object with a small fixed vocabulary
// ("user", "token", "address", "port", "permission", the login flags,
// "timestamp", "attempts") plus a hidden update time in milliseconds.
//
// Being a JSON value, a session is handed to controllers, stored in the
// authorizer's map and returned to clients without conversion. A session
// built from a value that is not an object reads as empty; writers turn it
// into an object first. The brute-force prevention keeps one session per
// user name and counts failed logins in it.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "session/UserRole.h"

namespace NRV {
namespace API {

class Session : public Json::Value {
public:
    static constexpr const char* KEY_USER = "user";
    static constexpr const char* KEY_TOKEN = "token";
    static constexpr const char* KEY_ADDRESS = "address";
    static constexpr const char* KEY_PORT = "port";
    static constexpr const char* KEY_PERMISSION = "permission";
    static constexpr const char* KEY_ISREMOTEUSER = "isremoteuser";
    static constexpr const char* KEY_ISIPCUSER = "isipcuser";
    static constexpr const char* KEY_ISPASSWORDEXPIRED = "ispasswordexpired";
    static constexpr const char* KEY_TIMESTAMP = "timestamp";
    static constexpr const char* KEY_ATTEMPTS = "attempts";

    class Builder {
    public:
        explicit Builder(const std::string& user);
        Builder& setToken(const std::string& token);
        Builder& setAddress(const std::string& address);
        Builder& setPort(const std::string& port);
        Builder& setRole(const std::string& roleName);
        Builder& setRemoteUser(bool isRemoteUser);
        Builder& setIpcUser(bool isIpcUser);
        // The object the session starts from before the fields are set.
        Builder& setValue(const Json::Value& value);

    private:
        friend class Session;
        std::string m_user;
        std::string m_token;
        std::string m_address;
        std::string m_port;
        UserRole m_role;
        bool m_isRemoteUser = false;
        bool m_isIpcUser = false;
        Json::Value m_value;
    };

    Session();
    Session(const Session& other) = default;
    Session(const Json::Value& value);  // NOLINT: controllers convert request members
    // Sets all seven builder fields, so an unset token or role is stored empty.
    explicit Session(const Builder& builder);
    virtual ~Session();

    Session& operator=(const Session& other) = default;
    // Replaces the object and forgets the update time.
    Session& operator=(const Json::Value& value);

    std::string getUser() const;
    std::string getToken() const;
    std::string getTimestamp() const;
    std::string getAddress() const;
    std::string getPort() const;
    bool isRemoteUser() const;
    bool isIpcUser() const;
    UserRole getRole() const;
    std::string getRoleName() const;
    int64_t getAttempts() const;

    void setToken(const std::string& token);
    void setRole(const UserRole& role);
    void setRemoteUser(bool isRemoteUser);
    void setIpcUser(bool isIpcUser);
    void setPasswordExpired(bool isPasswordExpired);

    // Stamps the session with the wall clock ("timestamp" and update time).
    void updateTimestamp();
    // Counts one failed login; the count saturates at the maximum attempts.
    void addAttempt();
    void clearAttempts();
    int64_t getAttemptsLeft() const;
    bool isLockedOut() const;
    // Milliseconds left of the lock period since the update time; 0 when it
    // is over or the update time lies in the future.
    uint64_t getLockTimeLeft() const;

    // Process-wide brute-force settings; a maximum of 0 is stored as 1.
    static void setMaxAttempts(uint32_t maxAttempts);
    static uint32_t getMaxAttempts();
    static void setLockTime(uint64_t milliseconds);
    static uint64_t getLockTime();

    // "[user] Role [role] IP [address] Port [port] Token []" for the logs;
    // a set token reads "<redacted>", never its value.
    std::string toString() const;

private:
    // The member, or null when the session is not an object or lacks it.
    const Json::Value& member(const char* key) const;
    // Sets a member, turning a session that is not an object into one first.
    void setMember(const char* key, const Json::Value& value);

    uint64_t m_updateTime;
};

}  // namespace API
}  // namespace NRV
