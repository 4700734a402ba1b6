#pragma once
// Statement texts of the device and session tables that more than one
// reader runs.
namespace DeviceStatements {

// Each device with its session, profile ids, newest uplink time and gateway,
// nonces and information texts, in the column order of SessionRow. The
// device list loader appends ";", the look-ups a WHERE clause.
extern const char* const SELECT_DEVICE_SESSIONS;

// Every column of SessionDetailRow, in its order, from sessions; a WHERE
// clause follows.
extern const char* const SELECT_SESSION_DETAILS;

// The device list loader's page: the SessionRow columns, then the
// SessionDetailRow columns of the same session (its last_seen is NULL here:
// column 10 has it already), then the number of sessions with the row's
// DevAddr; sessions with an id above the first parameter, in id order, at
// most the second parameter of them.
extern const char* const SELECT_DEVICE_LOAD_PAGE;

}  // namespace DeviceStatements
