#pragma once
// LoRaWAN 1.0 frame security: MICs, payload encryption, join-accept
// encryption and session-key derivation. Every function works on the
// caller's buffers and stack only: no heap, no lock, no state.
#include <cstddef>
#include <cstdint>

#include "Lora/CypherKey.h"

namespace Lora {

constexpr std::size_t LORA_MIC_SIZE = 4;

// Direction arguments: what the frame travels; the blocks carry the inverse.
constexpr uint8_t DIRECTION_UPLINK = 1;
constexpr uint8_t DIRECTION_DOWNLINK = 0;

// MIC of a data frame: CMAC over the B0 block followed by the message.
void computeDataMic(const uint8_t* message, std::size_t length, const CypherKey& key, uint32_t devAddr,
                    uint8_t direction, uint32_t frameCounter, uint8_t mic[LORA_MIC_SIZE]);

// MIC of a join request or join accept (length taken modulo 256).
void computeJoinMic(const uint8_t* message, std::size_t length, const CypherKey& key,
                    uint8_t mic[LORA_MIC_SIZE]);

// Encrypts or decrypts a FRMPayload (the same operation both ways). Input
// and output may be the same buffer.
void cryptFramePayload(const uint8_t* input, std::size_t length, const CypherKey& key, uint32_t devAddr,
                       uint8_t direction, uint32_t frameCounter, uint8_t* output);

// Join accepts are sent through the AES decryption so that end devices only
// need the encryption. `input` is the accept after its MAC header, MIC
// included: one block, or two with a channel list. Only whole blocks are
// processed.
void encryptJoinAccept(const uint8_t* input, std::size_t length, const CypherKey& key, uint8_t* output);

// LoRaWAN 1.0 session keys. `nonce` and `netId` are given most significant
// byte first. The keys come out as bytes (wrap them in a CypherKey), which
// keeps this free of allocations.
void deriveSessionKeys(const CypherKey& rootKey, const uint8_t nonce[3], const uint8_t netId[3],
                       uint16_t devNonce, uint8_t networkSessionKey[CypherKey::SIZE],
                       uint8_t applicationSessionKey[CypherKey::SIZE]);

}  // namespace Lora
