#pragma once
// The settings of a redundant pair, from the "redundancy" section of the
// configuration (and the packet-forwarder ports of the "udp" section).
#include <netinet/in.h>

#include <cstdint>

#include <json/json.h>

struct RedundancySettings {
    // IPv4 addresses in network order; unset when the text did not parse.
    in_addr_t primaryAddress = 0;
    bool primaryAddressSet = false;
    in_addr_t secondaryAddress = 0;
    bool secondaryAddressSet = false;
    uint16_t port = 1792;
    // Between the secondary's cycles while it stands by, and while starting
    // or in failover.
    uint64_t defaultIntervalMs = 80000;
    uint64_t failoverIntervalMs = 15000;
    // How long one exchange waits for the peer's answer; a database transfer
    // waits for each frame five times as long.
    uint64_t answerTimeoutMs = 2000;

    // Reads the section; an address that does not parse is logged and left
    // unset, every other bad value falls back to its default.
    static RedundancySettings fromConfig(const Json::Value& redundancy);
};
