#pragma once
// The schedule daemon: start-up, the loop over the schedule directory and
// its notifications, and shutdown.

namespace Tidewatch {

constexpr const char* VERSION = "1.0.18";
constexpr const char* SCHEDULE_DIRECTORY = "/var/run/.fota";
constexpr const char* TOOL_DIRECTORY = "/usr/bin";
constexpr const char* LOG_DIRECTORY = "/var/log";

// The process's exit status.
int run(int argc, char** argv);

}  // namespace Tidewatch
