#pragma once
// The JSON form of a downlink-queue row, as the console and the downlink
// events show it.
#include <json/json.h>

#include "Database/DatabaseRows.h"

// {"id", "deveui" (EUI text), "data_size", "port", "data", "priority",
//  "ack", "rx_window", "retry_max", "retry_count", "created_at"}
Json::Value downlinkQueueEntryJson(const DownlinkQueueEntry& entry);
