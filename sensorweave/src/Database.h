#pragma once
// The service's connection to the key-value server for the decoded sensor
// records: one per process, set up by option parsing before first use, used
// only by the main thread.
#include "plantlink/Database.h"

class Database : public NRV::SCADA::Database {
public:
    static Database& instance();

private:
    Database() = default;
};
