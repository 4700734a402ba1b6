#pragma once
// Stand-ins for services of the network server that other parts of the code
// will provide: the packet-forwarder configuration writers.
//
// Each stand-in does the least that keeps the process coherent and says so
// in the log where an operator would otherwise wonder. Replace each one by
// the real service when it lands, and delete it here.
#include <string>

// ---- Packet-forwarder configuration writers ---------------------------------
enum class ForwarderCard { FIRST_GENERATION, SX1303, SECOND_GENERATION, ISM2400 };
// Writes global_conf.json for the card; false when it was not written.
bool writeForwarderConfiguration(ForwarderCard card, const std::string& loraPath, const std::string& card1Eui,
                                 const std::string& card2Eui, const std::string& planName);
