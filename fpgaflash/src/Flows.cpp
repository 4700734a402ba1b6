/*
 * Drives the tool's two flows over the hardware, image and SPI layers. upgrade checks that no
 * process holds an spidev device, finds the board and card, verifies the image's digest and parses
 * it into byte values. It then holds the FPGA in reset while the flash is erased and programmed,
 * lets it run again, and ends with versionCheck, whose result it returns. versionCheck finds the
 * hardware again, lets the FPGA run, opens the register interface into the process-wide fpgaHandle
 * slot, reads and vets the version, and closes that handle whatever the outcome. Each step returns
 * a code from ErrorCodes.h, and the first one other than SUCCESS ends the flow.
 */
#include "Flows.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "ErrorCodes.h"
#include "Hardware.h"
#include "ImageCheck.h"
#include "SpiDevice.h"
#include "SpiFlash.h"
#include "Waits.h"
#include "TextSearch.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace FpgaFlash {

namespace {

// Waits in milliseconds: how long the FPGA stays in reset before the erase, how long it gets to
// boot after programming, and how long it runs after release before the version is read.
const unsigned RESET_HOLD_MS = 1000;
const unsigned BOOT_WAIT_MS = 5000;
const unsigned RELEASE_WAIT_MS = 2000;
const uint8_t VERSION_TARGET = 1;
const uint8_t VERSION_REGISTER = 1;
const uint8_t CONTROL_REGISTER = 0;

const char* const BRSAP_CARD = "BRSAP-LORA-1.5";
const char* const BRSGW_DEFAULT_IMAGE = "/usr/lib/nrv-flash-binaries/brsgw-fpga-v31.hex";
const char* const BRSAP_DEFAULT_IMAGE = "/usr/lib/nrv-flash-binaries/brsap-fpga-v31.hex";

// The board's default image for the card, as a path to open; "" when none.
std::string defaultImage(const Hardware& hardware) {
    // The board model is tested first, so a BRSGW board, including a BRSGW3 whose model also
    // contains "BRSGW", takes the BRSGW image whatever its card; only on other boards does a card
    // id containing BRSAP_CARD pick the BRSAP image.
    if (contains(hardware.boardModel, "BRSGW")) return NRV::Paths::map(BRSGW_DEFAULT_IMAGE);
    if (contains(hardware.cardId, BRSAP_CARD)) return NRV::Paths::map(BRSAP_DEFAULT_IMAGE);
    return std::string();
}

int readVersion(const Hardware& hardware) {
    // A card whose id contains BRSAP_CARD is read through /dev/spidev0.0; every other card is read
    // through the flash device that detectHardware picked for the port.
    const std::string device = contains(hardware.cardId, BRSAP_CARD) ? "/dev/spidev0.0" : hardware.flashDevice;
    int result = setFpgaRunning(hardware, true);
    if (result != SUCCESS) return result;
    waitMilliseconds(RELEASE_WAIT_MS);

    // The opened handle is stored in the process-wide fpgaHandle slot, which versionCheck closes
    // afterwards.
    result = openDevice(device, &fpgaHandle());
    if (result != SUCCESS) return result;
    SpiHandle* handle = fpgaHandle();
    uint8_t version = 0;
    result = registerRead(handle, TARGETED_MODE, VERSION_TARGET, VERSION_REGISTER, &version);
    if (result != SUCCESS) return result;
    const std::vector<int>& supported = supportedVersions();
    // The version must equal one entry of supportedVersions; for example a read of 30 is not in
    // {28, 31, 33, 35, 37} and gives NO_FPGA, which is 1.
    if (std::find(supported.begin(), supported.end(), version) == supported.end()) {
        std::printf("Invalid FPGA version: %u\n", version);
        std::printf("INFO: no FPGA detected or version not supported (v%u)\n", version);
        return NO_FPGA;
    }
    std::printf("Valid FPGA version: %u\n", version);

    // A pulse on the control register of target 1, then target 0's control
    // register cleared, as the radio driver expects to find the FPGA.
    registerWrite(handle, TARGETED_MODE, VERSION_TARGET, CONTROL_REGISTER, 1);
    registerWrite(handle, TARGETED_MODE, VERSION_TARGET, CONTROL_REGISTER, 0);
    uint8_t ignored = 0;
    // Only whether this read succeeds matters; the value it reads is dropped.
    if (registerRead(handle, TARGETED_MODE, 0, VERSION_REGISTER, &ignored) != SUCCESS) return REGISTER_READ_FAILED;
    if (registerWrite(handle, TARGETED_MODE, 0, CONTROL_REGISTER, 0) != SUCCESS) return REGISTER_WRITE_FAILED;
    return SUCCESS;
}

}  // namespace

const std::vector<int>& supportedVersions() {
    static const std::vector<int> versions = {28, 31, 33, 35, 37};
    return versions;
}

// The listing is scanned before lsof's status is looked at, so any output line naming spidev
// reports busy whatever the status; only the first such line is printed.
int busyCheck() {
    std::string listing;
    const int status = NRV::System::execute("lsof", {}, listing);
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("spidev") != std::string::npos) {
            std::printf("The accesory card is being used by another process: \n %s\n"
                        "Please close all LoRaWAN processes and try again.\n",
                        line.c_str());
            return DEVICE_BUSY;
        }
    }
    // Without lsof nothing can be told about the bus: writing the flash while
    // the radio uses it would corrupt both, so that counts as busy.
    if (status < 0 || status == 127) {
        std::puts("Unable to run lsof to see whether the accessory card is in use");
        return DEVICE_BUSY;
    }
    return SUCCESS;
}

int upgrade(const std::string& imagePath, int port) {
    int result = busyCheck();
    if (result != SUCCESS) return result;

    std::puts("Checking hardware compatibility");
    Hardware hardware;
    hardware.port = port;
    result = findHardware(hardware);
    if (result != SUCCESS) return result;

    // An explicit path wins; without one, defaultImage may still yield "", which ends the flow
    // with IMAGE_NOT_FOUND.
    const std::string image = imagePath.empty() ? defaultImage(hardware) : imagePath;
    if (image.empty()) {
        std::puts("No upgrade file for this card; give one with -i");
        return IMAGE_NOT_FOUND;
    }
    // The bytes checked here are the bytes programmed: the file is not read again.
    std::string bytes;
    result = checkImage(hardware.cardId, image, bytes);
    if (result != SUCCESS) return result;
    // The programmed bytes come from this parse, so the text is emptied once the values are taken.
    const std::vector<uint8_t> values = imageValues(bytes);
    bytes.clear();

    // An open register interface is closed and cleared before the FPGA is put in reset, so
    // fpgaHandle is null while the flash is rewritten.
    if (fpgaHandle() != nullptr) {
        std::puts("WARNING: concentrator was connected");
        closeFpgaHandle();
    }
    result = setFpgaRunning(hardware, false);
    if (result != SUCCESS) return result;
    waitMilliseconds(RESET_HOLD_MS);

    // programImage writes from page 0 onwards into the flash this erase has just blanked.
    result = eraseFlash(hardware);
    if (result != SUCCESS) return result;
    std::puts("Programming flash");
    result = programImage(hardware, values);
    if (result != SUCCESS) return result;

    std::puts("Write Complete. Resetting FPGA");
    result = setFpgaRunning(hardware, true);
    if (result != SUCCESS) return result;
    waitMilliseconds(BOOT_WAIT_MS);

    std::puts("Reading New FPGA configuration");
    // The upgrade counts as done only when versionCheck, which detects the hardware again, finds a
    // supported version on the newly booted FPGA.
    return versionCheck(port);
}

int versionCheck(int port) {
    std::puts("Checking hardware compatibility");
    Hardware hardware;
    hardware.port = port;
    const int found = findHardware(hardware);
    if (found != SUCCESS) return found;
    const int result = readVersion(hardware);
    // The register interface is left closed whatever the outcome.
    if (fpgaHandle() != nullptr) closeFpgaHandle();
    return result;
}

}  // namespace FpgaFlash
