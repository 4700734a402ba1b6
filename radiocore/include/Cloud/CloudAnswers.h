#pragma once
// What the network server does with the cloud relay's replies on
// "lora/kelp": each reply carries the "path" of its request and the
// service's "result". Fields of the wrong type are skipped one by one; a
// reply that is no JSON object, or lacks "path" or "result", is logged and
// ignored.
#include <json/json.h>

#include <string>

#include "Util/TimeRecord.h"

void handleKelpMessage(const std::string& topic, const std::string& payload);

// The answers a reply is routed to by its path; each takes the "result"
// (or one element of a check-in's lists).
void handleCheckInAnswer(const Json::Value& result);
void handleDeviceProfileAnswer(const Json::Value& answer);
void handleNetworkProfileAnswer(const Json::Value& answer);
void handleApplicationNetworkAnswer(const Json::Value& answer);

// When the spectral scan settings last came from the service (not valid
// before that).
TimeRecord spectralScanUpdatedAt();
