/*
 * Converts console words to EUIs, keys and DevAddrs, and converts DevAddrs and keys back to text.
 * Hex bytes are read through hexToBytes, and DevAddr digits by a local digit reader. The key
 * checks share one all-bytes test.
 */
#include "EuiWords.h"

#include <cctype>

#include "Util/HexText.h"

namespace ConsoleText {

namespace {

bool allBytesAre(const Lora::CypherKey& key, uint8_t byte) {
    for (std::size_t index = 0; index < Lora::CypherKey::SIZE; ++index)
        if (key.data[index] != byte) return false;
    return true;
}

// Goes through unsigned char so that characters with the high bit set never compare as negative.
// Returns -1 for anything that is not a hex digit.
int hexDigitValue(char character) {
    const unsigned char c = static_cast<unsigned char>(character);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool readWholeEui(const std::string& text, Lora::EUI& eui) {
    // The EUI is reset before reading, so a failed or short read leaves only what hexToBytes wrote
    // into it.
    eui = Lora::EUI(std::string());
    const bool read = hexToBytes(text, eui.data, Lora::EUI::SIZE, true);
    // 16 is eight hex pairs with no separators; 23 is eight pairs with seven separators between
    // them.
    return read && (text.size() == 16 || text.size() == 23);
}

bool readKey(const std::string& text, Lora::CypherKey& key) {
    // The key is read into a temporary copy, so the caller's key changes only on success.
    Lora::CypherKey read;
    if (!hexToBytes(text, read.data, Lora::CypherKey::SIZE, true)) return false;
    if (allBytesAre(read, 0x00)) return false;
    key = read;
    return true;
}

uint32_t readDevAddrWord(const std::string& word) {
    // After the optional "0x", the first character must be a hex digit. "" and "0x" alone both
    // give FFFFFFFF.
    std::size_t position = word.compare(0, 2, "0x") == 0 ? 2 : 0;
    if (position >= word.size() || hexDigitValue(word[position]) < 0) return 0xFFFFFFFFu;
    uint32_t value = 0;
    for (; position < word.size(); ++position) {
        const char c = word[position];
        const int digit = hexDigitValue(c);
        if (digit >= 0) {
            // Shifting pushes the high digits out of 32 bits. "0x1A:2B" gives 0x1A2B, and
            // "12-34zz" stops at 'z' and gives 0x1234.
            value = (value << 4) | static_cast<uint32_t>(digit);
        } else if (c != '-' && c != ':') {
            break;
        }
    }
    return value;
}

std::string devAddrText(uint32_t devAddr) { return uint64ToHex(devAddr, 8, ':'); }

std::string keyTextOrNotSet(const Lora::CypherKey& key) {
    if (allBytesAre(key, 0x00) || key.isNotSet()) return "(Not Set)";
    return key.text();
}

}  // namespace ConsoleText
