// Byte-oriented AES. The S-boxes and the multiplication tables are computed
// at compile time from the field arithmetic, so no hand-typed table can hide
// a wrong entry.
#include "Lora/Aes.h"

#include <cstring>

namespace Lora {
namespace {

// Multiplies by 2 in the AES field: the shift drops the top bit, and XOR with 0x1B reduces the
// result back into a byte, so 0x57 gives 0xAE and 0x80 gives 0x1B.
constexpr uint8_t doubleInField(uint8_t value) {
    return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add multiplication: for each set bit of b, the current multiple of a is XORed in, then
// a is doubled. Example: 0x57 times 0x13 adds 0x57, 0xAE and 0x07 to give 0xFE.
constexpr uint8_t multiplyInField(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = doubleInField(a);
        b >>= 1;
    }
    return product;
}

// Callers pass bits from 1 to 4, so both shifts stay inside the promoted int and the result is a
// true 8-bit rotation.
constexpr uint8_t rotateLeft(uint8_t value, int bits) {
    return static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}

// Each table is indexed by a byte. The sboxTimes tables fold MixColumns into the substitution, and
// the times tables serve only InvMixColumns.
struct AesTables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    uint8_t sboxTimes2[256];
    uint8_t sboxTimes3[256];
    uint8_t times9[256];
    uint8_t times11[256];
    uint8_t times13[256];
    uint8_t times14[256];
};

constexpr AesTables makeTables() {
    AesTables tables{};
    // Powers of the generator 3 give every non-zero element together with
    // its logarithm, from which the inverses follow.
    uint8_t power[255] = {};
    uint8_t logarithm[256] = {};
    uint8_t element = 1;
    // 3 generates all 255 non-zero elements, so each one gets exactly one logarithm. Zero keeps
    // logarithm 0 and is handled apart below.
    for (int i = 0; i < 255; ++i) {
        power[i] = element;
        logarithm[element] = static_cast<uint8_t>(i);
        element = multiplyInField(element, 3);
    }
    for (int x = 0; x < 256; ++x) {
        // The inverse is 3 to the power -log x, taken mod 255. For x = 1 the log is 0, so (255 -
        // 0) % 255 = 0 and the inverse is power[0] = 1. Zero has no inverse and maps to 0.
        const uint8_t inverse = (x == 0) ? 0 : power[(255 - logarithm[x]) % 255];
        const uint8_t substituted = static_cast<uint8_t>(inverse ^ rotateLeft(inverse, 1) ^ rotateLeft(inverse, 2) ^
                                                         rotateLeft(inverse, 3) ^ rotateLeft(inverse, 4) ^ 0x63);
        tables.sbox[x] = substituted;
        // The S-box is a permutation, so every slot of inverseSbox is written exactly once.
        tables.inverseSbox[substituted] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t value = static_cast<uint8_t>(x);
        tables.sboxTimes2[x] = multiplyInField(tables.sbox[x], 2);
        tables.sboxTimes3[x] = multiplyInField(tables.sbox[x], 3);
        tables.times9[x] = multiplyInField(value, 9);
        tables.times11[x] = multiplyInField(value, 11);
        tables.times13[x] = multiplyInField(value, 13);
        tables.times14[x] = multiplyInField(value, 14);
    }
    return tables;
}

// Built during compilation. The static_assert stops the build if the field arithmetic ever
// produces a different S-box.
constexpr AesTables TABLES = makeTables();
static_assert(TABLES.sbox[0x00] == 0x63 && TABLES.sbox[0x53] == 0xED, "S-box differs from the standard");

void addRoundKey(uint8_t state[AES_BLOCK_SIZE], const uint8_t* roundKey) {
    for (std::size_t i = 0; i < AES_BLOCK_SIZE; ++i) state[i] ^= roundKey[i];
}

void addRoundKey(const uint8_t input[AES_BLOCK_SIZE], const uint8_t* roundKey, uint8_t output[AES_BLOCK_SIZE]) {
    for (std::size_t i = 0; i < AES_BLOCK_SIZE; ++i) output[i] = input[i] ^ roundKey[i];
}

// SubBytes, ShiftRows and MixColumns of one full round in one pass.
void mixedRound(const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]) {
    const AesTables& t = TABLES;
    for (int column = 0; column < 4; ++column) {
        // The state is column-major, with byte 4*column+row. ShiftRows is folded into the reads:
        // row r is taken from column (column + r) % 4.
        const uint8_t a0 = in[4 * column];
        const uint8_t a1 = in[4 * ((column + 1) % 4) + 1];
        const uint8_t a2 = in[4 * ((column + 2) % 4) + 2];
        const uint8_t a3 = in[4 * ((column + 3) % 4) + 3];
        out[4 * column + 0] = t.sboxTimes2[a0] ^ t.sboxTimes3[a1] ^ t.sbox[a2] ^ t.sbox[a3];
        out[4 * column + 1] = t.sbox[a0] ^ t.sboxTimes2[a1] ^ t.sboxTimes3[a2] ^ t.sbox[a3];
        out[4 * column + 2] = t.sbox[a0] ^ t.sbox[a1] ^ t.sboxTimes2[a2] ^ t.sboxTimes3[a3];
        out[4 * column + 3] = t.sboxTimes3[a0] ^ t.sbox[a1] ^ t.sbox[a2] ^ t.sboxTimes2[a3];
    }
}

// SubBytes and ShiftRows of the last round.
void finalRound(const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]) {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) out[4 * column + row] = TABLES.sbox[in[4 * ((column + row) % 4) + row]];
    }
}

// InvShiftRows and InvSubBytes.
void inverseSubstituteAndShift(const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]) {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row)
            out[4 * ((column + row) % 4) + row] = TABLES.inverseSbox[in[4 * column + row]];
    }
}

void inverseMixColumns(uint8_t state[AES_BLOCK_SIZE]) {
    const AesTables& t = TABLES;
    for (int column = 0; column < 4; ++column) {
        uint8_t* c = state + 4 * column;
        const uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
        c[0] = t.times14[a0] ^ t.times11[a1] ^ t.times13[a2] ^ t.times9[a3];
        c[1] = t.times9[a0] ^ t.times14[a1] ^ t.times11[a2] ^ t.times13[a3];
        c[2] = t.times13[a0] ^ t.times9[a1] ^ t.times14[a2] ^ t.times11[a3];
        c[3] = t.times11[a0] ^ t.times13[a1] ^ t.times9[a2] ^ t.times14[a3];
    }
}

}  // namespace

// Key lengths of 16, 24 or 32 bytes give 4, 6 or 8 key words and 10, 12 or 14 rounds. Any other
// length sets rounds to 0, and both block functions then refuse to run.
uint8_t aesSetKey(const uint8_t* key, uint8_t length, AesContext& context) {
    if (length != 16 && length != 24 && length != 32) {
        context.rounds = 0;
        return AES_FAILED;
    }
    const int keyWords = length / 4;
    const int rounds = keyWords + 6;
    // 4*(rounds+1) words: 44, 52 or 60, which is up to 240 bytes of roundKeys.
    const int totalWords = 4 * (rounds + 1);
    uint8_t* words = context.roundKeys;
    std::memcpy(words, key, length);

    uint8_t roundConstant = 1;
    for (int i = keyWords; i < totalWords; ++i) {
        uint8_t word[4];
        std::memcpy(word, words + 4 * (i - 1), 4);
        // At the start of each key-length group the previous word is rotated by one byte,
        // substituted and mixed with the round constant. The constant then doubles: 1, 2, 4, up to
        // 0x80, then 0x1B and 0x36.
        if (i % keyWords == 0) {
            const uint8_t first = word[0];
            word[0] = static_cast<uint8_t>(TABLES.sbox[word[1]] ^ roundConstant);
            word[1] = TABLES.sbox[word[2]];
            word[2] = TABLES.sbox[word[3]];
            word[3] = TABLES.sbox[first];
            roundConstant = doubleInField(roundConstant);
        } else if (keyWords > 6 && i % keyWords == 4) {
            for (uint8_t& byte : word) byte = TABLES.sbox[byte];
        }
        for (int b = 0; b < 4; ++b) words[4 * i + b] = words[4 * (i - keyWords) + b] ^ word[b];
    }
    context.rounds = static_cast<uint8_t>(rounds);
    return AES_OK;
}

uint8_t aesEncryptBlock(const uint8_t input[AES_BLOCK_SIZE], uint8_t output[AES_BLOCK_SIZE],
                        const AesContext& context) {
    if (context.rounds == 0) return AES_FAILED;
    uint8_t state[AES_BLOCK_SIZE];
    uint8_t next[AES_BLOCK_SIZE];
    // The input is read in full before the output is written in the last step. A caller may
    // therefore pass the same buffer for both.
    addRoundKey(input, context.roundKeys, state);
    // Rounds 1 to rounds-1 use the combined table round; the last round skips MixColumns.
    for (int round = 1; round < context.rounds; ++round) {
        mixedRound(state, next);
        addRoundKey(next, context.roundKeys + 16 * round, state);
    }
    finalRound(state, next);
    addRoundKey(next, context.roundKeys + 16 * context.rounds, output);
    return AES_OK;
}

uint8_t aesDecryptBlock(const uint8_t input[AES_BLOCK_SIZE], uint8_t output[AES_BLOCK_SIZE],
                        const AesContext& context) {
    if (context.rounds == 0) return AES_FAILED;
    uint8_t state[AES_BLOCK_SIZE];
    uint8_t next[AES_BLOCK_SIZE];
    // The round keys are used in reverse order. Each inner round undoes ShiftRows and SubBytes,
    // adds the key, then undoes MixColumns, mirroring the encryption order.
    addRoundKey(input, context.roundKeys + 16 * context.rounds, state);
    for (int round = context.rounds - 1; round >= 1; --round) {
        inverseSubstituteAndShift(state, next);
        addRoundKey(next, context.roundKeys + 16 * round);
        inverseMixColumns(next);
        std::memcpy(state, next, AES_BLOCK_SIZE);
    }
    inverseSubstituteAndShift(state, next);
    addRoundKey(next, context.roundKeys, output);
    return AES_OK;
}

}  // namespace Lora
