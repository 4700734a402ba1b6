#pragma once
// The card's configuration flash, reached over the card's spidev device
// while the FPGA is held in reset. Every command opens the device, makes one
// transfer and closes it again.
#include <cstdint>
#include <string>
#include <vector>

#include "Hardware.h"

namespace FpgaFlash {

const std::size_t FLASH_PAGE_SIZE = 256;
// Page numbers travel in two address bytes.
const std::size_t FLASH_PAGE_LIMIT = 65536;

int releasePowerDown(const std::string& device);
int writeEnable(const std::string& device);
// Erases the whole chip, waits for it and checks page 0 is blank: 8 or 14.
int chipErase(const std::string& device);
int blankCheck(const std::string& device);
int pageProgram(const std::string& device, unsigned page, const uint8_t (&data)[FLASH_PAGE_SIZE]);
// Prints the manufacturer and device id; 8 when the chip does not answer.
int readFlashIdentification(const std::string& device);

// The whole erase sequence; the first failing code.
int eraseFlash(const Hardware& hardware);
// Programs the bitstream `values` page by page, padding the last page with
// FF; 13 before anything is sent when it has more pages than the flash.
int programImage(const Hardware& hardware, const std::vector<uint8_t>& values);

}  // namespace FpgaFlash
