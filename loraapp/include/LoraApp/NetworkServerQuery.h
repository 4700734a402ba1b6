#pragma once
// The application-layer tools' road into the network server's state: each
// operation runs `radioctl -x <console command>` (an argument vector, no
// shell; a JSON body is one argument), parses its answer and reads the few
// members it relies on. Blocking; called from one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "LoraApp/AesKey.h"
#include "LoraApp/Eui64.h"

namespace NRV {
namespace LoRa {
namespace NetworkServerQuery {

// Runs `radioctl -x` with the console command's words. True when it exited
// with status 0 and its output parsed as JSON into `document`. SIGCHLD is at
// its default disposition while the command runs.
bool run(const std::vector<std::string>& consoleCommand, Json::Value& document);

// "mqtt" of the configuration. host and port are written when both are
// there; user name and password only when both are there.
bool getMqttConfig(std::string& host, uint16_t& port, std::string& username, std::string& password);

// Fills NetworkSettings::instance() from the configuration, the RX2 plan and
// the gateway list; true when all three were read.
bool loadNetworkConfig();

// Appends the "deveui" of every session / device. The result of the run;
// an element whose "deveui" is no EUI text throws std::invalid_argument.
bool listSessionEuis(std::vector<Eui64>& euis);
bool listDeviceEuis(std::vector<Eui64>& euis);
bool sessionExists(const Eui64& eui);
bool deviceExists(const Eui64& eui);

// The address and EUI ranges of the multicast sessions that the tools
// create; a mask of 0 stands for these.
constexpr uint32_t DEFAULT_MULTICAST_ADDRESS_MASK = 0xF0DAFFFFu;
constexpr uint64_t DEFAULT_MULTICAST_EUI_MASK = 0x008000FFFFFFFFFFull;

// Appends the EUI of every multicast session whose address and EUI lie
// within the masks (and within the tools' own ranges above, always), so a
// clean-up never touches a multicast session that a user made.
bool findMulticastSessions(std::vector<Eui64>& euis, uint32_t addressMask, const Eui64& euiMask);

// A byte spec 0..255 is that byte; 256 or more takes the low byte of rand()
// (the caller seeds it). Up to 50 attempts for a value not in use, then
// std::runtime_error. Addresses in use come from the session list.
uint32_t generateUniqueDevAddr(const unsigned (&byteSpecs)[4]);
Eui64 generateUniqueDevEui(const unsigned (&byteSpecs)[8]);

bool queuedPacketExists(uint32_t packetId);

// True when the device did not exist or was deleted; its downlink queue is
// emptied afterwards.
bool deleteDevice(const Eui64& eui);
// True when the device exists already or was added.
bool addDevice(const Eui64& eui, char deviceClass);
// True when no session existed or it was deleted.
bool deleteSession(const Eui64& eui);
// Replaces any session of the device. The address, net id and keys are
// texts the caller formats. With `multicast` the body carries
// "multicast": class letter; without it the device's uplink counter is set
// to 1 afterwards.
bool addSession(const Eui64& eui, const std::string& devAddr, const std::string& netId,
                const std::string& appSessionKey, const std::string& networkSessionKey, bool multicast,
                char deviceClass);
// False when the device does not exist.
bool setDeviceClass(const Eui64& eui, char deviceClass);
bool clearPacketQueue(const Eui64& eui);

// The root key from which a device's multicast key-encryption key is
// derived: 32 hex digits in the root-only file "/var/config/lora/mckekey",
// sixteen zero bytes when the file is missing (one warning per run). A file
// that is there but unreadable or malformed answers false. Never logged.
bool getDeviceMcKEKey(const Eui64& eui, AesKey& key);

// The key file's path inside the root.
extern const char* const MC_KE_KEY_FILE;

}  // namespace NetworkServerQuery
}  // namespace LoRa
}  // namespace NRV
