#pragma once
// The console words "profile" and "profiles": network profiles and device
// profiles, listed, added, updated and deleted in the database and in the
// lists the MAC layer reads.
class CommandParser;

// "device" or "devices", or "network", then the record command.
void ProfileCommand(CommandParser& parser);
