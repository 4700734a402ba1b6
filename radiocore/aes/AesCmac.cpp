// AES-CMAC: the last block of the message, full or partial, is held back
// until the final step, which pads it and mixes in the matching subkey.
#include "Lora/AesCmac.h"

#include <algorithm>
#include <cstring>

namespace Lora {
namespace {

void xorInto(uint8_t* target, const uint8_t* source) {
    for (std::size_t i = 0; i < AES_BLOCK_SIZE; ++i) target[i] ^= source[i];
}

// Doubling in GF(2^128) as the subkey generation wants it.
void deriveSubkey(const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]) {
    const bool carry = (in[0] & 0x80) != 0;
    for (std::size_t i = 0; i < AES_BLOCK_SIZE; ++i) {
        const uint8_t nextBit = (i + 1 < AES_BLOCK_SIZE) ? static_cast<uint8_t>(in[i + 1] >> 7) : 0;
        out[i] = static_cast<uint8_t>((in[i] << 1) | nextBit);
    }
    if (carry) out[AES_BLOCK_SIZE - 1] ^= 0x87;
}

}  // namespace

void aesCmacInit(AesCmacContext& context) {
    std::memset(&context.aes, 0, sizeof(context.aes));
    std::memset(context.x, 0, sizeof(context.x));
    std::memset(context.pending, 0, sizeof(context.pending));
    context.pendingCount = 0;
}

void aesCmacSetKey(AesCmacContext& context, const uint8_t key[AES_BLOCK_SIZE]) {
    aesSetKey(key, AES_BLOCK_SIZE, context.aes);
}

void aesCmacUpdate(AesCmacContext& context, const uint8_t* data, std::size_t length) {
    while (length > 0) {
        if (context.pendingCount == AES_BLOCK_SIZE) {
            // More data follows, so the pending block is not the last one.
            xorInto(context.x, context.pending);
            aesEncryptBlock(context.x, context.x, context.aes);
            context.pendingCount = 0;
        }
        const std::size_t taken = std::min<std::size_t>(AES_BLOCK_SIZE - context.pendingCount, length);
        std::memcpy(context.pending + context.pendingCount, data, taken);
        context.pendingCount += static_cast<uint32_t>(taken);
        data += taken;
        length -= taken;
    }
}

void aesCmacFinal(uint8_t tag[AES_BLOCK_SIZE], AesCmacContext& context) {
    uint8_t zero[AES_BLOCK_SIZE] = {};
    uint8_t l[AES_BLOCK_SIZE] = {};
    uint8_t subkey[AES_BLOCK_SIZE];
    aesEncryptBlock(zero, l, context.aes);
    deriveSubkey(l, subkey);

    uint8_t last[AES_BLOCK_SIZE] = {};
    std::memcpy(last, context.pending, context.pendingCount);
    if (context.pendingCount < AES_BLOCK_SIZE) {
        uint8_t k1[AES_BLOCK_SIZE];
        std::memcpy(k1, subkey, AES_BLOCK_SIZE);
        deriveSubkey(k1, subkey);
        last[context.pendingCount] = 0x80;
    }
    xorInto(last, subkey);
    xorInto(last, context.x);
    std::memset(tag, 0, AES_BLOCK_SIZE);
    aesEncryptBlock(last, tag, context.aes);
}

}  // namespace Lora
