/*
 * Derives an eight-byte identifier from a name's CRC-64, written big-endian and returned as hex
 * with leading zeros kept.
 */
#include "Util/ByteOrder.h"
#include "Util/Crc64.h"
#include "Util/HexText.h"

std::string euiFromName(const std::string& name, uint8_t* output) {
    uint64_t crc = crc64Update(0, reinterpret_cast<const uint8_t*>(name.data()), name.size());
    uint64ToBytesBE(crc, 8, output);
    return bytesToHex(output, 8, true);
}
