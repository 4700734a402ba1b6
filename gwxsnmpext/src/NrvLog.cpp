#include "NrvLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "NrvAgent.h"

namespace gwxsnmp {

namespace {
LogSink g_sink = nullptr;
}

void setLogSink(LogSink sink) { g_sink = sink; }

void log(int priority, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_sink) {
        g_sink(priority, line);
        return;
    }
    // One line per entry in the agent's log; its standard output is not
    // line-buffered when it logs there, so a line is flushed as it comes.
    const std::size_t length = strlen(line);
    snmp_log(priority, length && line[length - 1] == '\n' ? "%s" : "%s\n", line);
    fflush(stdout);
    fflush(stderr);
}

}  // namespace gwxsnmp
