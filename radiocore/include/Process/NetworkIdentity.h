#pragma once
// The LoRaWAN network identity of this server (network EUI and key) and the
// gateway identity text.
#include <json/json.h>

#include <string>

// The default pass phrase is this prefix followed by the gateway serial,
// unless the setting `network`.`defaultPassphrasePrefix` gives another.
extern const char* const DEFAULT_PASSPHRASE_PREFIX;

// Settles `eui` (16 hex digits, or generated from `name`) and `key` (32 hex
// digits, or derived from `passphrase`) of the `network` section, in their
// stored form: lower case without separators. False, with the reason logged,
// when either cannot be established.
bool establishNetworkIdentity(Json::Value& network, const std::string& gatewaySerial);

// The gateway UUID (the device information's `uuid`, or `network`.
// `gatewayKey` when that is 32 or 36 characters long), written with dashes
// when it has none, followed by the gateway serial.
std::string gatewayIdentityText(const Json::Value& deviceInfo, const Json::Value& network,
                                const std::string& gatewaySerial);
