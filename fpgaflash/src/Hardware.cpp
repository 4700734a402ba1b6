/*
 * Finds out which board and accessory card the tool runs on and drives the card's FPGA reset line,
 * all through text files of the I/O driver opened via NRV::Paths::map. detectHardware reads the
 * board model and, from it and hardware.port, fills the card's id path, reset path and flash
 * device. readCardId and setFpgaRunning use those paths, so detection must run first, as
 * findHardware does. Each function prints its own failure text and returns a code from
 * ErrorCodes.h.
 */
#include "Hardware.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ErrorCodes.h"
#include "TextSearch.h"
#include "nrv/Paths.h"

namespace FpgaFlash {

namespace {

const char* const NOT_PERMITTED_TEXT = "Unable to lock file, are you root?";

// All three fields are board paths; for example folder "lora-2" gives
// /sys/devices/platform/nrv-io/lora-2/hw-version and /sys/devices/platform/nrv-io/lora-2/creset.
void useCard(Hardware& hardware, const std::string& folder, const char* flashDevice) {
    const std::string base = "/sys/devices/platform/nrv-io/" + folder;
    hardware.cardIdPath = base + "/hw-version";
    hardware.resetPath = base + "/creset";
    hardware.flashDevice = flashDevice;
}

}  // namespace

int detectHardware(Hardware& hardware) {
    std::ifstream modelFile(NRV::Paths::map(BOARD_MODEL_PATH));
    if (!modelFile) {
        std::puts(NOT_PERMITTED_TEXT);
        return NOT_PERMITTED;
    }
    // getline does not empty the string when the file holds no text, so clearing first makes an
    // empty model file yield an empty model, which matches no board and returns
    // BOARD_NOT_SUPPORTED.
    hardware.boardModel.clear();
    std::getline(modelFile, hardware.boardModel);
    const std::string& model = hardware.boardModel;
    const int port = hardware.port;

    if (contains(model, "BRSAP")) {
        if (port != 0) {
            std::puts("Path argument is not supported on this device. Exiting.");
            return BOARD_NOT_SUPPORTED;
        }
        useCard(hardware, "lora", "/dev/spidev0.1");
    } else if (contains(model, "BRSGW3")) {
        // On a BRSGW3, port 2 uses the second card's folder and spidev1.2, while ports 0 and 1
        // both name the first card.
        if (port == 2) {
            useCard(hardware, "lora-2", "/dev/spidev1.2");
        } else if (port == 0 || port == 1) {
            useCard(hardware, "lora", "/dev/spidev0.2");
        } else {
            return BOARD_NOT_SUPPORTED;
        }
    } else if (contains(model, "BRSGW")) {
        if (port == 1) {
            useCard(hardware, "ap1", "/dev/spidev32766.2");
        } else if (port == 2) {
            useCard(hardware, "ap2", "/dev/spidev32765.2");
        } else if (port == 0) {
            useCard(hardware, "lora", "/dev/spidev0.0");
        } else {
            return BOARD_NOT_SUPPORTED;
        }
    } else {
        return BOARD_NOT_SUPPORTED;
    }
    return SUCCESS;
}

int readCardId(Hardware& hardware) {
    std::ifstream cardFile(NRV::Paths::map(hardware.cardIdPath));
    hardware.cardId.clear();
    // The stream operator takes only the first white-space-separated word, so a trailing newline
    // and any further words are left out.
    if (cardFile) cardFile >> hardware.cardId;
    // An empty file tells no more than a missing one: no card answers there.
    if (hardware.cardId.empty()) {
        std::puts("Could not connect to hardware. Verify accessory port argument?");
        return CARD_NOT_READABLE;
    }
    std::printf("Found Valid Hardware: %s\n", hardware.cardId.c_str());
    return SUCCESS;
}

int findHardware(Hardware& hardware) {
    const int detected = detectHardware(hardware);
    return detected != SUCCESS ? detected : readCardId(hardware);
}

int setFpgaRunning(const Hardware& hardware, bool running) {
    // One write(2) of one character: the driver acts on each store it gets.
    const int fd = ::open(NRV::Paths::map(hardware.resetPath).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const char state = running ? '1' : '0';
    // When open failed, fd is negative, nothing is written and written stays false, so one message
    // and one code cover both failures.
    const bool written = fd >= 0 && ::write(fd, &state, 1) == 1;
    // A failed close returns NOT_PERMITTED without printing, even when the write went through.
    if (fd >= 0 && ::close(fd) != 0) return NOT_PERMITTED;
    if (!written) {
        std::puts(NOT_PERMITTED_TEXT);
        return NOT_PERMITTED;
    }
    return SUCCESS;
}

}  // namespace FpgaFlash
