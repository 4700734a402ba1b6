#pragma once
// AES-CMAC with a 128-bit key, fed incrementally.
#include <cstddef>
#include <cstdint>

#include "Lora/Aes.h"

namespace Lora {

struct AesCmacContext {
    AesContext aes;
    uint8_t x[AES_BLOCK_SIZE];        // chaining value
    uint8_t pending[AES_BLOCK_SIZE];  // last block received, possibly partial
    uint32_t pendingCount;            // bytes in `pending`, 0..16
};

// Clears the key schedule, the chaining value and the pending block.
void aesCmacInit(AesCmacContext& context);
void aesCmacSetKey(AesCmacContext& context, const uint8_t key[AES_BLOCK_SIZE]);
void aesCmacUpdate(AesCmacContext& context, const uint8_t* data, std::size_t length);
void aesCmacFinal(uint8_t tag[AES_BLOCK_SIZE], AesCmacContext& context);

}  // namespace Lora
