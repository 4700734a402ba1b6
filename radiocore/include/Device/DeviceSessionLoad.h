#pragma once
// Reading a listed device's stored session back into it.
#include <memory>

class Device;
struct SessionDetailRow;
struct SessionRow;

// A device built from its device-and-session row (identity, keys, counters,
// profile links and information texts); its other session settings come
// from loadDeviceSession or applyStoredSession.
std::shared_ptr<Device> deviceFromSessionRow(const SessionRow& row);

// Takes the MAC settings, the other keys and the channel texts of the
// device's full session row. Without a row the settings return to the
// configuration defaults.
void loadDeviceSession(Device& device);
// The same with the row at hand; a row without id (none was found) resets.
void applyStoredSession(Device& device, const SessionDetailRow& row);
