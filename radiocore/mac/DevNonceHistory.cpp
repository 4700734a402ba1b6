#include "Lora/DevNonceHistory.h"

#include <functional>

#include "Database/DatabaseSchema.h"
#include "Database/LoraDatabase.h"
#include "Database/SqlClient.h"
#include "nrv/Logger.h"

namespace Lora {
namespace {

// The table is made when the database is opened; a database loaded since
// (a backup, the redundancy peer's copy) may lack it, so a failed statement
// makes it and tries once more rather than taking the nonce for unused.
bool withHistoryTable(SqlDb::Client& client, const std::function<bool()>& statement) {
    if (statement()) return true;
    return client.query(DatabaseSchema::CREATE_USED_DEV_NONCES, false) && statement();
}

}  // namespace

bool isDevNonceUsed(const EUI& devEui, uint16_t devNonce) {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return false;
    SqlDb::Client client(&database->connection());
    const std::vector<SqlDb::Value> key{devEui.plainText(), static_cast<uint32_t>(devNonce)};
    return withHistoryTable(client,
                            [&] {
                                return client.query("SELECT 1 FROM used_dev_nonces WHERE device_eui = ? AND nonce = ?;",
                                                    key, true);
                            }) &&
           client.rowCount() > 0;
}

bool recordDevNonce(const EUI& devEui, uint16_t devNonce) {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return false;
    SqlDb::Client client(&database->connection());
    const std::vector<SqlDb::Value> key{devEui.plainText(), static_cast<uint32_t>(devNonce)};
    const bool ok = withHistoryTable(client, [&] {
        return client.query("INSERT OR IGNORE INTO used_dev_nonces (device_eui, nonce) VALUES (?, ?);", key, false);
    });
    if (!ok) NRV_LOG_ERROR("SQL Query failed to add used nonce for %s", devEui.text().c_str());
    return ok;
}

}  // namespace Lora
