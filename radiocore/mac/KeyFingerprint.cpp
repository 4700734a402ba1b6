/*
 * Computes a short check value for a key: it AES-encrypts an all-zero block under the key and
 * returns the first three bytes of the result as hex text.
 */
#include "Lora/KeyFingerprint.h"

#include "Lora/Aes.h"
#include "nrv/Text.h"

namespace Lora {

std::string keyFingerprint(const CypherKey& key) {
    constexpr std::size_t CHECK_VALUE_SIZE = 3;
    AesContext context;
    aesSetKey(key.data, static_cast<uint8_t>(CypherKey::SIZE), context);
    const uint8_t zeroBlock[AES_BLOCK_SIZE] = {};
    uint8_t encrypted[AES_BLOCK_SIZE] = {};
    aesEncryptBlock(zeroBlock, encrypted, context);
    return NRV::Text::formatHex(encrypted, CHECK_VALUE_SIZE);
}

}  // namespace Lora
