#pragma once
// What the time and beacon threads do with the transmit schedule and the
// gateways' air time.
#include <cstdint>

// Hands every window of the schedule due at `nowMs` (monotonic) to its
// device's transmit controller, and drops the windows that ended more than a
// second before. Beacon reservations are never handed over; a window whose
// device is gone is marked consumed so that it holds up no other.
void dispatchDownlinkSchedule(uint64_t nowMs);
// Gives every gateway the air time earned since the last refresh.
void refreshGatewayDutyCycle();
// Blocks `timeOnAirMs` of every listed gateway's air time for the class B
// beacon sent at `transmitTimeMs` (monotonic clock).
void reserveBeaconAirTime(uint64_t transmitTimeMs, uint32_t timeOnAirMs);
