#pragma once
// Downlink requests handed to the network server through its console client
// radioctl (argument vectors, no shell), and the short status text that each
// outcome leaves in the sensor's record. LoRaWANHandler's queueDownlink and
// clearDownlinkQueue (defined with these) run the command and push the
// status message on the bus.
#include <string>

#include "BusMessage.h"

// The two console commands behind the request types.
enum class DownlinkCommand {
    QueueAdd,     // "packet queue add <JSON>": a DownlinkSendRequest
    QueueDelete,  // "packet queue delete <id>": a DownlinkClearRequest
};

// Runs radioctl for the request and returns its status message (a
// DownlinkSendStatus or DownlinkClearStatus of the request's id): queue add
// with the request's document written compactly, queue delete with its id.
BusMessage runDownlinkCommand(DownlinkCommand command, const BusMessage& request);

// The status message for one radioctl outcome (its exit status and standard
// output): the console's reply object (or an empty object when it did not
// succeed or is no object) with "scheduleDownlinkStatus" as its last member.
BusMessage downlinkStatusMessage(DownlinkCommand command, const BusMessage& request, int exitStatus,
                                 const std::string& output);

// An id that radioctl would not pass on as one console word (blanks, line
// breaks or other control characters in it, or empty) is refused unrun.
bool isConsoleWord(const std::string& id);
