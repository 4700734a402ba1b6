#pragma once
// Who this gateway is: the texts start-up reads from the device information
// file and the command line, and the network identity numbers it derives.
// Filled on the main thread before any worker starts.
#include <json/json.h>

#include <cstdint>
#include <string>

// The program's version text.
extern const char* const RADIOCORE_VERSION;

struct ProcessIdentity {
    std::string gatewaySerial;     // deviceId of the device information
    std::string gatewayVendorId;   // vendorId
    std::string gatewayProductId;  // productId
    // The gateway UUID followed by the serial (see gatewayIdentityText).
    std::string gatewayIdentity;
    // From /etc/issue.
    std::string firmwareVersion;
    // The LoRa card in slot 1; all ones when the command line gave none.
    uint64_t cardEui = ~0ULL;
    // The NetID as a 24-bit number and as three bytes, most significant first.
    uint32_t netId = 0;
    uint8_t netIdBytes[3] = {0, 0, 0};
    // The join server is the device-management service.
    bool fleetoraJoinServer = false;

    // The device information file as parsed (empty object when missing).
    Json::Value deviceInfo{Json::objectValue};
    // productId and hwVersion of the cards in slots 1 and 2, from the options.
    Json::Value card1Info{Json::objectValue};
    Json::Value card2Info{Json::objectValue};
};

ProcessIdentity& processIdentity();
