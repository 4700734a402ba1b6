#pragma once
// What the time and beacon threads do with the transmit schedule and the
// gateways' air time.
#include <cstdint>

// Hands the first due window of the schedule to its device's transmit
// controller, and drops the windows that ended more than a second before
// `tickClockMs`. Beacon reservations are never handed over; a window whose
// device is gone is marked consumed so that it holds up no other.
void dispatchDownlinkSchedule(uint64_t tickClockMs);
// Gives every gateway the air time earned since the last refresh.
void refreshGatewayDutyCycle();
// Blocks `timeOnAirMs` of every listed gateway's air time for the class B
// beacon sent at `transmitTimeMs` (monotonic clock).
void reserveBeaconAirTime(uint64_t transmitTimeMs, uint32_t timeOnAirMs);
