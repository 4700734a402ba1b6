#pragma once
// Keeps the GPS leap-second count current from the GPS daemon. Run by the
// time thread once a day.
#include <string>

// Throws std::runtime_error("popen() failed!") when the shell line cannot be
// started.
void updateLeapSeconds();

// The count read from the answer of the GPS pipeline; false for an answer
// that is no number or 0 (no GPS fix).
bool parseLeapSecondAnswer(const std::string& answer, int& count);
