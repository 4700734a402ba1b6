#pragma once
// The fixed pauses the card needs (flash commands, erase, FPGA boot).

namespace FpgaFlash {

// Waits `milliseconds` divided by the wait divisor.
void waitMilliseconds(unsigned milliseconds);
// Tests against the stand-in card shorten every wait by this factor (1 keeps
// the card's real timing, the only setting the product uses).
void setWaitDivisor(unsigned divisor);

}  // namespace FpgaFlash
