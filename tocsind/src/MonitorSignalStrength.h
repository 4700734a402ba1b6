#pragma once
// The cellular signal: down while its level is at or below the configured
// threshold (dBm).
#include <json/json.h>

#include "MonitorStatusAlarm.h"

class MonitorSignalStrength : public MonitorStatusAlarm {
public:
    static const char* const STATE_FILE;
    // The level when the radio gives no usable reading.
    static constexpr int32_t NO_SIGNAL_DBM = -200;

    explicit MonitorSignalStrength(AlertServer& server);

    bool isDown() override;
    bool sendNotify() override;

    // The level in dBm of the API's "rssi" answer: an indication 0 to 31 (as
    // a JSON integer or a decimal text) maps to -113 + 2 * v; anything else
    // is no signal.
    static int32_t levelDbm(const Json::Value& rssi);

private:
    const int32_t threshold_;
};
