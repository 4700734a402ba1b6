#pragma once
// "packet queue": the downlinks waiting for end devices. Lists the queue (a
// table, a JSON list or a JSON file, all devices or one), queues a downlink
// from a JSON request and deletes queued downlinks.
class CommandParser;

// The words after "packet queue".
void PacketQueueCommand(CommandParser& parser);
