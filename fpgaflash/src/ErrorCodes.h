#pragma once
// Return codes of every operation and flow; the entry point prints them.

namespace FpgaFlash {

enum Code {
    SUCCESS = 0,
    NO_FPGA = 1,                  // no FPGA detected or version not supported
    IMAGE_NOT_FOUND = 2,
    BOARD_NOT_SUPPORTED = 3,      // also a port the board does not have
    CARD_NOT_READABLE = 4,
    NOT_PERMITTED = 5,            // board model or reset file not accessible
    DEVICE_BUSY = 6,
    DEVICE_OPEN_FAILED = 7,
    TRANSFER_FAILED = 8,          // short transfer or flash not answering
    CLOSE_FAILED = 9,
    MISSING_ARGUMENT = 10,
    REGISTER_WRITE_FAILED = 11,
    REGISTER_READ_FAILED = 12,    // also: no memory for the image check
    IMAGE_NOT_ACCEPTED = 13,
    FLASH_NOT_BLANK = 14,
};

const int NO_MEMORY = REGISTER_READ_FAILED;

}  // namespace FpgaFlash
