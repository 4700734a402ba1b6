#pragma once
// Log lines of the plug-in. Inside the agent they go to the agent's own log
// (its log destinations and priorities); a test can take them instead.
#include <string>

namespace gwxsnmp {

// `priority` is a syslog priority (LOG_ERR, LOG_DEBUG, ...).
void log(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Receives every line instead of the agent's log while set; null restores
// the agent's log.
using LogSink = void (*)(int priority, const std::string& line);
void setLogSink(LogSink sink);

}  // namespace gwxsnmp
