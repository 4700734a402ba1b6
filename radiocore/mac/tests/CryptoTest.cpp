// AES, CMAC and the LoRaWAN frame security against the published vectors and
// against OpenSSL on random inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Lora/Aes.h"
#include "Lora/AesCmac.h"
#include "Lora/ByteOrder.h"
#include "Lora/LoraCrypto.h"
#include "OpenSslOracle.h"

namespace {
namespace CryptoCases {

using Bytes = std::vector<uint8_t>;

// Reads two hex digits per byte, so "0a1b" gives {0x0a, 0x1b}; the loop needs a full pair, so an
// odd trailing digit is dropped and an empty string gives an empty vector.
Bytes fromHex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Each byte keeps the low 8 bits of one generator draw, so a fixed seed gives the same bytes on
// every run and a failing round can be replayed.
Bytes randomBytes(std::mt19937& random, std::size_t count) {
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// Drives the CMAC interface in the order it needs: init, set the key, one update with the whole
// message, then final into a 16-byte tag.
Bytes cmacOf(const Bytes& key, const Bytes& message) {
    Lora::AesCmacContext context;
    Lora::aesCmacInit(context);
    Lora::aesCmacSetKey(context, key.data());
    Lora::aesCmacUpdate(context, message.data(), message.size());
    Bytes tag(16);
    Lora::aesCmacFinal(tag.data(), context);
    return tag;
}

// The oracle is a function-local static, so it is built on first use and shared by every later
// call.
Bytes oracleCmac(const Bytes& key, const Bytes& message) {
    static OpenSslOracle::Cmac cmac;
    Bytes tag(16);
    cmac.tag(key.data(), message.data(), message.size(), tag.data());
    return tag;
}

Lora::CypherKey keyOf(const Bytes& bytes) { return Lora::CypherKey(bytes.data()); }

// The LoRaWAN MIC is the head of the 16-byte CMAC tag; the tag must hold at least four bytes.
Bytes firstFour(const Bytes& tag) { return Bytes(tag.begin(), tag.begin() + 4); }

// The key length is passed through, so 16-, 24- and 32-byte keys all reach the oracle; true
// selects encryption here and false selects decryption in oracleDecrypt.
Bytes oracleEncrypt(const Bytes& key, const Bytes& block) {
    Bytes out(16);
    OpenSslOracle::aesBlock(true, key.data(), key.size(), block.data(), out.data());
    return out;
}

Bytes oracleDecrypt(const Bytes& key, const Bytes& block) {
    Bytes out(16);
    OpenSslOracle::aesBlock(false, key.data(), key.size(), block.data(), out.data());
    return out;
}

// Hex texts of the key, one 16-byte plaintext block and the expected ciphertext; the key length
// alone selects the AES variant.
struct AesVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

const AesVector AES_VECTORS[] = {
    {"appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"128-bit", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"192-bit", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"256-bit", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(Aes, MatchesTheStandardVectorsBothWaysAndInPlace) {
    for (const AesVector& vector : AES_VECTORS) {
        SCOPED_TRACE(vector.name);
        const Bytes key = fromHex(vector.key);
        Lora::AesContext context;
        ASSERT_EQ(Lora::AES_OK, Lora::aesSetKey(key.data(), static_cast<uint8_t>(key.size()), context));
        // The round count follows the key length: 16 bytes give 10, 24 give 12 and 32 give 14.
        EXPECT_EQ(key.size() / 4 + 6, context.rounds);

        Bytes block = fromHex(vector.plain);
        // Input and output are the same buffer, so this also checks that encryption works in
        // place.
        ASSERT_EQ(Lora::AES_OK, Lora::aesEncryptBlock(block.data(), block.data(), context));
        EXPECT_EQ(fromHex(vector.cipher), block);
        ASSERT_EQ(Lora::AES_OK, Lora::aesDecryptBlock(block.data(), block.data(), context));
        EXPECT_EQ(fromHex(vector.plain), block);
    }
}

// The lengths sit on either side of the accepted 16, 24 and 32 bytes.
TEST(Aes, RefusesOtherKeyLengthsAndThenWritesNothing) {
    const Bytes key(32, 0x11);
    for (uint8_t length : {0, 15, 17, 20, 31, 33}) {
        SCOPED_TRACE(static_cast<int>(length));
        Lora::AesContext context;
        // A valid key is set first so that rounds is nonzero, and the failed call below must reset
        // it to zero rather than leave the old schedule usable.
        Lora::aesSetKey(key.data(), 16, context);
        EXPECT_EQ(Lora::AES_FAILED, Lora::aesSetKey(key.data(), length, context));
        EXPECT_EQ(0, context.rounds);

        Bytes in(16, 0xAB), out(16, 0xCD);
        EXPECT_EQ(Lora::AES_FAILED, Lora::aesEncryptBlock(in.data(), out.data(), context));
        EXPECT_EQ(Lora::AES_FAILED, Lora::aesDecryptBlock(in.data(), out.data(), context));
        // The output buffer still holds its 0xCD fill, so the refused block calls wrote nothing.
        EXPECT_EQ(Bytes(16, 0xCD), out);
    }
}

TEST(AesCmac, MatchesTheRfcExamplesWholeAndInPieces) {
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string message =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const struct {
        std::size_t length;
        const char* tag;
    } cases[] = {
        {0, "bb1d6929e95937287fa37d129b756746"},   // empty: padded block with K2
        {16, "070a16b46b4d4144f79bdd9dd04a287c"},  // one whole block: K1
        {40, "dfa66747de9ae63030ca32611497c827"},
        {64, "51f0bebf7e3b9d92fc49741779363cfe"},
    };
    const Bytes all = fromHex(message);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Each case signs a prefix of the same 64-byte message.
        const Bytes part(all.begin(), all.begin() + static_cast<long>(c.length));
        EXPECT_EQ(fromHex(c.tag), cmacOf(key, part));

        // Piece sizes smaller than, equal to and larger than a block cross the 16-byte boundaries
        // at different places; for the empty case the loop below never calls update, so final must
        // work with no input at all.
        for (std::size_t piece : {1u, 7u, 16u, 17u}) {
            Lora::AesCmacContext context;
            Lora::aesCmacInit(context);
            Lora::aesCmacSetKey(context, key.data());
            // The last piece is shortened to what remains, e.g. 40 bytes in pieces of 17 are fed
            // as 17, 17 and 6.
            for (std::size_t offset = 0; offset < part.size(); offset += piece)
                Lora::aesCmacUpdate(context, part.data() + offset, std::min(piece, part.size() - offset));
            Bytes tag(16);
            Lora::aesCmacFinal(tag.data(), context);
            EXPECT_EQ(fromHex(c.tag), tag) << "fed in pieces of " << piece;
        }
    }
}

TEST(CryptoAgainstOpenSsl, AesAndCmacAgreeOnRandomInputs) {
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; ++round) {
        // round % 3 cycles the key length through 16, 24 and 32 bytes.
        const std::size_t keyLength = 16 + 8 * (round % 3);
        const Bytes key = randomBytes(random, keyLength);
        const Bytes block = randomBytes(random, 16);
        Lora::AesContext context;
        ASSERT_EQ(Lora::AES_OK, Lora::aesSetKey(key.data(), static_cast<uint8_t>(keyLength), context));
        Bytes encrypted(16), decrypted(16);
        Lora::aesEncryptBlock(block.data(), encrypted.data(), context);
        // The random block is decrypted directly, not the ciphertext, so decryption is compared
        // with the oracle on its own rather than only as a round trip.
        Lora::aesDecryptBlock(block.data(), decrypted.data(), context);
        ASSERT_EQ(oracleEncrypt(key, block), encrypted) << "round " << round;
        ASSERT_EQ(oracleDecrypt(key, block), decrypted) << "round " << round;

        const Bytes cmacKey = randomBytes(random, 16);
        // Message lengths run from 0 to 96, covering the empty message, whole blocks and partial
        // last blocks.
        const Bytes message = randomBytes(random, random() % 97);
        ASSERT_EQ(oracleCmac(cmacKey, message), cmacOf(cmacKey, message)) << "length " << message.size();
    }
}

// B0 and A(i) written out byte by byte, as an independent statement of the
// block layouts.
Bytes frameBlock(uint8_t tag, uint8_t directionByte, uint32_t devAddr, uint32_t counter, uint8_t last) {
    // Byte 0 is the tag, bytes 1 to 4 are zero, byte 5 is the direction, bytes 6 to 9 and 10 to 13
    // hold devAddr and counter least significant first, byte 14 is zero and byte 15 is the last
    // value; e.g. devAddr 0x26011BDA becomes DA 1B 01 26.
    return {tag,
            0,
            0,
            0,
            0,
            directionByte,
            static_cast<uint8_t>(devAddr),
            static_cast<uint8_t>(devAddr >> 8),
            static_cast<uint8_t>(devAddr >> 16),
            static_cast<uint8_t>(devAddr >> 24),
            static_cast<uint8_t>(counter),
            static_cast<uint8_t>(counter >> 8),
            static_cast<uint8_t>(counter >> 16),
            static_cast<uint8_t>(counter >> 24),
            0,
            last};
}

// direction is the library's constant and directionByte the value the case expects in byte 5;
// length must fit in one byte because it becomes the last byte of B0.
struct FrameCase {
    const char* name;
    uint8_t direction;
    uint8_t directionByte;
    uint32_t devAddr;
    uint32_t counter;
    std::size_t length;
};

// Lengths 0, 16, 17, 21 and 255 cover an empty payload, one exact block, a block plus a byte and
// the longest payload, which spans 16 keystream blocks; counters and addresses put set bits in
// every byte position.
const FrameCase FRAME_CASES[] = {
    {"uplink, empty", Lora::DIRECTION_UPLINK, 0, 0x26011BDA, 0, 0},
    {"uplink, typical", Lora::DIRECTION_UPLINK, 0, 0x26011BDA, 0x102, 21},
    {"uplink, one block", Lora::DIRECTION_UPLINK, 0, 0x00000001, 0xFFFFFFFE, 16},
    {"uplink, block and a byte", Lora::DIRECTION_UPLINK, 0, 0x80000000, 0x10000, 17},
    {"downlink, typical", Lora::DIRECTION_DOWNLINK, 1, 0x26011BDA, 0x55, 21},
    {"downlink, largest", Lora::DIRECTION_DOWNLINK, 1, 0xFFFFFFFF, 0x12345678, 255},
};

TEST(LoraCrypto, DataMicIsCmacOverB0AndTheMessage) {
    std::mt19937 random(7);
    for (const FrameCase& c : FRAME_CASES) {
        SCOPED_TRACE(c.name);
        const Bytes key = randomBytes(random, 16);
        const Bytes message = randomBytes(random, c.length);
        // B0 ends with the message length and is followed by the message itself; the expected MIC
        // is the first four bytes of the oracle CMAC over both.
        Bytes signedBytes = frameBlock(0x49, c.directionByte, c.devAddr, c.counter, static_cast<uint8_t>(c.length));
        signedBytes.insert(signedBytes.end(), message.begin(), message.end());
        const Bytes expected = firstFour(oracleCmac(key, signedBytes));

        Bytes mic(4);
        Lora::computeDataMic(message.data(), message.size(), keyOf(key), c.devAddr, c.direction, c.counter, mic.data());
        EXPECT_EQ(expected, mic);

        // Only the direction argument changes, so a different MIC shows that the direction reaches
        // the signed block.
        Bytes otherDirection(4);
        Lora::computeDataMic(message.data(), message.size(), keyOf(key), c.devAddr, c.direction ^ 1, c.counter,
                             otherDirection.data());
        EXPECT_NE(mic, otherDirection);
    }
}

TEST(LoraCrypto, FramePayloadIsXoredWithTheKeyStreamAndRoundTrips) {
    std::mt19937 random(11);
    for (const FrameCase& c : FRAME_CASES) {
        SCOPED_TRACE(c.name);
        const Bytes key = randomBytes(random, 16);
        const Bytes plain = randomBytes(random, c.length);
        Bytes expected = plain;
        // Byte i takes its keystream from block i / 16 + 1, so bytes 0 to 15 use block 1 and byte
        // 20 uses byte 4 of block 2.
        for (std::size_t i = 0; i < c.length; ++i) {
            const Bytes stream = oracleEncrypt(key, frameBlock(0x01, c.directionByte, c.devAddr, c.counter,
                                                                 static_cast<uint8_t>(i / 16 + 1)));
            expected[i] ^= stream[i % 16];
        }

        // Eight 0xEE guard bytes after the payload reveal any write past its length.
        Bytes output(c.length + 8, 0xEE);
        Lora::cryptFramePayload(plain.data(), plain.size(), keyOf(key), c.devAddr, c.direction, c.counter,
                                output.data());
        EXPECT_EQ(expected, Bytes(output.begin(), output.begin() + static_cast<long>(c.length)));
        EXPECT_EQ(Bytes(8, 0xEE), Bytes(output.begin() + static_cast<long>(c.length), output.end()))
            << "wrote past the payload";

        // XOR with the same keystream is its own inverse, so running the same parameters again in
        // place restores the plaintext.
        Lora::cryptFramePayload(output.data(), c.length, keyOf(key), c.devAddr, c.direction, c.counter, output.data());
        EXPECT_EQ(plain, Bytes(output.begin(), output.begin() + static_cast<long>(c.length)));
    }
}

TEST(LoraCrypto, TypicalUplinkAndDownlinkFramesVerifyAndDecrypt) {
    // MHDR, DevAddr, FCtrl, FCnt, FPort, FRMPayload, MIC, as the uplink
    // handler and the downlink generator assemble them.
    const Bytes networkKey = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes applicationKey = fromHex("000102030405060708090a0b0c0d0e0f");
    const uint32_t devAddr = 0x26011BDA;
    for (uint8_t direction : {Lora::DIRECTION_UPLINK, Lora::DIRECTION_DOWNLINK}) {
        SCOPED_TRACE(static_cast<int>(direction));
        const uint32_t counter = 0x1234;
        const std::string text = "temperature=21.5";
        // The first byte is the MHDR, 0x40 for an uplink and 0x60 for a downlink.
        Bytes frame = {static_cast<uint8_t>(direction == Lora::DIRECTION_UPLINK ? 0x40 : 0x60)};
        // Growing to 5 bytes leaves offsets 1 to 4 for the DevAddr written next.
        frame.resize(5);
        Lora::writeUint32LE(frame.data() + 1, devAddr);
        // FCtrl is zero, so no frame options follow.
        frame.push_back(0x00);
        frame.resize(8);
        // Only the low 16 bits of the counter go into FCnt, while the crypto calls below receive
        // the full 32-bit counter.
        Lora::writeUint16LE(frame.data() + 6, static_cast<uint16_t>(counter));
        // FPort 10 is nonzero, so the payload is encrypted with the application key.
        frame.push_back(10);
        const std::size_t payloadOffset = frame.size();
        frame.insert(frame.end(), text.begin(), text.end());
        Lora::cryptFramePayload(frame.data() + payloadOffset, text.size(), keyOf(applicationKey), devAddr, direction,
                                counter, frame.data() + payloadOffset);
        // Four bytes are appended for the MIC, which signs everything before them with the network
        // key.
        frame.resize(frame.size() + 4);
        Lora::computeDataMic(frame.data(), frame.size() - 4, keyOf(networkKey), devAddr, direction, counter,
                             frame.data() + frame.size() - 4);

        // B0 is rebuilt independently, with its length byte counting the frame without the MIC.
        Bytes signedBytes = frameBlock(0x49, direction == Lora::DIRECTION_UPLINK ? 0 : 1, devAddr, counter,
                                       static_cast<uint8_t>(frame.size() - 4));
        signedBytes.insert(signedBytes.end(), frame.begin(), frame.end() - 4);
        EXPECT_EQ(firstFour(oracleCmac(networkKey, signedBytes)), Bytes(frame.end() - 4, frame.end()));

        Bytes received(frame.begin() + static_cast<long>(payloadOffset), frame.end() - 4);
        // The received payload must differ from the text, so the encryption step above changed it.
        EXPECT_NE(Bytes(text.begin(), text.end()), received);
        Lora::cryptFramePayload(received.data(), received.size(), keyOf(applicationKey), devAddr, direction, counter,
                                received.data());
        EXPECT_EQ(Bytes(text.begin(), text.end()), received);
    }
}

// The join MIC is the CMAC over the message alone, with no B0 block in front.
TEST(LoraCrypto, JoinMicIsTheHeadOfTheCmac) {
    std::mt19937 random(3);
    for (std::size_t length : {23u, 17u, 33u}) {  // join request, accept without and with a channel list
        const Bytes key = randomBytes(random, 16);
        const Bytes message = randomBytes(random, length);
        Bytes mic(4);
        Lora::computeJoinMic(message.data(), message.size(), keyOf(key), mic.data());
        EXPECT_EQ(firstFour(oracleCmac(key, message)), mic);
    }
}

TEST(LoraCrypto, JoinAcceptIsDecryptedBlockByBlock) {
    std::mt19937 random(5);
    const Bytes key = randomBytes(random, 16);
    const Bytes accept = randomBytes(random, 32);
    const Bytes firstBlock(accept.begin(), accept.begin() + 16);
    const Bytes secondBlock(accept.begin() + 16, accept.end());

    Bytes shortAccept = accept;
    // Only 16 bytes are processed in place; the second block must keep its original bytes.
    Lora::encryptJoinAccept(shortAccept.data(), 16, keyOf(key), shortAccept.data());
    // The join accept is produced with AES decryption, one block at a time.
    EXPECT_EQ(oracleDecrypt(key, firstBlock), Bytes(shortAccept.begin(), shortAccept.begin() + 16));
    EXPECT_EQ(secondBlock, Bytes(shortAccept.begin() + 16, shortAccept.end())) << "second block touched";

    Bytes longAccept(32);
    // With 32 bytes each block is decrypted separately into its own buffer, so the expected output
    // is the two oracle decryptions concatenated.
    Lora::encryptJoinAccept(accept.data(), 32, keyOf(key), longAccept.data());
    Bytes expected = oracleDecrypt(key, firstBlock);
    const Bytes second = oracleDecrypt(key, secondBlock);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(expected, longAccept);

    // The device undoes it with the AES encryption.
    EXPECT_EQ(firstBlock, oracleEncrypt(key, Bytes(longAccept.begin(), longAccept.begin() + 16)));
}

TEST(LoraCrypto, SessionKeysComeFromTheTaggedNonceBlocks) {
    const Bytes rootKey = fromHex("b6b53f4a168a7a88bdf7ea135ce9cfca");
    const uint8_t joinNonce[3] = {0xA1, 0xB2, 0xC3};  // most significant first
    const uint8_t netId[3] = {0x00, 0x00, 0x13};
    const uint16_t devNonce = 0x7A2C;

    Bytes networkKey(16), applicationKey(16);
    Lora::deriveSessionKeys(keyOf(rootKey), joinNonce, netId, devNonce, networkKey.data(), applicationKey.data());

    // The expected block is the tag byte (01 for the network key, 02 for the application key),
    // JoinNonce C3 B2 A1 reversed from its most significant first form, NetID reversed to 13 00
    // 00, DevNonce least significant first as 2C 7A, then seven zero bytes making 16.
    EXPECT_EQ(oracleEncrypt(rootKey, fromHex("01c3b2a1130000" "2c7a" "00000000000000")), networkKey);
    EXPECT_EQ(oracleEncrypt(rootKey, fromHex("02c3b2a1130000" "2c7a" "00000000000000")), applicationKey);
}

TEST(ByteOrder, WritersAndReadersAgreeOnTheirOrder) {
    uint8_t buffer[8] = {};
    // Each writer returns the position just past the bytes it wrote, so calls can be chained.
    EXPECT_EQ(buffer + 2, Lora::writeUint16LE(buffer, 0x1234));
    EXPECT_EQ(Bytes({0x34, 0x12}), Bytes(buffer, buffer + 2));
    EXPECT_EQ(buffer + 4, Lora::writeUint32LE(buffer, 0x12345678));
    EXPECT_EQ(Bytes({0x78, 0x56, 0x34, 0x12}), Bytes(buffer, buffer + 4));
    EXPECT_EQ(0x12345678u, Lora::readUint32LE(buffer));
    // Reading the little-endian bytes big-endian gives the reversed value, which shows the two
    // readers really differ in order.
    EXPECT_EQ(0x78563412u, Lora::readUint32BE(buffer));
    EXPECT_EQ(buffer + 8, Lora::writeUint64LE(buffer, 0x0102030405060708ull));
    EXPECT_EQ(0x0102030405060708ull, Lora::readUint64LE(buffer));
    EXPECT_EQ(0x0807060504030201ull, Lora::readUint64BE(buffer));
}

}  // namespace CryptoCases
}  // namespace
