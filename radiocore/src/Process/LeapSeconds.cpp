#include "Process/LeapSeconds.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "Util/Clock.h"
#include "nrv/Logger.h"
#include "nrv/System.h"

bool parseLeapSecondAnswer(const std::string& answer, int& count) {
    const char* text = answer.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value == 0) return false;
    count = static_cast<int>(value);
    return true;
}

void updateLeapSeconds() {
    // Four reports of the GPS daemon; only the lines that carry the count go
    // to the JSON reader, and only when there are any.
    const std::string line = "lines=$(" + NRV::System::shellCommand("/usr/bin/gpspipe", {"-w", "-n", "4"}) +
                             " | grep leapsec) && [ -n \"$lines\" ] && printf '%s\\n' \"$lines\" | jsparser --path leapseconds";
    std::string answer;
    if (NRV::System::runShell(line, answer) < 0) throw std::runtime_error("popen() failed!");

    int count = 0;
    if (!parseLeapSecondAnswer(answer, count)) {
        NRV_LOG_WARNING("Invalid leap second update, ignoring");
        return;
    }
    setLeapSeconds(count);
    NRV_LOG_DEBUG("Updated Leap Seconds to %d", count);
}
