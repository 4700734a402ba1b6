// The work every uplink costs the network server, our implementation next to
// OpenSSL: the data MIC of the frame and the decryption of its payload.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "Lora/LoraCrypto.h"
#include "OpenSslOracle.h"

namespace {

// DevAddr and FCnt as the frame header carries them, low byte first, so the blocks built by
// frameBlock and the bytes of typicalUplink agree.
constexpr uint32_t DEV_ADDR = 0x26011BDA;
constexpr uint32_t FRAME_COUNTER = 0x1234;
constexpr std::size_t PAYLOAD_OFFSET = 9;  // MHDR, DevAddr, FCtrl, FCnt, FPort
constexpr std::size_t PAYLOAD_SIZE = 20;

const uint8_t NETWORK_KEY[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t APPLICATION_KEY[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                     0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// A typical unconfirmed uplink: 9 header bytes, 20 payload bytes, the MIC.
std::vector<uint8_t> typicalUplink() {
    // MHDR 0x40, DevAddr 0x26011BDA and FCnt 0x1234 low byte first, FCtrl 0 and FPort 0x0A; with
    // 20 payload bytes and 4 MIC bytes the frame is 33 bytes.
    std::vector<uint8_t> frame = {0x40, 0xDA, 0x1B, 0x01, 0x26, 0x00, 0x34, 0x12, 0x0A};
    for (std::size_t i = 0; i < PAYLOAD_SIZE; ++i) frame.push_back(static_cast<uint8_t>(i * 7));
    // The four MIC bytes stay zero: neither benchmark checks a MIC, both compute one over the
    // first 29 bytes.
    frame.resize(frame.size() + 4);
    return frame;
}

// B0 and A(i) for this frame.
void frameBlock(uint8_t block[16], uint8_t tag, uint8_t last) {
    // Byte 5, the direction, is left 0 by the memset, which in LoRaWAN means uplink.
    std::memset(block, 0, 16);
    block[0] = tag;
    for (int i = 0; i < 4; ++i) {
        block[6 + i] = static_cast<uint8_t>(DEV_ADDR >> (8 * i));
        block[10 + i] = static_cast<uint8_t>(FRAME_COUNTER >> (8 * i));
    }
    // For B0 this is the signed length, 29 here; for A(i) it is the block index.
    block[15] = last;
}

void BM_OursUplinkMicAndDecrypt(benchmark::State& state) {
    const Lora::CypherKey networkKey(NETWORK_KEY);
    const Lora::CypherKey applicationKey(APPLICATION_KEY);
    std::vector<uint8_t> frame = typicalUplink();
    uint8_t mic[4];
    uint8_t plain[PAYLOAD_SIZE];
    for (auto _ : state) {
        // size() - 4 leaves the zeroed MIC slot out, so the MIC covers 29 bytes, as signedLength
        // does in the OpenSSL run.
        Lora::computeDataMic(frame.data(), frame.size() - 4, networkKey, DEV_ADDR, Lora::DIRECTION_UPLINK,
                             FRAME_COUNTER, mic);
        Lora::cryptFramePayload(frame.data() + PAYLOAD_OFFSET, PAYLOAD_SIZE, applicationKey, DEV_ADDR,
                                Lora::DIRECTION_UPLINK, FRAME_COUNTER, plain);
        benchmark::DoNotOptimize(mic);
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_OursUplinkMicAndDecrypt);

void BM_OpenSslUplinkMicAndDecrypt(benchmark::State& state) {
    std::vector<uint8_t> frame = typicalUplink();
    const std::size_t signedLength = frame.size() - 4;
    // CMAC with AES-128 picked by the cipher parameter; the MAC and both contexts are made once,
    // reused by every iteration and freed after the loop.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* macContext = EVP_MAC_CTX_new(mac);
    EVP_CIPHER_CTX* cipherContext = EVP_CIPHER_CTX_new();
    // A writable array because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
    char cipherName[] = "AES-128-CBC";
    OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("cipher", cipherName, 0), OSSL_PARAM_construct_end()};
    uint8_t b0[16];
    // Built once outside the loop since the frame never changes: tag 0x49, length 29.
    frameBlock(b0, 0x49, static_cast<uint8_t>(signedLength));
    uint8_t blocks[32];
    // A(1) and A(2) give 32 key-stream bytes, enough for the 20-byte payload.
    frameBlock(blocks, 0x01, 1);
    frameBlock(blocks + 16, 0x01, 2);

    uint8_t tag[16];
    uint8_t keyStream[32];
    uint8_t plain[PAYLOAD_SIZE];
    for (auto _ : state) {
        // Each frame comes from another device, so both keys are set anew.
        std::size_t tagLength = 0;
        EVP_MAC_init(macContext, NETWORK_KEY, 16, parameters);
        EVP_MAC_update(macContext, b0, 16);
        EVP_MAC_update(macContext, frame.data(), signedLength);
        // The full 16-byte CMAC is kept; a LoRaWAN MIC is its first four bytes, and only the cost
        // matters here.
        EVP_MAC_final(macContext, tag, &tagLength, sizeof(tag));

        int written = 0;
        EVP_EncryptInit_ex(cipherContext, EVP_aes_128_ecb(), nullptr, APPLICATION_KEY, nullptr);
        // No padding, so 32 input bytes give exactly 32 output bytes.
        EVP_CIPHER_CTX_set_padding(cipherContext, 0);
        EVP_EncryptUpdate(cipherContext, keyStream, &written, blocks, sizeof(blocks));
        // Decryption is the XOR of the payload with the first 20 key-stream bytes; the last 12 go
        // unused.
        for (std::size_t i = 0; i < PAYLOAD_SIZE; ++i) plain[i] = frame[PAYLOAD_OFFSET + i] ^ keyStream[i];
        benchmark::DoNotOptimize(tag);
        benchmark::DoNotOptimize(plain);
    }
    EVP_CIPHER_CTX_free(cipherContext);
    EVP_MAC_CTX_free(macContext);
    EVP_MAC_free(mac);
}
BENCHMARK(BM_OpenSslUplinkMicAndDecrypt);

}  // namespace

BENCHMARK_MAIN();
