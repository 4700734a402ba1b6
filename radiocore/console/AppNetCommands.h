#pragma once
// The console word "appnet": application networks, listed, looked up, added,
// updated and deleted in the database and in the in-memory list.
class CommandParser;

// "add", "get", "update", "delete", "" or "list".
void AppNetCommand(CommandParser& parser);
