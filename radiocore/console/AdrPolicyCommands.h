#pragma once
// The console word "adr": ADR policies, listed, added, updated and deleted in
// the database and in the in-memory list.
class CommandParser;

// "add", "update", "delete", "" or "list".
void AdrCommand(CommandParser& parser);
