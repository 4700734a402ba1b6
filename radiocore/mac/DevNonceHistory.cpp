#include "Lora/DevNonceHistory.h"

#include "Database/LoraDatabase.h"
#include "Database/SqlClient.h"
#include "nrv/Logger.h"

namespace Lora {
namespace {

// The history has a table of its own: the nonces table keeps one row, the
// last join, per device.
const char* const CREATE_TABLE =
    "CREATE TABLE IF NOT EXISTS used_dev_nonces (device_eui TEXT NOT NULL, nonce INTEGER NOT NULL,"
    " PRIMARY KEY (device_eui, nonce));";

}  // namespace

bool isDevNonceUsed(const EUI& devEui, uint16_t devNonce) {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return false;
    SqlDb::Client client(&database->connection());
    if (!client.query(CREATE_TABLE, false)) return false;
    return client.query("SELECT 1 FROM used_dev_nonces WHERE device_eui = ? AND nonce = ?;",
                        {devEui.plainText(), static_cast<uint32_t>(devNonce)}, true) &&
           client.rowCount() > 0;
}

bool recordDevNonce(const EUI& devEui, uint16_t devNonce) {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return false;
    SqlDb::Client client(&database->connection());
    const bool ok = client.query(CREATE_TABLE, false) &&
                    client.query("INSERT OR IGNORE INTO used_dev_nonces (device_eui, nonce) VALUES (?, ?);",
                                 {devEui.plainText(), static_cast<uint32_t>(devNonce)}, false);
    if (!ok) NRV_LOG_ERROR("SQL Query failed to add used nonce for %s", devEui.text().c_str());
    return ok;
}

}  // namespace Lora
