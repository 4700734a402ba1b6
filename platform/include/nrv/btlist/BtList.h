#pragma once
// The board's classic Bluetooth list library: switches the background
// discovery on and off and reports the devices it has found as a JSON
// document. Each call answers 0 on success.
#include <string>

int bt_scan_on();
int bt_scan_off();
// Fills `list` with the JSON list of available devices.
int bt_get_list_available(std::string& list);
