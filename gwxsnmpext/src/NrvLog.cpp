#include "NrvLog.h"

#include <cstdarg>
#include <cstdio>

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
    snmp_log(priority, "%s", line);
}

}  // namespace gwxsnmp
