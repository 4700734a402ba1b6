#pragma once
// The console words "packet" and "packets": the packet history kept in the
// database (all packets, joins, uplinks, downlinks), the raw packets most
// recently heard from the packet forwarders, and the downlink queue
// (DownlinkQueueCommands.h).
class CommandParser;

// Takes the next word: none or "list", "join" or "joins", "up", "down",
// "queue", "recent"; any other word is a syntax error.
void PacketCommand(CommandParser& parser);
