#pragma once
// The console words "gateway" and "gateways": the packet-forwarder gateways
// the server knows, with their addresses and counters, and their removal.
class CommandParser;

// "" or "list" ["json"]; "delete" <GW-EUI>. Other words are a syntax error.
void GatewayCommand(CommandParser& parser);
