/*
 * Describes application networks to the shared record-command machinery and adds a "get" word that
 * the shared dispatch lacks. AppNetCommand passes the extra handler to RecordCommands::dispatch,
 * and that handler claims only the word "get". Lookup by EUI or UUID reads every stored network
 * and compares each one here. After an update, the listed record is refreshed from the row now
 * stored.
 */
#include "AppNetCommands.h"

#include "Streamed.h"

#include <sstream>

#include "CommandTable.h"
#include "Process/RecordLists.h"
#include "RecordCommands.h"

namespace {

// One layout serves as both the header and the rows; ADR policies use two.
const TableWriter APPNET_TABLE({{"App EUI", 25}, {"App ID", 12}, {"App UUID", 12}, {"URL", 12}, {"Options", 12},
                                {"Created", 22}});

std::vector<std::string> appNetCells(const ApplicationNetworkRow& row) {
    // The order matches APPNET_TABLE's columns; the options are formatted through streamed.
    return {row.eui.text(), row.app_net_id, row.app_net_uuid, row.url, streamed(row.options), row.created_at};
}

// The listed record takes what the database now holds; the list names its
// key member differently from the console's requests.
void updateListedNetwork(ILoraDatabase& database, const Json::Value&, const std::string& key) {
    const ApplicationNetworkRow row = database.getApplicationNetwork(key);
    // A row id of -1 means no stored network has this key, and the list is not touched.
    if (row.id == -1) return;
    Json::Value changes(Json::objectValue);
    changes[ApplicationNetwork::UPDATE_KEY_MEMBER] = key;
    // The EUI goes to the list in its text form, the same form the table shows.
    changes["eui"] = row.eui.text();
    changes["url"] = row.url;
    changes["options"] = row.options;
    applicationNetworkList().updateFromJson(changes);
}

const RecordKind<ApplicationNetwork, LoraDatabase::ApplicationNetworkClient> APPLICATION_NETWORKS{
    []() -> MemoryList<ApplicationNetwork>& { return applicationNetworkList(); },
    APPNET_TABLE,
    APPNET_TABLE,
    appNetCells,
    "usage: appnet delete <APP-NET-UUID>",
    "Application Network ",
    [](ILoraDatabase& database, const std::string& key) { return database.getApplicationNetworkRowId(key); },
    [](ILoraDatabase& database, const std::string& key) { database.deleteApplicationNetwork(key); },
    false,
    "app_net_uuid",
    "Invalid json application network configuration, object expected",
    true,
    [](const Json::Value& request) {
        // All four members must be present before anything is written; the first one missing is
        // answered as a fail envelope.
        return CommandParser::checkRequiredFields(request, {"app_net_id", "app_net_uuid", "eui", "url"});
    },
    "Failed to create application network, app_net with ID ",
    [](ILoraDatabase& database, Json::Value& request) { return database.addApplicationNetwork(request); },
    [](ILoraDatabase& database, const std::string& key) { return database.getApplicationNetwork(key); },
    "Failed to create application network",
    [](const Json::Value& request) {
        return RecordCommands::requireMember(request, "app_net_uuid",
                                             "'app_net_uuid' required to update application network");
    },
    [](const std::string&) { return std::string("application network not found"); },
    [](ILoraDatabase& database, Json::Value& request) { return database.updateApplicationNetwork(request); },
    "failed to update application network",
    updateListedNetwork,
};

// "get <APP-NET-UUID or APP-NET-EUI>": the first stored network whose EUI or
// UUID the word names, as its JSON record.
void getAppNet(CommandParser& parser) {
    // The word is optional to the parser: when none is left it comes back empty instead of raising
    // a syntax error.
    const std::string word = parser.popWord();
    ILoraDatabase* database = RecordCommands::openDatabase();
    // When no database is available, nothing more is answered here.
    if (database == nullptr) return;
    // Selects every row without a condition, because the word may be either an EUI or a UUID and
    // both are compared below.
    LoraDatabase::ApplicationNetworkClient client(&database->connection(),
                                                  std::string(ApplicationNetworkRow::SELECT_FROM) + ";");
    // Parses the word as an EUI once, instead of once for each row.
    const Lora::EUI eui(word);
    // readRow gives a row id of -1 once the rows are used up, which ends the scan.
    for (ApplicationNetworkRow row = client.readRow(); row.id != -1; row = client.readRow()) {
        if (row.eui == eui || row.app_net_uuid == word) {
            ConsoleWriteText(jsonToString(row.toJson()));
            // Only the first match is printed, even when several rows share the EUI.
            return;
        }
    }
    RecordCommands::answerFail("application network not found");
}

const ConsoleCommands appnetRegistration(CommandOrder::APPNET, {"appnet"}, AppNetCommand);

}  // namespace

void AppNetCommand(CommandParser& parser) {
    // Returning false for any other word leaves it to the shared dispatch, so "add", "update",
    // "delete" and "list" still work.
    RecordCommands::dispatch(parser, APPLICATION_NETWORKS, [](const std::string& word, CommandParser& rest) {
        if (word != "get") return false;
        getAppNet(rest);
        return true;
    });
}
