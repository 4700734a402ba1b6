#pragma once
// A spidev device: opening and configuring it, one-transfer messages, and
// the FPGA's register accesses over it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace FpgaFlash {

struct SpiHandle {
    int fd = -1;
};

const uint32_t SPI_SPEED_HZ = 8000000;
// Register accesses with a target byte in front, the only mode the tool uses.
const int TARGETED_MODE = 1;

// Opens a board device path read-write and sets SPI mode 3, 8 MHz, MSB
// first and the driver's word size, reading each back. 7 on failure, 10
// without `handle`.
int openDevice(const std::string& boardPath, SpiHandle** handle);
// 9 when closing fails, 10 for a null handle; the handle is freed either way.
int closeHandle(SpiHandle* handle);

// One full-duplex message of `length` bytes (rx may be null). A speed or word
// size of 0 uses the device's own. 8 unless the whole length went through.
int transfer(SpiHandle* handle, const uint8_t* tx, uint8_t* rx, std::size_t length, uint32_t speedHz,
             uint8_t bitsPerWord, bool csChange);

// The process-wide handle of the FPGA's register interface (null when closed).
SpiHandle*& fpgaHandle();
// Closes and clears it; 9 when there is none or closing fails.
int closeFpgaHandle();

int registerWrite(SpiHandle* handle, int mode, uint8_t target, uint8_t address, uint8_t value);
int registerRead(SpiHandle* handle, int mode, uint8_t target, uint8_t address, uint8_t* value);

}  // namespace FpgaFlash
