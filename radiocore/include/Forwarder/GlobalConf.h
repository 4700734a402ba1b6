#pragma once
// The packet forwarder's global_conf.json, written at start-up for the LoRa
// card the gateway carries. Each writer starts from the document shipped on
// the board (/var/config/lora/global_conf.json, else /opt/lora/), sets the
// members it owns from the server configuration, the device information and
// the current channel plan, and writes <lora path>/1/global_conf.json (and
// /2/ for a second card). Every file is written to a temporary file and
// renamed, so the packet forwarder never reads a half-written one. The
// receive channels of each written file are recorded in the configuration's
// `packetForwarders`.
//
// Each writer answers true when every file it had to write is in place; a
// file that could not be written is logged and makes it answer false.
#include <string>

enum class ForwarderCard { FIRST_GENERATION, SX1303, SECOND_GENERATION, ISM2400 };

// One SX1301 per card, one or two cards.
bool WriteGlobalConfV1(const std::string& loraPath, const std::string& card1Eui, const std::string& card2Eui,
                       const std::string& planName);
// SX1302/SX1303 cards (and the on-board concentrator of BRSAP3), one or two.
bool WriteGlobalConf(const std::string& loraPath, const std::string& card1Eui, const std::string& card2Eui,
                     const std::string& planName);
// The two-chip array card; one file whatever the second EUI.
bool WriteGlobalConfV2(const std::string& loraPath, const std::string& card1Eui, const std::string& card2Eui,
                       const std::string& planName);
// The 2.4 GHz card, one or two.
bool WriteGlobalConf2G4(const std::string& loraPath, const std::string& card1Eui, const std::string& card2Eui);

// Runs the writer of `card` (the 2.4 GHz writer takes no plan name).
bool writeForwarderConfiguration(ForwarderCard card, const std::string& loraPath, const std::string& card1Eui,
                                 const std::string& card2Eui, const std::string& planName);
