#pragma once
// Timer intervals of the link and traffic monitors come from settings in
// seconds or hours; the server's timers take int32 milliseconds.
#include <cstdint>
#include <limits>

// Milliseconds for a period in seconds, held to what a timer can take, so a
// very long setting arms the longest timer instead of a negative one that
// the server would refuse (and the monitor would never run again).
inline int32_t timerMilliseconds(int64_t seconds) {
    const int64_t most = std::numeric_limits<int32_t>::max() / 1000;
    if (seconds <= 0) return 0;
    if (seconds >= most) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(seconds * 1000);
}

// Seconds of a setting in hours, held to int32 (negative settings give 0).
inline int32_t hoursToSeconds(int64_t hours) {
    const int64_t most = std::numeric_limits<int32_t>::max() / 3600;
    if (hours <= 0) return 0;
    if (hours >= most) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(hours * 3600);
}
