#pragma once
// What the benchmarks on the network server's database share.
#include <iostream>
#include <string>

#include "Database/LoraDatabase.h"

// Runs a statement that answers no rows (BEGIN, COMMIT, a fixture's INSERT);
// a failure is told on stderr, as the figures after it mean little.
inline void runSql(LoraDatabase& database, const std::string& sql) {
    SqlDb::Client client(&database.connection());
    if (!client.query(sql, false)) std::cerr << "failed: " << sql << "\n";
}
