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
// SessionDetailRow columns of the same session, then the number of sessions
// with the row's DevAddr; sessions with an id above the first parameter, in
// id order, at most the second parameter of them. Detail columns that the
// SessionRow columns hold already are NULL: identity, the two session keys,
// the two counters and last_seen (column 10).
extern const char* const SELECT_DEVICE_LOAD_PAGE;

}  // namespace DeviceStatements
