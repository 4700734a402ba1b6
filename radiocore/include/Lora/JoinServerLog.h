#pragma once
// The join-server exchange log: one indented JSON text per join decision or
// exchange with a join server, newest at the back. The time thread keeps the
// newest texts only; the console reads and empties it.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "Lora/EUI.h"

namespace Lora {

// Appends {"request", "response", "deveui", "joineui", "nonce", "elapsed",
// "result"}.
void logJoinServerExchange(const Json::Value& request, const Json::Value& response, const EUI& devEui,
                           const EUI& joinEui, uint32_t nonce, uint64_t elapsedMs, const std::string& result);

// Drops the oldest texts while more than `maximum` are kept.
void trimJoinServerExchanges(std::size_t maximum);
// Every text, oldest first; the log is empty afterwards.
std::deque<std::string> takeJoinServerExchanges();

}  // namespace Lora
