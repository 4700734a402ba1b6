#pragma once
// The board and the LoRa accessory cards this process runs on, found once at
// start and never changed afterwards.
#include <string>

struct HardwareFlags {
    bool gateway3Base = false;      // board BRSGW3AC or BRSGW3-BB
    bool gateway3Lora16 = false;    // board BRSGW3-LORA16
    bool accessPoint3 = false;      // board BRSAP3...
    bool quilloraPlatform = false;  // the Quillora platform of the maker
    bool sx1303Card = false;        // a PXBD-003-0.0 card in either slot
    bool v2Card = false;            // a PXBD-LORA-2.1 card in slot 1
    bool sixteenChannel = false;    // two concentrators, or a 16-channel board
};

HardwareFlags& hardwareFlags();

// What the board's I/O driver files and /etc/issue say (missing files read
// as empty texts).
struct BoardIdentity {
    std::string hwVersion;
    std::string productId;
    std::string card1HwVersion;
    std::string card2HwVersion;
    std::string card1ProductId;
    std::string card2ProductId;
    bool issueNamesQuillora = false;  // /etc/issue holds "Quillora Platform"
};

BoardIdentity readBoardIdentity();
HardwareFlags classifyHardware(const BoardIdentity& board);

// Reads the board identity and sets hardwareFlags(). First thing at start.
void detectHardware();
