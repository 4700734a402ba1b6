#pragma once
// Constants shared by the whole network server, and the few process-wide
// values that start-up sets once and the MAC layer reads.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Lora/CypherKey.h"
#include "Lora/EUI.h"

// Members a packet forwarder's "stat" report must carry, in checking order.
inline const std::vector<std::string> StatFields = {"time", "rxnb", "rxok", "rxfw", "ackr", "dwnb", "txnb"};
// The longer list, required when "hal" is ExtendedStatHalVersion.
inline const std::vector<std::string> ExtendedStatFields = {
    "time", "boot", "rxnb", "rxok", "rxfw", "ackr", "dwnb", "txnb",
    "lmok", "lmst", "lmnw", "temp", "fpga", "dsp",  "hal"};
inline const std::string ExtendedStatHalVersion = "5.1.0";

// The member list a stat report must carry: the extended one when its "hal"
// text is ExtendedStatHalVersion.
const std::vector<std::string>& requiredStatFields(const std::string& halText);
// The first required member, in list order, for which `hasMember` is false;
// "" when none is missing.
std::string firstMissingStatField(const std::string& halText,
                                  const std::function<bool(const std::string&)>& hasMember);

namespace Lora {

namespace KeyBytes {
inline constexpr uint8_t ZERO[16] = {};
inline constexpr uint8_t UNSET[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// The placeholder session key of a device record created during a join,
// replaced by the session set-up before any frame is protected with it.
inline constexpr uint8_t EXAMPLE[16] = {0x4e, 0x52, 0x56, 0x2d, 0x70, 0x6c, 0x61, 0x63,
                                        0x65, 0x68, 0x6f, 0x6c, 0x64, 0x65, 0x72, 0x21};
}  // namespace KeyBytes

// The EUI that stands for "no EUI" (ff-ff-ff-ff-ff-ff-ff-ff).
inline const EUI UnsetEui;
inline const CypherKey ZeroKey(KeyBytes::ZERO);
// The marker of a key that is not set (CypherKey::isNotSet).
inline const CypherKey UnsetKey(KeyBytes::UNSET);
inline const CypherKey ExampleKey(KeyBytes::EXAMPLE);
inline const CypherKey DefaultKey(KeyBytes::EXAMPLE);

}  // namespace Lora

// Receive delays of the whole process. The microsecond values follow the
// millisecond ones; start-up replaces both from "joinDelay" and "rx1Delay".
struct ReceiveDelays {
    uint64_t joinAcceptDelayMs = 5000;
    uint64_t joinAcceptDelayMicros = 5000 * 1000;
    uint64_t rx1DelayMs = 1000;
    uint64_t rx1DelayMicros = 1000 * 1000;

    // Takes "joinDelay" and "rx1Delay" (seconds) from a "lora" section when
    // they are unsigned numbers; other values keep what is there.
    void load(const Json::Value& loraSection);
};
inline ReceiveDelays receiveDelays;

