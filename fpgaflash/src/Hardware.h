#pragma once
// Which board and accessory card the tool runs on, found through the I/O
// driver's sysfs files, and the card's FPGA reset line.
#include <string>

namespace FpgaFlash {

const char* const BOARD_MODEL_PATH = "/sys/devices/platform/nrv-io/hw-version";

// Paths are board paths; they are mapped into the root when opened.
struct Hardware {
    std::string resetPath;
    std::string cardIdPath;
    std::string cardId;
    std::string flashDevice;
    std::string boardModel;
    int port = 0;  // 0 = the default port, else 1 or 2
};

// Reads the board model and picks the card's files and flash device for
// `hardware.port`: 5 without the model file, 3 for an unknown board or a port
// the board does not have.
int detectHardware(Hardware& hardware);
// Reads the card id (its first word); 4 when the card file is missing or empty.
int readCardId(Hardware& hardware);
// Detection and card id together, as both flows start.
int findHardware(Hardware& hardware);

// Holds the FPGA in reset (false) or lets it run (true); 5 when the reset
// file cannot be written.
int setFpgaRunning(const Hardware& hardware, bool running);

}  // namespace FpgaFlash
