#pragma once
// What the relay reads of the configuration: its port and the breaker's
// settings, read once when the relay starts.
#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

struct RelaySettings {
    static const uint16_t DEFAULT_PORT = 1790;

    uint16_t port = DEFAULT_PORT;
    int breakerThreshold = 10;
    uint64_t breakerTimeMs = 5000;
    uint64_t breakerTimeMaxMs = 320000;
};

// `udp`.`kelpPort` and `kelp`.`breakerThreshold`, `breakerTime`,
// `breakerTimeMax`. A key that is missing, or does not hold a whole number
// in range (a port 1 to 65535, the others from 0), keeps its default; each
// such value present gives a line in `warnings`.
RelaySettings readRelaySettings(const Json::Value& config, std::vector<std::string>& warnings);
