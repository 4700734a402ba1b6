#pragma once
// The tool's two flows and the check that no other program uses the SPI bus.
#include <string>
#include <vector>

namespace FpgaFlash {

const std::vector<int>& supportedVersions();

// 6 (printing the first open file of the machine that names an spidev
// device) when another process uses one, else 0.
int busyCheck();

// Checks the image for the card on `port` and rewrites the card's flash from
// it; an empty path takes the board's default image when it has one.
int upgrade(const std::string& imagePath, int port);

// Lets the FPGA on `port` run and reads its version register: 0 for a
// supported version, 1 for none.
int versionCheck(int port);

}  // namespace FpgaFlash
