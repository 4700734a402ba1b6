#pragma once
// The line every thread loop logs for a caught server exception: the loop's
// prefix, the source file, ":", the line, ": ", the message and, unless the
// code is -1, a blank and the code.
#include <string>

class Exception;

std::string threadExceptionLine(const char* prefix, const Exception& exception);
// Logs the line at error level.
void logThreadException(const char* prefix, const Exception& exception);
// Logs the line at the level the exception carries (the backup and time
// threads) and returns it.
std::string logThreadExceptionAtItsLevel(const char* prefix, const Exception& exception);
