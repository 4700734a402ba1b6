#pragma once
// The console's "device" command (also "devices", "node", "nodes"): the
// stored end devices listed, counted, paged, shown, added and deleted, and
// application keys derived. "stats", "update", "config" and "reset" lead to
// the live-device commands (LiveDeviceCommands.h).
#include <string>

#include "Lora/EUI.h"

class CommandParser;

// The dispatcher of the words after "device".
void DeviceCommand(CommandParser& parser);

void ListDevicesCommand(CommandParser& parser);
void CountDevicesCommand();
void DevicePageCommand(CommandParser& parser);
void ShowDeviceCommand(const Lora::EUI& deviceEui);
void AddDeviceCommand(CommandParser& parser);
void DeleteDeviceCommand(CommandParser& parser);
void KeygenCommand(CommandParser& parser);

// The statement the list, pages and lookups read stored devices with (no
// clause after FROM): a DeviceRow's columns, newest uplink time and nonces.
const std::string& storedDeviceSelect();
