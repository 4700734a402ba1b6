#pragma once
// The board's GPS receiver library: one call reads the receiver's latest
// position, another explains the last failure.
#include <cstdint>

// One reading. The first six fields are what callers keep.
struct NrvGpsData {
    double latitude;
    double longitude;
    double altitude;
    double time;         // the time of the fix, as the receiver reports it
    int32_t satellites;  // satellites used
    int32_t fix;
    double speed;
    double course;
};

// Reads the receiver into `data`, waiting at most `timeoutSeconds`. Negative
// on failure (-7: no satellite fix, -8: a fix without satellites, other
// negative values: timed out or no receiver); otherwise a bit set of the
// valid parts of the reading, 15 when the position is complete.
int nrvGPSGetData(NrvGpsData* data, int timeoutSeconds);
// The text of the last failure ("" when none).
const char* nrvGPSGetLastErrorMsg();
