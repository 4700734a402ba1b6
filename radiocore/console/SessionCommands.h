#pragma once
// The console's "session" command (also "sessions"): the LoRaWAN sessions of
// the stored devices listed, counted, paged, shown, created, changed and
// deleted. Creating and deleting a session also adds or removes the live
// device that carries it.
#include "Lora/EUI.h"

class CommandParser;

// The dispatcher of the words after "session".
void SessionCommand(CommandParser& parser);

void ListSessionsCommand(CommandParser& parser);
void CountSessionsCommand();
void SessionPageCommand(CommandParser& parser);
void ShowSessionCommand(CommandParser& parser, const Lora::EUI& deviceEui);
void AddSessionCommand(CommandParser& parser);
void DeleteSessionCommand(CommandParser& parser);
void SessionUpdateCommand(CommandParser& parser);
