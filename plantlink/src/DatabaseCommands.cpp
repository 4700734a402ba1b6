// Hash and list commands of the key-value client with their result codes.
#include "plantlink/Database.h"

#include <hiredis/hiredis.h>
#include <nrv/Text.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace NRV {
namespace SCADA {

namespace {

// Deleter for Reply, so a hiredis reply is freed once on every return path of the commands below.
struct ReplyFree {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
typedef std::unique_ptr<redisReply, ReplyFree> Reply;

// DB_OK when the reply is of `expectedType`, DB_NO_CONNECTION without one,
// DB_ERROR for any other reply.
int resultOf(const Reply& reply, int expectedType) {
    if (!reply) return DatabaseBase::DB_NO_CONNECTION;
    return reply->type == expectedType ? DatabaseBase::DB_OK : DatabaseBase::DB_ERROR;
}

// Uses the reply's length rather than a terminator, so a value holding zero bytes comes through
// whole; it is called only after the reply was checked to be a string.
std::string text(const redisReply* reply) { return std::string(reply->str, reply->len); }

// Each word goes as its own argument with its own length, so keys, fields and values may hold
// spaces or zero bytes. The pointers refer into `words`, which outlives the call. Only a missing
// reply is judged here; the caller checks the reply type.
int runArgv(DatabaseBase& database, const std::vector<std::string>& words, Reply& reply) {
    std::vector<const char*> arguments;
    std::vector<size_t> lengths;
    for (const std::string& word : words) {
        arguments.push_back(word.c_str());
        lengths.push_back(word.size());
    }
    reply.reset(database.executeCommandArgv(static_cast<int>(words.size()), arguments.data(), lengths.data()));
    return reply ? DatabaseBase::DB_OK : DatabaseBase::DB_NO_CONNECTION;
}

}  // namespace

// A missing key or field gives DB_NIL and a non-string reply gives DB_WRONG_TYPE. `value` is
// written only on DB_OK and may be null to test whether the field exists.
int Database::hget(const std::string& key, const std::string& field, std::string* value) {
    Reply reply(executeCommand("HGET %s %s", key.c_str(), field.c_str()));
    if (!reply) return DB_NO_CONNECTION;
    if (reply->type == REDIS_REPLY_NIL) return DB_NIL;
    if (reply->type != REDIS_REPLY_STRING) return DB_WRONG_TYPE;
    if (value != nullptr) *value = text(reply.get());
    return DB_OK;
}

int Database::hgetFloat(const std::string& key, const std::string& field, float* value) {
    // Fetches into the member m_scratch, which every typed getter overwrites; with a null `value`
    // only the lookup result is returned.
    const int result = hget(key, field, &m_scratch);
    if (result != DB_OK || value == nullptr) return result;
    const char* start = m_scratch.c_str();
    char* end = nullptr;
    errno = 0;
    const float converted = std::strtof(start, &end);
    // Only a leading number must parse: "2.5" and "2.5x" both give 2.5, while "abc" or a value
    // outside float range gives DB_WRONG_TYPE and leaves *value unchanged.
    if (end == start || errno == ERANGE) return DB_WRONG_TYPE;
    *value = converted;
    return DB_OK;
}

int Database::hgetBool(const std::string& key, const std::string& field, bool* value) {
    const int result = hget(key, field, &m_scratch);
    if (result != DB_OK || value == nullptr) return result;
    const char* start = m_scratch.c_str();
    char* end = nullptr;
    errno = 0;
    // Base-10 whole number with nonzero meaning true: "0" gives false, "1" and "-3" give true,
    // "true" or "" give DB_WRONG_TYPE.
    const long converted = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE) return DB_WRONG_TYPE;
    *value = converted != 0;
    return DB_OK;
}

int Database::hgetUint32(const std::string& key, const std::string& field, uint32_t* value) {
    const int result = hget(key, field, &m_scratch);
    if (result != DB_OK || value == nullptr) return result;
    uint32_t converted = 0;
    if (!Text::parse(converted, m_scratch)) return DB_WRONG_TYPE;
    *value = converted;
    return DB_OK;
}

int Database::hgetInt32(const std::string& key, const std::string& field, int32_t* value) {
    const int result = hget(key, field, &m_scratch);
    if (result != DB_OK || value == nullptr) return result;
    int32_t converted = 0;
    if (!Text::parse(converted, m_scratch)) return DB_WRONG_TYPE;
    *value = converted;
    return DB_OK;
}

int Database::hset(const std::string& key, const std::string& field, const std::string& value) {
    Reply reply(executeCommand("HSET %s %s %s", key.c_str(), field.c_str(), value.c_str()));
    // HSET answers with the count of newly added fields, so overwriting an existing field (answer
    // 0) is still DB_OK.
    return resultOf(reply, REDIS_REPLY_INTEGER);
}

int Database::expire(const std::string& key, uint32_t seconds) {
    const std::string secondsText = Text::format(seconds);
    Reply reply(executeCommand("EXPIRE %s %s", key.c_str(), secondsText.c_str()));
    return resultOf(reply, REDIS_REPLY_INTEGER);
}

// Uses the member m_keyTtl as the time to live.
int Database::expire(const std::string& key) { return expire(key, m_keyTtl); }

int Database::lpush(const std::string& key, const std::string& value) {
    Reply reply(executeCommand("LPUSH %s %s", key.c_str(), value.c_str()));
    return resultOf(reply, REDIS_REPLY_INTEGER);
}

int Database::brpop(const std::string& key, uint32_t timeoutSeconds, std::string* value) {
    const std::string timeoutText = Text::format(timeoutSeconds);
    // Paired with lpush, which adds at the head, BRPOP takes from the tail, so values come out in
    // the order they were pushed.
    Reply reply(executeCommand("BRPOP %s %s", key.c_str(), timeoutText.c_str()));
    if (!reply) return DB_NO_CONNECTION;
    if (reply->type == REDIS_REPLY_NIL) return DB_TIMEOUT;
    // A successful reply is a two-element array of the key and the popped value; only element 1,
    // the value, is handed back.
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2 ||
        reply->element[1]->type != REDIS_REPLY_STRING)
        return DB_ERROR;
    if (value != nullptr) *value = text(reply->element[1]);
    return DB_OK;
}

int Database::hmset(const std::string& key, const FieldValues& fields) {
    std::vector<std::string> words{"HMSET", key};
    for (const auto& field : fields) {
        words.push_back(field.first);
        words.push_back(field.second);
    }
    Reply reply;
    // With fields {a:1, b:2} the command is HMSET key a 1 b 2. The OK status is compared without
    // regard to case.
    if (runArgv(*this, words, reply) != DB_OK) return DB_NO_CONNECTION;
    const bool ok = reply->type == REDIS_REPLY_STATUS && reply->str != nullptr && ::strcasecmp(reply->str, "ok") == 0;
    return ok ? DB_OK : DB_ERROR;
}

int Database::hdel(const std::string& key, const std::vector<std::string>& fields) {
    std::vector<std::string> words{"HDEL", key};
    // HDEL answers how many fields it removed, and any integer counts as DB_OK, so naming fields
    // that do not exist is not an error.
    words.insert(words.end(), fields.begin(), fields.end());
    Reply reply;
    if (runArgv(*this, words, reply) != DB_OK) return DB_NO_CONNECTION;
    return resultOf(reply, REDIS_REPLY_INTEGER);
}

}  // namespace SCADA
}  // namespace NRV
