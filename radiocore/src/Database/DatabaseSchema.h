#pragma once
// The layout of the network-server database: the script that creates the
// base layout and the migration steps that bring it to the latest version.
// The layout is a file format: every backup carries it, so a database written
// by one build is opened by the next.
#include <cstdint>
#include <string>

namespace DatabaseSchema {

// A database without a readable version of at least this is created afresh.
const uint16_t MINIMUM_VERSION = 17;
const uint16_t LATEST_VERSION = 23;
extern const char* const LATEST_VERSION_TEXT;  // "23"

// The schema table stamped with the latest version.
extern const char* const CREATE_SCHEMA_TABLE;
// The base layout (version 17); drops the tables it creates first.
extern const char* const CREATE_BASE_LAYOUT;

// One migration step: its script, and what to run after the script failed
// and its transaction was rolled back.
struct MigrationStep {
    uint16_t version;
    const char* script;
    const char* afterFailure;  // may be null
};
// The steps from MINIMUM_VERSION + 1 to LATEST_VERSION, in order.
extern const MigrationStep MIGRATION_STEPS[];
extern const std::size_t MIGRATION_STEP_COUNT;

// The DevNonces of accepted joins by DevEUI. Kept out of the versioned
// layout: made when missing, at open and whenever a database loaded since
// lacks it.
extern const char* const CREATE_USED_DEV_NONCES;

// Removes devices that were stored with the invalid address 0xFFFFFFFF.
extern const char* const DELETE_BAD_DEVICES;

// Devices of the older node-table layout, read once by the import.
extern const char* const SELECT_LEGACY_NODES;
extern const char* const DROP_LEGACY_TABLES;

}  // namespace DatabaseSchema
