// Bringing a loaded database to the latest layout.
#include <cctype>
#include <json/json.h>

#include "Database/DatabaseSchema.h"
#include "Database/LegacyNodeClient.h"
#include "Database/LoraDatabase.h"
#include "Util/HexText.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

// Devices imported from the node tables that carry their own application
// key; a provisioning tool reads them back. Holds root keys: owner only.
const char* const ALLOW_LIST_PATH = "/home/root/whitelist.jsonlines";
const unsigned ALLOW_LIST_MODE = 0600;

// The leading decimal digits of a version text; 0 when there are none.
unsigned long versionNumber(const std::string& text) {
    unsigned long number = 0;
    for (char c : text) {
        // Stops at the first non-digit or once the number passes 100000, so long digit runs cannot
        // overflow: "23" gives 23, "23a" gives 23, "v23" gives 0.
        if (!std::isdigit(static_cast<unsigned char>(c)) || number > 100000) break;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return number;
}

bool hasTable(SqlDb::Client& client, const std::string& table) {
    const bool found = client.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?;", {table}, true) &&
                       client.rowCount() > 0;
    client.clearRows();
    return found;
}

std::string allowListEntry(const NodeRow& node) {
    Json::Value entry(Json::objectValue);
    entry["appeui"] = node.app_eui.plainText();
    entry["appkey"] = node.app_key.text();
    entry["class"] = node.node_class;
    entry["deveui"] = node.device_eui.plainText();
    // The entry holds both EUIs in plain form, the key's stored text and the class; entries are
    // appended to the list text as jsoncpp writes them.
    return Json::writeString(Json::StreamWriterBuilder(), entry);
}

void writeAllowList(const std::string& content) {
    const std::string path = NRV::Paths::map(ALLOW_LIST_PATH);
    NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
    // The file replaces any earlier list; a failed write is only logged and the import goes on.
    if (!NRV::System::writeFileAtomic(path, content, ALLOW_LIST_MODE)) {
        NRV_LOG_WARNING("Could not write %s", ALLOW_LIST_PATH);
    }
}

}  // namespace

void LoraDatabase::OpenDatabase() {
    SqlDb::Client client(&m_connection);
    std::string versionText = "0";
    const bool versionRead = client.query("SELECT version FROM schema LIMIT 1;", true);
    if (versionRead) {
        client.next();
        versionText = client.column(0);
        client.clearRows();
    }
    NRV_LOG_INFO("Database version: v%s", versionText.c_str());
    NRV_LOG_INFO("Latest version:   v%s", DatabaseSchema::LATEST_VERSION_TEXT);

    const unsigned long version = versionNumber(versionText);
    // With no schema table the version is 0 and createDatabase runs. It stores 23 in the schema
    // row, but the local version stays 0, so all six steps from 18 to 23 then run on the base
    // layout.
    if (!versionRead || version < DatabaseSchema::MINIMUM_VERSION) createDatabase(client);
    // Made here once rather than by every join that looks a DevNonce up.
    if (!client.query(DatabaseSchema::CREATE_USED_DEV_NONCES, false)) {
        NRV_LOG_ERROR("SQL Query failed to create the used DevNonce table");
    }
    // Compared as text, so only the exact string "23" skips the cleanup and the steps.
    if (versionText == DatabaseSchema::LATEST_VERSION_TEXT) return;

    // Runs on every open that has steps to consider, even when none of them applies.
    if (!client.query(DatabaseSchema::DELETE_BAD_DEVICES, false)) {
        NRV_LOG_ERROR("SQL Query failed to delete bad devices");
    }
    for (std::size_t index = 0; index < DatabaseSchema::MIGRATION_STEP_COUNT; ++index) {
        const DatabaseSchema::MigrationStep& step = DatabaseSchema::MIGRATION_STEPS[index];
        // Steps at or below the stored version are skipped; each successful step writes its own
        // version, so a later open resumes after the last step that committed.
        if (version >= step.version) continue;
        if (!client.query(step.script, false)) {
            // Never go on writing inside the failed step's transaction; the
            // later steps build on this one, so the chain stops here.
            m_connection.rollbackOpenTransaction();
            // Step 22 turns foreign keys off outside its transaction; the rollback does not undo
            // that, so its afterFailure text turns them back on.
            if (step.afterFailure != nullptr) client.query(step.afterFailure, false);
            NRV_LOG_ERROR("Failed to update database to v%u", static_cast<unsigned>(step.version));
            return;
        }
        NRV_LOG_INFO("Updated database to v%u", static_cast<unsigned>(step.version));
    }
}

void LoraDatabase::createDatabase(SqlDb::Client& client) {
    NRV_LOG_WARNING("Creating database");
    if (!client.query(DatabaseSchema::CREATE_SCHEMA_TABLE, false)) {
        NRV_LOG_ERROR("SQL Query failed to create schema table");
    }
    // A failed schema table above is only logged; a failed layout returns before the legacy
    // import.
    if (!client.query(DatabaseSchema::CREATE_BASE_LAYOUT, false)) {
        NRV_LOG_ERROR("SQL Query failed to update create database");
        return;
    }
    importLegacyNodes(client);
}

void LoraDatabase::importLegacyNodes(SqlDb::Client& client) {
    std::string allowList;
    // With no legacy tables an empty list is still written, replacing any earlier one.
    if (!hasTable(client, "nodes")) {
        NRV_LOG_DEBUG("No node tables to import");
        writeAllowList(allowList);
        return;
    }
    const uint32_t netId = parseNetId(configText("lora", "netID"));
    const std::string networkKey = configText("network", "key");
    NodeClient nodes(&m_connection, DatabaseSchema::SELECT_LEGACY_NODES);
    try {
        for (NodeRow node = nodes.readRow(); node.address != NodeRow::NO_ROW; node = nodes.readRow()) {
            // The application EUI is passed twice, and the stored down counter is one more than
            // the last one the legacy table recorded.
            saveJoinedDevice(node.address, node.device_eui, node.app_eui, node.app_eui, netId,
                             node.network_session_key, node.application_session_key, node.last_up_counter,
                             node.last_down_counter + 1, node.node_class, "", "");
            // Only nodes whose application key differs from the configured network key go on the
            // list.
            if (node.app_key_text != networkKey) allowList += allowListEntry(node);
        }
    } catch (...) {
        writeAllowList(allowList);
        throw;
    }
    writeAllowList(allowList);
    // Dropped only after the list is written; a failed drop is ignored.
    client.query(DatabaseSchema::DROP_LEGACY_TABLES, false);
}
