#pragma once
// Client of the board's key-value server (Redis over its unix socket).
//
// DatabaseBase owns one hiredis connection and keeps it usable: a command
// that gets no reply marks the connection failed, the next use reconnects
// and selects the logical database again, and the command is sent once more.
// Database offers the hash and list commands with the small result codes
// below; DatabaseSubscriber hands keyspace notifications of its database to a
// callback until it is told to stop.
//
// An object is used by one thread at a time (the connection is not locked);
// only DatabaseSubscriber::stop may come from another thread. Nothing here
// throws on a database failure.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct redisContext;
struct redisReply;

namespace NRV {
namespace SCADA {

class DatabaseBase {
public:
    // Result codes of the Database and DatabaseSubscriber operations.
    enum Result {
        DB_OK = 0,             // the reply had the expected kind
        DB_NIL = 1,            // HGET: key or field missing
        DB_WRONG_TYPE = 2,     // HGET: reply of another kind; typed HGET: no conversion
        DB_NO_CONNECTION = 3,  // no connection, or no reply even after one reconnect
        DB_TIMEOUT = 4,        // BRPOP: nothing popped before the time-out
        DB_ERROR = 255,        // any other reply
    };

    // Not connected yet; socket, number and time-to-live from the Conf
    // constants.
    DatabaseBase();
    virtual ~DatabaseBase();
    DatabaseBase(const DatabaseBase&) = delete;
    DatabaseBase& operator=(const DatabaseBase&) = delete;

    // The socket path is used by the next connection (a reconnection keeps
    // the path of its connection), the number by every SELECT after a
    // (re)connection, the time-to-live by every later expire(key). An open
    // connection is closed: the next use connects with these settings.
    void setup(const std::string& socketPath, uint8_t number, uint32_t keyTtl);
    void setup(const std::string& socketPath, uint8_t number);

    // DB_OK when the connection is usable, else DB_NO_CONNECTION.
    int ensureConnected();
    // hiredis formatting: each "%s" is one whole argument. The reply belongs
    // to the caller (freeReplyObject); null when none came.
    redisReply* executeCommand(const char* format, ...);
    // `lengths` may be null: the lengths are then the string lengths.
    redisReply* executeCommandArgv(int count, const char** arguments, const size_t* lengths);

protected:
    // Closes the connection; the next use connects afresh.
    void disconnect();

    std::string m_socketPath;
    uint8_t m_number;
    uint32_t m_keyTtl;
    redisContext* m_context;
    // Set when a command got no reply or the selection failed: the next use
    // reconnects first.
    bool m_failed;
    // Raw value of the typed HGET variants.
    std::string m_scratch;

private:
    int selectDatabase();
    // Sends a command in the wire format; sends it once more after a
    // reconnect when no reply came.
    redisReply* sendFormatted(const char* command, std::size_t length);
    redisReply* sendOnce(const char* command, std::size_t length);
};

class Database : public DatabaseBase {
public:
    typedef std::vector<std::pair<std::string, std::string>> FieldValues;

    // Output pointers may be null: the value is then not stored. An output
    // is left untouched unless the result is DB_OK.
    int hget(const std::string& key, const std::string& field, std::string* value);
    int hgetFloat(const std::string& key, const std::string& field, float* value);
    // Stored as true for every integer other than 0.
    int hgetBool(const std::string& key, const std::string& field, bool* value);
    int hgetUint32(const std::string& key, const std::string& field, uint32_t* value);
    int hgetInt32(const std::string& key, const std::string& field, int32_t* value);
    int hset(const std::string& key, const std::string& field, const std::string& value);
    // DB_OK also when the key does not exist.
    int expire(const std::string& key, uint32_t seconds);
    int expire(const std::string& key);  // with the configured time-to-live
    int lpush(const std::string& key, const std::string& value);
    // Waits up to `timeoutSeconds` for a value at the tail: DB_TIMEOUT when
    // none came.
    int brpop(const std::string& key, uint32_t timeoutSeconds, std::string* value);
    int hmset(const std::string& key, const FieldValues& fields);
    int hdel(const std::string& key, const std::vector<std::string>& fields);
};

class DatabaseSubscriber : public DatabaseBase {
public:
    // Called for every message; the reply is freed after the call returns.
    typedef void (*Callback)(redisReply* reply, void* context);

    DatabaseSubscriber();

    // Turns keyspace notifications on and subscribes to those of the
    // selected database: DB_OK, DB_NO_CONNECTION or DB_ERROR.
    int subscribe();
    // Subscribes (retrying every 200 ms) and delivers messages until stop();
    // ends within about a second of it with DB_OK.
    int loop(Callback callback, void* context);
    void stop();

private:
    std::atomic<bool> m_stop;
};

}  // namespace SCADA
}  // namespace NRV
