/*
 * Provides the LoRaWAN frame cryptography built on AES and AES-CMAC. Data frame MICs run CMAC over
 * a B0 block followed by the message, while join MICs run CMAC over the message alone. Frame
 * payloads are XORed with a keystream made by encrypting the A(i) blocks, which share B0's layout
 * through buildFrameBlock. Session keys come from one AES key schedule, encrypting a tagged block
 * that holds the nonce, NetID and DevNonce.
 */
#include "Lora/LoraCrypto.h"

#include <algorithm>
#include <cstring>

#include "Lora/Aes.h"
#include "Lora/AesCmac.h"
#include "Lora/ByteOrder.h"

namespace Lora {
namespace {

constexpr uint8_t MIC_BLOCK_TAG = 0x49;
constexpr uint8_t PAYLOAD_BLOCK_TAG = 0x01;
constexpr uint8_t NETWORK_KEY_TAG = 0x01;
constexpr uint8_t APPLICATION_KEY_TAG = 0x02;

// The B0 and A(i) blocks share their layout; only the tag and the last byte
// differ.
void buildFrameBlock(uint8_t block[AES_BLOCK_SIZE], uint8_t tag, uint8_t direction, uint32_t devAddr,
                     uint32_t frameCounter, uint8_t lastByte) {
    // Zeroing first leaves bytes 1 to 4 and byte 14 at zero, since the writes below never touch
    // them.
    std::memset(block, 0, AES_BLOCK_SIZE);
    block[0] = tag;
    // Any direction value other than DIRECTION_UPLINK is encoded as 1.
    block[5] = (direction == DIRECTION_UPLINK) ? 0 : 1;
    writeUint32LE(block + 6, devAddr);
    writeUint32LE(block + 10, frameCounter);
    block[15] = lastByte;
}

void deriveOneKey(const AesContext& context, uint8_t tag, const uint8_t nonce[3], const uint8_t netId[3],
                  uint16_t devNonce, uint8_t key[CypherKey::SIZE]) {
    // Zero-initialising the block leaves bytes 9 to 15 as zero padding after the DevNonce.
    uint8_t block[AES_BLOCK_SIZE] = {};
    block[0] = tag;
    for (int i = 0; i < 3; ++i) {
        // Each three-byte array is written in reverse order. For example, nonce {a, b, c} lands in
        // block[1..3] as c, b, a.
        block[1 + i] = nonce[2 - i];
        block[4 + i] = netId[2 - i];
    }
    writeUint16LE(block + 7, devNonce);
    // The encrypted block itself is the derived key.
    aesEncryptBlock(block, key, context);
}

}  // namespace

void computeDataMic(const uint8_t* message, std::size_t length, const CypherKey& key, uint32_t devAddr,
                    uint8_t direction, uint32_t frameCounter, uint8_t mic[LORA_MIC_SIZE]) {
    uint8_t b0[AES_BLOCK_SIZE];
    // The last byte of B0 carries the message length, narrowed to 8 bits.
    buildFrameBlock(b0, MIC_BLOCK_TAG, direction, devAddr, frameCounter, static_cast<uint8_t>(length));
    AesCmacContext cmac;
    aesCmacInit(cmac);
    aesCmacSetKey(cmac, key.data);
    aesCmacUpdate(cmac, b0, sizeof(b0));
    aesCmacUpdate(cmac, message, length);
    uint8_t tag[AES_BLOCK_SIZE];
    aesCmacFinal(tag, cmac);
    // The MIC is the leading LORA_MIC_SIZE bytes of the full CMAC tag.
    std::memcpy(mic, tag, LORA_MIC_SIZE);
}

void computeJoinMic(const uint8_t* message, std::size_t length, const CypherKey& key,
                    uint8_t mic[LORA_MIC_SIZE]) {
    AesCmacContext cmac;
    aesCmacInit(cmac);
    aesCmacSetKey(cmac, key.data);
    aesCmacUpdate(cmac, message, length & 0xFF);
    uint8_t tag[AES_BLOCK_SIZE];
    aesCmacFinal(tag, cmac);
    std::memcpy(mic, tag, LORA_MIC_SIZE);
}

void cryptFramePayload(const uint8_t* input, std::size_t length, const CypherKey& key, uint32_t devAddr,
                       uint8_t direction, uint32_t frameCounter, uint8_t* output) {
    // With nothing to process, no key is set and output is left untouched.
    if (length == 0) return;
    AesContext context;
    aesSetKey(key.data, CypherKey::SIZE, context);
    // This is a ceiling division. A 17-byte payload gives (17 + 15) / 16 = 2 blocks.
    const std::size_t blocks = (length + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE;
    // The counter starts at 1 and becomes the last byte of each A(i) block.
    for (std::size_t i = 1; i <= blocks; ++i) {
        uint8_t keyStream[AES_BLOCK_SIZE];
        buildFrameBlock(keyStream, PAYLOAD_BLOCK_TAG, direction, devAddr, frameCounter, static_cast<uint8_t>(i));
        // The block is encrypted in place, which turns A(i) into that block's keystream.
        aesEncryptBlock(keyStream, keyStream, context);
        const std::size_t offset = (i - 1) * AES_BLOCK_SIZE;
        // The final block may be partial. With length 17, block 2 has offset 16 and count min(16,
        // 1) = 1.
        const std::size_t count = std::min(AES_BLOCK_SIZE, length - offset);
        // Because this is a plain XOR, the same call both encrypts and decrypts.
        for (std::size_t j = 0; j < count; ++j) output[offset + j] = input[offset + j] ^ keyStream[j];
    }
}

void encryptJoinAccept(const uint8_t* input, std::size_t length, const CypherKey& key, uint8_t* output) {
    AesContext context;
    aesSetKey(key.data, CypherKey::SIZE, context);
    // The join accept is encrypted with AES decryption, so the device can recover it with AES
    // encryption alone. Only whole 16-byte blocks are processed, at most two. Output bytes past
    // the last whole block, or past 32, are not written.
    if (length >= AES_BLOCK_SIZE) aesDecryptBlock(input, output, context);
    if (length >= 2 * AES_BLOCK_SIZE) aesDecryptBlock(input + AES_BLOCK_SIZE, output + AES_BLOCK_SIZE, context);
}

void deriveSessionKeys(const CypherKey& rootKey, const uint8_t nonce[3], const uint8_t netId[3],
                       uint16_t devNonce, uint8_t networkSessionKey[CypherKey::SIZE],
                       uint8_t applicationSessionKey[CypherKey::SIZE]) {
    AesContext context;
    // One key schedule serves both derivations; the two session keys differ only in their tag
    // byte.
    aesSetKey(rootKey.data, CypherKey::SIZE, context);
    deriveOneKey(context, NETWORK_KEY_TAG, nonce, netId, devNonce, networkSessionKey);
    deriveOneKey(context, APPLICATION_KEY_TAG, nonce, netId, devNonce, applicationSessionKey);
}

}  // namespace Lora
