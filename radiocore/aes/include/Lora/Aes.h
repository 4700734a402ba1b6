#pragma once
// AES block cipher (128-, 192- and 256-bit keys) on caller-owned contexts.
// Nothing here allocates, locks or keeps state between calls.
#include <cstddef>
#include <cstdint>

namespace Lora {

constexpr std::size_t AES_BLOCK_SIZE = 16;
constexpr uint8_t AES_OK = 0;
constexpr uint8_t AES_FAILED = 255;

// The expanded key: up to 15 round keys and the round count (10, 12 or 14).
// A round count of 0 marks a context without a usable key.
struct AesContext {
    uint8_t roundKeys[240];
    uint8_t rounds;
};

// Expands a 16-, 24- or 32-byte key (the length is taken modulo 256).
// Any other length answers AES_FAILED and only clears the round count.
uint8_t aesSetKey(const uint8_t* key, uint8_t length, AesContext& context);

// One 16-byte block; input and output may be the same buffer. AES_FAILED,
// with nothing written, when the context holds no key.
uint8_t aesEncryptBlock(const uint8_t input[AES_BLOCK_SIZE], uint8_t output[AES_BLOCK_SIZE],
                        const AesContext& context);
uint8_t aesDecryptBlock(const uint8_t input[AES_BLOCK_SIZE], uint8_t output[AES_BLOCK_SIZE],
                        const AesContext& context);

}  // namespace Lora
