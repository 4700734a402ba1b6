#pragma once
// The "device" sub-commands that work on the devices held in memory (those
// with a session): traffic statistics, session keys, setting changes and
// frame-counter resets. "session reset" runs the same reset.
class CommandParser;

void DeviceStatsCommand(CommandParser& parser);
void DeviceUpdateCommand(CommandParser& parser);
void DeviceConfigCommand(CommandParser& parser);
void DeviceResetCommand(CommandParser& parser);
