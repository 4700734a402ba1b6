#pragma once
// Keeps the network statistics across restarts in the one row of the
// network_statistics table.
#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"

class LoraDatabase::StatsClient : public LoraDatabase::Client {
public:
    // Reads the stored row and loads it into the running counters.
    explicit StatsClient(SqlDb::Connection* connection);

    // Reads the next row into the running counters and copies them into the
    // reported baseline; without a row the counters stay as they are.
    void loadStatistics();
    // Writes the running counters into the table.
    void saveStatistics();
    // The UPDATE statement that saveStatistics runs.
    static std::string saveStatement(const NetworkStatistics& record);
};
