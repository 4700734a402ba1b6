#pragma once
// Reading the configuration and handling the document file for the
// global_conf.json writers.
#include <json/json.h>

#include <cstdint>
#include <string>

namespace GlobalConf {

// Members of the server configuration; null when missing.
const Json::Value& loraKey(const char* key);
const Json::Value& configKey(const char* section, const char* key);
// The `lora` section, made an object first, for the keys the writers store.
Json::Value& loraSection();

// Conversions of configuration values that never throw: numbers (and
// booleans) convert, anything else reads as 0 / false.
int64_t integerOf(const Json::Value& value);
uint32_t unsignedOf(const Json::Value& value);
double realOf(const Json::Value& value);
bool truthOf(const Json::Value& value);
// A non-negative integer that fits 32 bits (the JSON library's test).
bool isUnsigned(const Json::Value& value);
bool isInteger(const Json::Value& value);
bool isTrue(const Json::Value& value);  // a boolean true

// A member the writers fill, made an object first so that a starting
// document with something else there cannot stop them.
Json::Value& objectMember(Json::Value& parent, const std::string& key);

inline bool within(uint32_t value, int64_t low, int64_t high) { return value >= low && value <= high; }
// A frequency moved by a signed offset (Hz).
inline uint32_t shifted(int64_t frequency, int64_t offset) { return static_cast<uint32_t>(frequency + offset); }
inline std::string multiSfName(unsigned index) { return "chan_multiSF_" + std::to_string(index); }
const unsigned MULTI_SF_CHANNELS = 8;

// `network`.`public` is true or the number 1.
bool isPublicNetwork();

// The EUI text read into 8 bytes (separators allowed, short text
// right-aligned) and written back as 16 lower-case hex digits.
std::string normalisedGatewayId(const std::string& euiText);

// Loads the starting document: the board's own copy, else the shipped one.
// `missingFirstIsWarning` chooses the level of the line for a missing copy.
void loadStartingDocument(Json::Value& document, bool missingFirstIsWarning);

// Writes the document to <loraPath>/<card>/global_conf.json through a
// temporary file; false, logged, when it could not be written (the card's
// folder missing among other reasons).
bool writeCardFile(const std::string& loraPath, int card, const Json::Value& document);

// Server keys of `gateway_conf`: CRC forwarding, timers, address and ports.
void setServerKeys(Json::Value& gatewayConf, unsigned autoquitDefault);

// Beacon datarate of the current plan as {spreading factor, bandwidth Hz}.
void beaconModulation(unsigned& spreadingFactor, unsigned& bandwidthHz);

}  // namespace GlobalConf
