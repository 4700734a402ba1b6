#pragma once
// Where the packet-forwarder ports listen. The forwarder runs on this board,
// so the ports stay on the loopback address unless the configuration allows
// public UDP (`udp`.`allowPublic`, set by the option --allow-public-udp).
#include <json/json.h>

#include <string>

struct BindAddress {
    bool anyAddress = false;
    std::string address;  // used when anyAddress is clear
};

// The bind address for the given `udp` configuration section.
BindAddress packetForwarderBindAddress(const Json::Value& udpSection);
