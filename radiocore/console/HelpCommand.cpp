// "help": the command summary.
#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleOutput.h"

namespace {

// One help line: the command word, with indentation showing nesting, its description, and any
// detail lines written under it.
struct HelpEntry {
    const char* entry;
    const char* description;
    // Detail lines are written after the entry line, in list order; an empty list writes none.
    std::initializer_list<const char*> details;
};

// Entries after which the text is written out, to keep each write short.
const std::size_t WRITE_AFTER[] = {15, 29, 40, 45};

// A detail line of "appnet add", kept apart so that its long example fits in the table.
const char* const APPNET_EXAMPLE =
    "      example: appnet add '{\"app_net_id\":\"APP-1\",\"app_net_uuid\":\"xxxx-xxxx-xxxx\",\"eui\":\"00-80-00-00-00-"
    "00-e1-9c\",\"url\":\"https://apps.example.com:8443\",\"options\":{\"apikey\":\"XXXX\",\"server_cert\":\"XXXX\","
    "\"client_cert\":\"XXXX\",\"username\":\"XXXX\",\"password\":\"XXXX\"}}'";

// 55 entries, in the order they print.
const HelpEntry ENTRIES[] = {
    {"stats", " - list current stats", {}},
    {"  reset", " - reset stats for network, gateways and end-devices", {}},
    {"gateway", " - gateway commands", {}},
    {"  list", " - list connected gateways", {"      format: gateway list [json]"}},
    {"  delete", " - remove a gateway from the list", {"      format: device gateway <GW-EUI>"}},
    {"device", " - end-device commands", {}},
    {"  eui", " - get a device record", {"      format: device <DEV-EUI>"}},
    {"  add",
     " - add a new end-device record",
     {"      format: device add <DEV-JSON>",
      "      example: device add '{\"deveui\":\"00-80-00-00-00-00-e1-9c\",\"class\":\"C\"}'"}},
    {"  stats", " - show end-device statistics", {}},
    {"  update",
     " - update end-device configuration or session info",
     {"      format: device update <DEV-EUI> <FIELD> <VALUE>",
      "      example: device update 00-80-00-00-00-00-e1-9c class C", "      fields: class, nskey, dskey, ulc, dlc",
      "      format: device update <DEV-JSON>",
      "      example: device update '{\"deveui\":\"00-80-00-00-00-00-e1-9c\",\"class\":\"C\"}'",
      "      fields: class, name, serial_number, product_id, hardware_version, firmware_version, lorawan_version"}},
    {"  delete",
     " - delete an end-device configuration, session and packet records",
     {"      format: device delete <DEV-EUI>|all", "      example: device delete 00-80-00-00-00-00-e1-9c",
      "      example: device delete all"}},
    {"  config", " - show configuration for a specific device", {}},
    {"  reset", " - reset end-device session counters", {"      format: device reset <DEV-EUI>"}},
    {"  list",
     " - list end-devices configured in the network server",
     {"      format: device list [json | json file <path>]", "      example: device list json",
      "      example: device list json file /tmp/devices.json"}},
    {"  keygen",
     " - generate a unique end-device key using zero-touch settings",
     {"      format: device keygen <DEV-EUI> [APP-EUI]"}},
    {"session", " - session commands", {}},
    {"  eui", " - get a session for a device", {"      format: session <DEV-EUI>"}},
    {"  add",
     " - add a session for a device",
     {"      format: session add <DEV-JSON>",
      "      example: session add '{\"deveui\":\"00-80-00-00-00-00-e1-9c\",\"dev_addr\":\"00112233\",\"appeui\":\"00-"
      "88-88-88-00-00-e1-9c\",\"joineui\":\"00-99-99-99-00-00-e1-9c\",\"net_id\":\"000017\",\"app_senc_key\":"
      "\"9e04c7a2d16b58f3e0a97c4d2b6f1a85\",\"fnwk_sint_key\":\"9e04c7a2d16b58f3e0a97c4d2b6f1a85\"}'",
      "      fields: deveui, appeui, joineui, dev_addr, net_id, app_senc_key, fnwk_sint_key, multicast (B or C)"}},
    {"  update",
     " - update device session settings",
     {"      format: session update <DEV-JSON>",
      "      example: session update '{\"deveui\":\"00-80-00-00-00-00-e1-9c\",\"up_counter\":1}'",
      "      fields: appeui, joineui, app_senc_key, fnwk_sint_key, up_counter, nwk_down_counter, app_down_counter, "
      "ping_slot_periodicity, multicast (B or C)",
      "      note: deveui and dev_addr cannot be changed, the current session must be deleted and a new session "
      "created"}},
    {"  delete", " - remove a device session", {"      format: session delete <DEV-EUI>"}},
    {"  reset", " - reset session counters", {"      format: session reset <DEV-EUI>"}},
    {"  list",
     " - show current device sessions",
     {"      format: session list [json | json file <path> ]", "      example: session list json",
      "      example: session list json file /tmp/sessions.json"}},
    {"packet", " - packet commands", {}},
    {"  join", " - list all validated join packets", {"      format: packet join [json]"}},
    {"  recent", " - list all recently received packets (unauthenticated)", {"      format: packet recent [json]"}},
    {"      join", " - list all recently received join requests", {"            format: packet recent join [json]"}},
    {"  up", " - list all validated uplink packets", {"      format: packet up [json]"}},
    {"  down", " - list all downlink packets", {"      format: packet down [json]"}},
    {"  list", " - list all packets: join, up and down", {"      format: packet list [json]"}},
    {"  queue", " - list downlink queue packets to be sent to end-devices", {"      format: packet queue [DEV-EUI] [json]"}},
    {"    add",
     " - add a packet to the downlink queue",
     {"      format: packet queue add <PACKET-JSON>", "      fields: deveui, data, ack, ack_retries, rx_wnd"}},
    {"    delete", " - delete all downlinks for all devices", {"      format: packet queue delete all"}},
    {"    delete", " - delete all downlinks for a specific device", {"      format: packet queue delete <DEV-EUI>"}},
    {"    delete", " - delete one downlink for a specific device", {"      format: packet queue delete <DEV-EUI> <ID>"}},
    {"appnet", " - application network commands", {}},
    {"  get", " - get an application network", {"      format: appnet get <APP-NET-UUID | APP-NET-EUI>"}},
    {"  add",
     " - add an application network",
     {"      format: appnet add <APP-NET-JSON>", APPNET_EXAMPLE, "      fields: app_net_id, app_net_uuid, eui, url, options",
      "      options fields: appkey, server_cert, client_cert, username, password"}},
    {"  update",
     " - update application network settings",
     {"      format: appnet update <APP-NET-JSON>",
      "      example: appnet update '{\"app_net_uuid\":\"xxxx-xxxx-xxxx\",\"eui\":\"00-80-00-00-00-00-e1-9c\",\"url\":"
      "\"YYYY\"}'",
      "      fields: app_net_id, app_net_uuid, eui, url, options",
      "      options fields: appkey, server_cert, client_cert, username, password"}},
    {"  delete", " - remove an application network", {"      format: appnet delete <APP-NET-EUI>"}},
    {"  list",
     " - show current application networks",
     {"      format: appnet list [json | json file <path> ]", "      example: appnet list json",
      "      example: appnet list json file /tmp/appnet.json"}},
    {"adr", " - adr policy commands", {}},
    {"  add",
     " - add an  adr policy ",
     {"      format: adr add <APP-NET-JSON>",
      "      example: adr add '{\"adr_policy_id\":\"ADR-1\",\"adr_policy_uuid\":\"xxxx-xxxx-xxxx\",\"type\":\"adr-"
      "policy\",\"limit_type\":\"precent\",\"limit_values\":[15,15,25,45,0],\"link_adr_req_type\":\"timer\",\"link_"
      "adr_req_limit\":60,\"adr_step\":30,\"adr_min_dr\":0,\"adr_max_dr\":3}'",
      "      fields: adr_policy_id, adr_pollicy_uuid, type, limit_type, limit_values, link_adr_req_type, "
      "link_adr_req_limit, adr_step, adr_min_dr, adr_max_dr"}},
    {"  update",
     " - update adr policy network settings",
     {"      format: adr update <APP-NET-JSON>",
      "      example: adr update '{\"adr_policy_uuid\":\"xxxx-xxxx-xxxx\",\"limit_type\":\"precent\"}'",
      "      fields: adr_policy_id, adr_pollicy_uuid, type, limit_type, limit_values, link_adr_req_type, "
      "link_adr_req_limit, adr_step, adr_min_dr, adr_max_dr"}},
    {"  delete", " - remove an adr policy network", {"      format: adr delete '<ADR-POLICY-UUID>'"}},
    {"  list",
     " - show current adr policies",
     {"      format: adr list [json | json file <path> ]", "      example: adr list json",
      "      example: adr list json file /tmp/adr.json"}},
    {"kelp", " - kelp commands", {}},
    {"  checkin", " - force checkin to Kelp Cloud", {}},
    {"database", " - database commands", {}},
    {"  backup", " - backup database to flash memory", {}},
    {"config", " - show network server configuration", {}},
    {"  plan rx2", " - show channel plan rx2 window settings", {}},
    {"debug", " - change debug level", {}},
    {"ping", " - ping the network server command port", {}},
    {"help", " - display this help", {}},
    {"quit", " - command network server process to stop", {}},
};

void HelpCommand(CommandParser&) {
    std::string text = "NRV Lora Server Command Help\n\nCommands:\n";
    std::size_t number = 0;
    std::size_t nextWrite = 0;
    for (const HelpEntry& entry : ENTRIES) {
        ++number;
        // The entry word is bold and the escape after it turns normal text back on before the
        // description.
        text += std::string("\033[1m") + entry.entry + "\033[0m" + entry.description + "\n";
        for (const char* detail : entry.details) text += std::string("\033[0m") + detail + "\n";
        // A blank line follows the last entry only.
        if (number == sizeof ENTRIES / sizeof ENTRIES[0]) text += "\n";
        // Writes out the text gathered so far and starts again, so each write carries only one
        // group of entries.
        if (nextWrite < sizeof WRITE_AFTER / sizeof WRITE_AFTER[0] && number == WRITE_AFTER[nextWrite]) {
            ConsoleWriteText(text);
            text.clear();
            ++nextWrite;
        }
    }
    // The closing line goes with the final write, together with whatever entries remain after the
    // last WRITE_AFTER mark.
    text += "- add 'json' modifier to request output in json\n\n";
    ConsoleWriteText(text);
}

// Registers "help" at the HELP place in the command order.
const ConsoleCommands helpRegistration(CommandOrder::HELP, {"help"}, HelpCommand);

}  // namespace

// The number of help entries, for the tests.
std::size_t helpEntryCount() { return sizeof ENTRIES / sizeof ENTRIES[0]; }
