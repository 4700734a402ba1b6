/*
 * Keeps the records of join exchanges in memory as JSON text until they are collected.
 * logJoinServerExchange serializes one record and appends it. trimJoinServerExchanges drops the
 * oldest records beyond a limit. takeJoinServerExchanges hands over all records at once. One lock
 * guards the queue in all three functions.
 */
#include "Lora/JoinServerLog.h"

#include "nrv/Lock.h"

namespace Lora {
namespace {

struct ExchangeLog {
    NRV::Lock lock;
    std::deque<std::string> texts;
};

ExchangeLog& exchangeLog() {
    // The log is a function-local static, so it is created on first use.
    static ExchangeLog log;
    return log;
}

}  // namespace

void logJoinServerExchange(const Json::Value& request, const Json::Value& response, const EUI& devEui,
                           const EUI& joinEui, uint32_t nonce, uint64_t elapsedMs, const std::string& result) {
    Json::Value record(Json::objectValue);
    record["request"] = request;
    record["response"] = response;
    record["deveui"] = devEui.text();
    record["joineui"] = joinEui.text();
    record["nonce"] = Json::UInt(nonce);
    record["elapsed"] = Json::UInt64(elapsedMs);
    record["result"] = result;
    // The record is serialized before the lock is taken, which keeps the locked section to the
    // push.
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), record);

    ExchangeLog& log = exchangeLog();
    NRV::LockGuard guard(log.lock);
    log.texts.push_back(text);
}

// Records are dropped from the front, so the newest ones stay. A maximum of 0 empties the log.
void trimJoinServerExchanges(std::size_t maximum) {
    ExchangeLog& log = exchangeLog();
    NRV::LockGuard guard(log.lock);
    while (log.texts.size() > maximum) log.texts.pop_front();
}

std::deque<std::string> takeJoinServerExchanges() {
    ExchangeLog& log = exchangeLog();
    NRV::LockGuard guard(log.lock);
    std::deque<std::string> texts;
    // Swapping leaves the log empty and hands every record to the caller in one locked step.
    texts.swap(log.texts);
    return texts;
}

}  // namespace Lora
