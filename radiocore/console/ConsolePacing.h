#pragma once

#include <chrono>
#include <thread>

// A short breath between batches of console lines, so that a client reading
// datagrams keeps up with a long list.
inline void pauseForReader() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
