#pragma once
// Interprets one console command line. Called by the transports with the
// console lock held.
#include <string>

class CommandParser;

// Trims the line, splits it into words, drops a comment and runs the handler
// of the command word. A blank or comment-only line does nothing. Unknown or
// malformed commands are answered with the syntax error report and the
// CommandParser::SyntaxError is raised again; a database failure is answered
// and the call returns. QuitCommand and other exceptions pass through.
void ProcessCommand(CommandParser& parser, const std::string& line);

// The syntax error report of a line (plain text, also for JSON commands).
std::string syntaxErrorReport(const CommandParser& parser, const std::string& trimmedLine, unsigned wordPosition);
