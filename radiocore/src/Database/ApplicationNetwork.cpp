/*
 * Maps rows of the application_networks table to ApplicationNetwork records and turns a JSON
 * update into changes for one. The stored options JSON supplies the four credential fields, found
 * through one name-to-field table that both the constructor and changesFromJson use. Changes are
 * closures, each setting one field from a value parsed beforehand, so applying them reads no JSON.
 */
#include "Database/ApplicationNetwork.h"

#include "Database/ColumnText.h"
#include "nrv/Logger.h"

namespace {

const char* const CREDENTIAL_MEMBERS[] = {"api_key", "username", "password", "client_id"};

// Returns the member pointer for a credential name, and null for any other name.
std::string ApplicationNetwork::*credentialField(const std::string& member) {
    if (member == "api_key") return &ApplicationNetwork::api_key;
    if (member == "username") return &ApplicationNetwork::username;
    if (member == "password") return &ApplicationNetwork::password;
    if (member == "client_id") return &ApplicationNetwork::client_id;
    return nullptr;
}

}  // namespace

const char* const ApplicationNetworkRow::SELECT_FROM =
    "SELECT  id, app_net_id, app_net_uuid, eui, url, options, created_at, updated_at  FROM application_networks";
// Updates find a record by application_network_uuid, while reloads use app_net_uuid.
const char* const ApplicationNetwork::UPDATE_KEY_MEMBER = "application_network_uuid";
const char* const ApplicationNetwork::RELOAD_KEY_MEMBER = "app_net_uuid";

ApplicationNetworkRow ApplicationNetworkRow::fromColumns(const ColumnReader& column) {
    ApplicationNetworkRow row;
    row.id = ColumnText::rowId(column(0));
    row.app_net_id = column(1);
    row.app_net_uuid = column(2);
    row.eui.setFromText(column(3));
    row.url = column(4);
    row.options = ColumnText::json(column(5));
    row.created_at = column(6);
    row.updated_at = column(7);
    return row;
}

ApplicationNetwork::ApplicationNetwork(const ApplicationNetworkRow& row)
    : BinarySearchVector::ElementTemplate<std::string>(row.app_net_uuid),
      id(row.id),
      app_net_id(row.app_net_id),
      app_net_uuid(row.app_net_uuid),
      eui(row.eui),
      url(row.url),
      created_at(row.created_at),
      updated_at(row.updated_at) {
    // Options that are not an object leave every credential empty.
    if (!row.options.isObject()) return;
    for (const char* member : CREDENTIAL_MEMBERS) {
        // find takes the name as a start and an end pointer, so the end is computed from the
        // name's length.
        const Json::Value* value = row.options.find(member, member + std::char_traits<char>::length(member));
        if (value == nullptr) continue;
        // A stored option that is no text must not stop the whole list from
        // loading: the credential stays empty.
        if (!value->isConvertibleTo(Json::stringValue)) {
            NRV_LOG_WARNING("Application network %s: option '%s' is not a text", row.app_net_uuid.c_str(), member);
            continue;
        }
        // credentialField cannot return null here, since member comes from CREDENTIAL_MEMBERS.
        this->*credentialField(member) = value->asString();
    }
}

std::vector<std::function<void(ApplicationNetwork&)>> ApplicationNetwork::changesFromJson(const Json::Value& object) {
    std::vector<std::function<void(ApplicationNetwork&)>> changes;
    if (!object.isObject()) return changes;
    for (const std::string& name : object.getMemberNames()) {
        const Json::Value& value = object[name];
        if (name == "eui") {
            // The EUI is parsed once here, so each run of the change copies the same value.
            Lora::EUI parsed(value.asString());
            changes.push_back([parsed](ApplicationNetwork& record) { record.eui = parsed; });
        } else if (name == "url") {
            std::string url = value.asString();
            changes.push_back([url](ApplicationNetwork& record) { record.url = url; });
        } else if (name == "options" && value.isObject()) {
            for (const std::string& option : value.getMemberNames()) {
                std::string ApplicationNetwork::*field = credentialField(option);
                if (field == nullptr) continue;
                std::string text = value[option].asString();
                changes.push_back([field, text](ApplicationNetwork& record) { record.*field = text; });
            }
        }
    }
    return changes;
}

// Loads at construction only when loadNow is set; otherwise load runs later.
ApplicationNetworkMemoryList::ApplicationNetworkMemoryList(bool loadNow, RowSource<ApplicationNetworkRow> source)
    : MemoryList<ApplicationNetwork>(std::move(source)) {
    if (loadNow) load();
}
