#pragma once
// Reading a listed device's stored session back into it.
class Device;

// Takes the MAC settings, the other keys and the channel texts of the
// device's full session row. Without a row the settings return to the
// configuration defaults.
void loadDeviceSession(Device& device);
