/*
 * Identifies the gateway hardware. readBoardIdentity reads the first line of the base board's and
 * both LoRa cards' identity files under the nrv-io sysfs directory, and checks /etc/issue.
 * classifyHardware turns these into flags, and detectHardware stores them in the process-wide
 * HardwareFlags that hardwareFlags() returns. A file that cannot be read gives an empty string,
 * which matches none of the tests, so the flags that depend on it stay false.
 */
#include "Process/HardwareFlags.h"

#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {

const char* const IO_DIRECTORY = "/sys/devices/platform/nrv-io";

const char* const SX1303_CARD = "PXBD-003-0.0";
const char* const V15_CARD = "PXBD-LORA-1.5";
const char* const V21_CARD = "PXBD-LORA-2.1";
const char* const ISM2400_CARD = "PXBD-LORA-2G4-0.0";

std::string readFirstLine(const std::string& boardPath) {
    std::string content;
    // Paths::map is applied before reading; a read failure gives an empty line.
    if (!NRV::System::readFile(NRV::Paths::map(boardPath), content)) return std::string();
    std::size_t offset = 0;
    std::string line;
    NRV::Text::getLine(content, offset, line);
    return line;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Both cards must carry the part; one card alone does not count.
bool bothContain(const BoardIdentity& board, const char* part) {
    return contains(board.card1ProductId, part) && contains(board.card2ProductId, part);
}

bool bothCards(const BoardIdentity& board, const char* hwVersion) {
    return board.card1HwVersion == hwVersion && board.card2HwVersion == hwVersion;
}

}  // namespace

HardwareFlags& hardwareFlags() {
    static HardwareFlags flags;
    return flags;
}

BoardIdentity readBoardIdentity() {
    const std::string io = IO_DIRECTORY;
    BoardIdentity board;
    board.hwVersion = readFirstLine(io + "/hw-version");
    board.productId = readFirstLine(io + "/product-id");
    board.card1HwVersion = readFirstLine(io + "/lora/hw-version");
    board.card2HwVersion = readFirstLine(io + "/lora-2/hw-version");
    board.card1ProductId = readFirstLine(io + "/lora/product-id");
    board.card2ProductId = readFirstLine(io + "/lora-2/product-id");
    std::string issue;
    board.issueNamesQuillora =
        NRV::System::readFile(NRV::Paths::map("/etc/issue"), issue) && contains(issue, "Quillora Platform");
    return board;
}

HardwareFlags classifyHardware(const BoardIdentity& board) {
    HardwareFlags flags;
    // Only the first matching test in this chain applies. BRSGW3AC, BRSGW3-BB and BRSGW3-LORA16
    // also start with BRSGW, so they are checked first. Any other BRSGW board is a Quillora
    // platform only when /etc/issue names it.
    if (contains(board.hwVersion, "BRSGW3AC") || contains(board.hwVersion, "BRSGW3-BB")) {
        flags.gateway3Base = true;
    } else if (contains(board.hwVersion, "BRSGW3-LORA16")) {
        flags.gateway3Lora16 = true;
    } else if (NRV::Text::startsWith(board.hwVersion, "BRSGW")) {
        flags.quilloraPlatform = board.issueNamesQuillora;
    } else if (NRV::Text::startsWith(board.hwVersion, "BRSAP3")) {
        flags.accessPoint3 = true;
    }
    // Separate from the chain above, so it can set quilloraPlatform on any base board. Example:
    // product id BRSAP3A sets it, but BRSAP3 does not.
    if (NRV::Text::startsWith(board.productId, "BRSAP") && NRV::Text::endsWith(board.productId, "A")) {
        flags.quilloraPlatform = true;
    }

    // True when either card is the SX1303 card, unlike the pair tests below.
    flags.sx1303Card = board.card1HwVersion == SX1303_CARD || board.card2HwVersion == SX1303_CARD;

    // The first matching pair decides.
    if (bothCards(board, V15_CARD)) {
        // Example: two PXBD-LORA-1.5 cards whose product ids both contain 868 give sixteen
        // channels; one with 868 and one with 915 do not.
        flags.sixteenChannel = bothContain(board, "868") || bothContain(board, "915");
    } else if (bothCards(board, SX1303_CARD)) {
        flags.sixteenChannel = bothContain(board, "E00") || bothContain(board, "U00");
    } else if (bothCards(board, ISM2400_CARD)) {
        flags.sixteenChannel = true;
    } else if (board.card1HwVersion == V21_CARD) {
        flags.v2Card = true;
        flags.sixteenChannel = true;
    } else if (flags.gateway3Lora16) {
        flags.sixteenChannel = true;
    }
    return flags;
}

// The stored flags are replaced whole, not merged.
void detectHardware() { hardwareFlags() = classifyHardware(readBoardIdentity()); }
