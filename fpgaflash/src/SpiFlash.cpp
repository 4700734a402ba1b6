/*
 * Drives the serial flash that holds the FPGA bitstream. Each command goes through flashCommand,
 * which opens the flash device, makes one transfer at SPI_SPEED_HZ with 8-bit words and closes it
 * again, so no handle is held between commands. eraseFlash sends release from power-down, write
 * enable and chip erase, which waits and then checks that the first page is blank. programImage
 * writes the bitstream one page at a time, each page preceded by write enable and followed by
 * release from power-down. Each step's first failing code is returned.
 */
#include "SpiFlash.h"

#include <cstdio>

#include "ErrorCodes.h"
#include "SpiDevice.h"
#include "Waits.h"

namespace FpgaFlash {

namespace {

const unsigned ERASE_WAIT_MS = 5000;
const unsigned COMMAND_WAIT_MS = 1;
const unsigned PAGE_WAIT_MS = 10;

// A failed open returns its own code; the close result is ignored, so otherwise the code is the
// transfer's.
int flashCommand(const std::string& device, const uint8_t* tx, uint8_t* rx, std::size_t length, bool csChange) {
    SpiHandle* handle = nullptr;
    const int opened = openDevice(device, &handle);
    if (opened != SUCCESS) return opened;
    const int result = transfer(handle, tx, rx, length, SPI_SPEED_HZ, 8, csChange);
    closeHandle(handle);
    return result;
}

}  // namespace

int releasePowerDown(const std::string& device) {
    // The command byte is followed by four zero bytes and nothing is read back; the pause after it
    // runs even when the transfer failed.
    const uint8_t tx[] = {0xAB, 0x00, 0x00, 0x00, 0x00};
    const int result = flashCommand(device, tx, nullptr, sizeof tx, true);
    waitMilliseconds(COMMAND_WAIT_MS);
    return result;
}

int writeEnable(const std::string& device) {
    const uint8_t tx[] = {0x06};
    const int result = flashCommand(device, tx, nullptr, sizeof tx, false);
    waitMilliseconds(COMMAND_WAIT_MS);
    return result;
}

int chipErase(const std::string& device) {
    const uint8_t tx[] = {0x60};
    const int result = flashCommand(device, tx, nullptr, sizeof tx, false);
    if (result != SUCCESS) return result;
    waitMilliseconds(ERASE_WAIT_MS);
    // The erase is judged by the blank check, whose code becomes the erase result.
    return blankCheck(device);
}

int blankCheck(const std::string& device) {
    const std::size_t header = 5;
    // The command and its four following bytes take five received bytes that carry no data, so the
    // scan starts after them; only the first page is checked, and any byte other than 0xFF, or a
    // failed transfer, gives FLASH_NOT_BLANK.
    uint8_t tx[header + FLASH_PAGE_SIZE] = {0x0B, 0x00, 0x00, 0x00, 0x00};
    uint8_t rx[sizeof tx] = {};
    if (flashCommand(device, tx, rx, sizeof tx, true) != SUCCESS) return FLASH_NOT_BLANK;
    for (std::size_t i = header; i < sizeof rx; ++i) {
        if (rx[i] != 0xFF) return FLASH_NOT_BLANK;
    }
    return SUCCESS;
}

int pageProgram(const std::string& device, unsigned page, const uint8_t (&data)[FLASH_PAGE_SIZE]) {
    // The page number fills the two upper address bytes and the lowest is 0; page 0x0123 gives
    // high 0x01 and low 0x23.
    const uint8_t high = static_cast<uint8_t>(page >> 8);
    const uint8_t low = static_cast<uint8_t>(page & 0xFF);
    uint8_t tx[4 + FLASH_PAGE_SIZE] = {0x02, high, low, 0x00};
    for (std::size_t i = 0; i < FLASH_PAGE_SIZE; ++i) tx[4 + i] = data[i];
    const int result = flashCommand(device, tx, nullptr, sizeof tx, true);
    if (result != SUCCESS) return result;
    std::printf("Writing Page %x%x to PXBD\r", high, low);
    std::fflush(stdout);
    waitMilliseconds(PAGE_WAIT_MS);
    return SUCCESS;
}

int readFlashIdentification(const std::string& device) {
    const uint8_t tx[] = {0x90, 0x00, 0x00, 0x00, 0x00, 0x00};
    uint8_t rx[sizeof tx] = {};
    const int result = flashCommand(device, tx, rx, sizeof tx, false);
    if (result != SUCCESS) return result;
    // The last two of the six received bytes carry the answer; both 0xFF or both 0x00 is taken to
    // mean the flash did not answer.
    const uint8_t manufacturer = rx[4];
    const uint8_t id = rx[5];
    if ((manufacturer == 0xFF && id == 0xFF) || (manufacturer == 0x00 && id == 0x00)) {
        std::puts("Unable to communicate with flash");
        return TRANSFER_FAILED;
    }
    std::printf("Manufacturer ID: %x %x\n", manufacturer, id);
    return SUCCESS;
}

int eraseFlash(const Hardware& hardware) {
    const std::string& device = hardware.flashDevice;
    std::puts("Erasing flash");
    int result = releasePowerDown(device);
    if (result == SUCCESS) result = writeEnable(device);
    if (result == SUCCESS) result = chipErase(device);
    // The closing release from power-down runs only after a successful erase, and its code is not
    // kept.
    if (result == SUCCESS) releasePowerDown(device);
    return result;
}

int programImage(const Hardware& hardware, const std::vector<uint8_t>& values) {
    const std::string& device = hardware.flashDevice;
    // Rounds up: FLASH_PAGE_SIZE + 1 values take two pages, the second holding one value and 0xFF
    // for the rest; no values take no page and return SUCCESS without writing.
    const std::size_t pages = (values.size() + FLASH_PAGE_SIZE - 1) / FLASH_PAGE_SIZE;
    // Page numbers past the address range would wrap round and overwrite the
    // start of the bitstream.
    if (pages > FLASH_PAGE_LIMIT) {
        std::puts("The image is larger than the flash can address");
        return IMAGE_NOT_ACCEPTED;
    }
    for (std::size_t page = 0; page < pages; ++page) {
        int result = writeEnable(device);
        if (result != SUCCESS) return result;
        uint8_t data[FLASH_PAGE_SIZE];
        for (std::size_t i = 0; i < FLASH_PAGE_SIZE; ++i) {
            const std::size_t index = page * FLASH_PAGE_SIZE + i;
            data[i] = index < values.size() ? values[index] : 0xFF;
        }
        result = pageProgram(device, static_cast<unsigned>(page), data);
        // Each page ends with release from power-down, and the first failure in a page stops the
        // loop at once.
        if (result == SUCCESS) result = releasePowerDown(device);
        if (result != SUCCESS) return result;
    }
    return SUCCESS;
}

}  // namespace FpgaFlash
