#pragma once
// The device list loader's reading of stored devices: a page of rows at a
// time, each a device with its whole session, so that loading makes one
// statement per page rather than several per device.
#include <cstdint>

#include "Database/LoraDatabase.h"

struct DeviceLoadRow {
    SessionRow device;
    // The session's own row, as getSessionByAddress reads it, but for the
    // columns that `device` holds: EUIs, DevAddr, NetID, the two session
    // keys and the two counters are left empty here.
    SessionDetailRow session;
    uint32_t sessionId = 0;
    // No other session has the DevAddr: getSessionByAddress would find
    // this row (with several it finds none).
    bool soleSession = false;
};

class DeviceLoadClient : public LoraDatabase::Client {
public:
    // Reads at once the sessions after `afterSessionId`, at most `rows` of
    // them, in session id order.
    DeviceLoadClient(SqlDb::Connection* connection, uint32_t afterSessionId, uint32_t rows);

    // Moves to the next row; false when none is left. A row whose SessionRow
    // does not read throws as DeviceSessionClient::readRow does, with
    // `sessionId` already set.
    bool readRow(DeviceLoadRow& row);
};
