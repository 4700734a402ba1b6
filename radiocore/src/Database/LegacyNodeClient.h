#pragma once
// Devices of the older node-table layout, read once when a database is
// created so that they survive the conversion.
#include <cstdint>
#include <string>

#include "Database/LoraDatabase.h"

struct NodeRow {
    static constexpr uint32_t NO_ROW = 0xFFFFFFFFu;

    uint32_t address = NO_ROW;
    Lora::EUI app_eui;
    Lora::EUI device_eui;
    Lora::CypherKey network_session_key;      // authenticationkey
    Lora::CypherKey application_session_key;  // encryptionkey
    uint32_t last_down_counter = 0;
    uint32_t last_message_time = 0;
    uint32_t last_up_counter = 0;
    TimeRecord join_time;
    std::string node_class;
    Lora::CypherKey app_key;   // zero when the node has none
    std::string app_key_text;  // as stored ("" when the node has none)
};

class LoraDatabase::NodeClient : public LoraDatabase::Client {
public:
    using Client::Client;
    // The next node, or a row with the address NO_ROW when none is left.
    // Throws Exception when the address or one of the two leading counters
    // does not read.
    NodeRow readRow();
};
