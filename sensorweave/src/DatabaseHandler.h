#pragma once
// Writes the decoded sensor record: one hash "lora@<id>" per sensor with the
// radio figures of its last uplink, the decoded members and the outcome of
// the last downlink request. Refreshes the key's expiry on every uplink.
#include <string>

#include "IBus.h"

class DatabaseHandler : public IBusConsumer {
public:
    // Type 1: the decoded uplink; types 5 and 6: the downlink status.
    void consume(BusMessage& message) override;

    static std::string recordKey(const std::string& id);

private:
    static void storeRecord(const BusMessage& message);
    static void storeStatus(const BusMessage& message);
};
