#pragma once
// The join-request filter policy ("trafficManager": "enabled",
// "join_eui_filters", "dev_eui_filters", "updated_at"). Packet threads read
// it while the cloud service may replace it, so readers take a snapshot
// that stays whole for as long as they hold it.
#include <json/json.h>

#include <memory>

// The policy set last; before any is set, the configuration's
// "trafficManager" (null when it has none).
std::shared_ptr<const Json::Value> joinRequestFilterPolicy();
void setJoinRequestFilterPolicy(const Json::Value& policy);
// Back to reading the configuration (tests).
void resetJoinRequestFilterPolicy();
