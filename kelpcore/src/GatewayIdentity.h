#pragma once
// The gateway identity text: the secret that every cloud request token is
// made from. It is built at start from the gateway key (or the device's
// uuid) and the device id, lives only in memory and is never logged or
// sent; only digests of it leave the device.
#include <json/json.h>

#include <string>

// An id shorter than this cannot be written in the 8-4-4-4-rest groups.
constexpr std::size_t GATEWAY_ID_MINIMUM_LENGTH = 20;

// From `network`.`gatewayKey` (16 bytes in hex, "-" or ":" allowed between
// digit pairs, any case; a short key is right-aligned) when it is set, else
// the device information's "uuid" lower-cased; written in groups
// 8-4-4-4-rest, followed by the device information's "deviceId" trimmed.
// False when there is no usable id: a key that is not hex, or neither key
// nor uuid of at least 20 characters.
bool buildGatewayIdentity(const Json::Value& deviceInfo, const Json::Value& network, std::string& identity);
