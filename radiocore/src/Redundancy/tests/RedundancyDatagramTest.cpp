/*
 * Checks the datagram layout byte by byte. Type, a reserved word, number and size come in
 * little-endian order, then the payload, zero-filled up to DATAGRAM_SIZE. Decoding accepts only
 * that exact length and only with the reserved word at zero. Acknowledgements are eight
 * little-endian bytes with a length of their own, and they are checked the same way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Redundancy/RedundancyDatagram.h"

namespace {

using namespace RedundancyProtocol;

// Assembles width bytes from offset, least significant first, so the check does not rely on the
// decoder under test. Example: bytes 01 02 read as 0x0201.
uint64_t readLittleEndian(const std::vector<uint8_t>& bytes, std::size_t offset, std::size_t width) {
    uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value |= static_cast<uint64_t>(bytes[offset + index]) << (8 * index);
    }
    return value;
}

struct EncodeCase {
    const char* name;
    uint32_t type;
    uint64_t number;
    uint64_t size;
    std::string payload;
};

// Every field lands at its offset in little-endian order, the reserved word
// and the unused payload stay zero, and decoding gives the fields back.
TEST(RedundancyDatagramTest, FieldsTravelAtTheirOffsetsAndComeBack) {
    const std::vector<EncodeCase> cases = {
        {"heartbeat", HEARTBEAT, 0, 0, ""},
        {"machine info", MACHINE_INFO, 2, 0, "00000000-0000-0000-0000-000000000000LOCAL"},
        {"database header", DATABASE_HEADER, 2, 16385, "0123456789abcdef0123456789abcdef"},
        {"high bits", DATA_FRAME, 0x0102030405060708ULL, 0x1112131415161718ULL, std::string("\x01\x00\x02", 3)},
        {"full payload", DATA_FRAME, 1, PAYLOAD_SIZE, std::string(PAYLOAD_SIZE, 'x')},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Datagram datagram;
        datagram.type = c.type;
        datagram.number = c.number;
        datagram.size = c.size;
        datagram.payload.assign(c.payload.begin(), c.payload.end());
        // Filling the buffer with 0xEE makes any byte that encode leaves unwritten show up as
        // nonzero.
        std::vector<uint8_t> bytes(DATAGRAM_SIZE, 0xEE);
        encode(datagram, bytes.data());

        // The header holds type at offset 0, a reserved word at 4 that must stay zero, number at 8
        // and size at 16.
        EXPECT_EQ(c.type, readLittleEndian(bytes, 0, 4));
        EXPECT_EQ(0u, readLittleEndian(bytes, 4, 4));
        EXPECT_EQ(c.number, readLittleEndian(bytes, 8, 8));
        EXPECT_EQ(c.size, readLittleEndian(bytes, 16, 8));
        EXPECT_EQ(c.payload, std::string(bytes.begin() + HEADER_SIZE, bytes.begin() + HEADER_SIZE + c.payload.size()));
        for (std::size_t index = HEADER_SIZE + c.payload.size(); index < DATAGRAM_SIZE; ++index) {
            ASSERT_EQ(0, bytes[index]) << "payload byte " << index - HEADER_SIZE;
        }

        Datagram decoded;
        ASSERT_TRUE(decode(bytes.data(), bytes.size(), decoded));
        EXPECT_EQ(c.type, decoded.type);
        EXPECT_EQ(c.number, decoded.number);
        EXPECT_EQ(c.size, decoded.size);
        // The high-bits case compares only the text up to its first zero byte, "\x01", through
        // c_str here. Its full three bytes are compared on the next line.
        EXPECT_EQ(std::string(c.payload.c_str()), decoded.payloadText());
        EXPECT_EQ(c.payload, std::string(decoded.payload.begin(), decoded.payload.begin() + c.payload.size()));
    }
}

// setPayloadText cuts the text to PAYLOAD_SIZE. A payload grown past that by hand still writes
// nothing beyond DATAGRAM_SIZE, which the first byte after it shows.
TEST(RedundancyDatagramTest, APayloadLongerThanOneFrameIsCut) {
    Datagram datagram;
    datagram.setPayloadText(std::string(PAYLOAD_SIZE + 10, 'y'));
    EXPECT_EQ(PAYLOAD_SIZE, datagram.payload.size());
    datagram.payload.resize(PAYLOAD_SIZE + 10, 'z');
    std::vector<uint8_t> bytes(DATAGRAM_SIZE + 10, 0);
    encode(datagram, bytes.data());
    EXPECT_EQ(0, bytes[DATAGRAM_SIZE]);
}

// What is not one of our datagrams is refused whole.
TEST(RedundancyDatagramTest, DecodingRefusesOtherLengthsAndAReservedWord) {
    std::vector<uint8_t> bytes(DATAGRAM_SIZE + 1, 0);
    Datagram datagram;
    // An all-zero buffer of the exact length decodes, so the refusals below come from the length
    // alone.
    EXPECT_TRUE(decode(bytes.data(), DATAGRAM_SIZE, datagram));
    for (const std::size_t length : {std::size_t{0}, ACK_SIZE, DATAGRAM_SIZE - 1, DATAGRAM_SIZE + 1}) {
        EXPECT_FALSE(decode(bytes.data(), length, datagram)) << length;
    }
    // Byte 5 lies inside the reserved word, which spans offsets 4 to 7.
    bytes[5] = 1;
    EXPECT_FALSE(decode(bytes.data(), DATAGRAM_SIZE, datagram));
}

TEST(RedundancyDatagramTest, AcknowledgementsAreEightLittleEndianBytes) {
    uint8_t bytes[ACK_SIZE + 1] = {};
    encodeAck(0x0807060504030201ULL, bytes);
    // The number 0x0807060504030201 gives the bytes 1 to 8 in order, which shows that the order is
    // little-endian.
    for (uint8_t index = 0; index < ACK_SIZE; ++index) EXPECT_EQ(index + 1, bytes[index]);
    uint64_t number = 0;
    ASSERT_TRUE(decodeAck(bytes, ACK_SIZE, number));
    EXPECT_EQ(0x0807060504030201ULL, number);
    EXPECT_FALSE(decodeAck(bytes, ACK_SIZE - 1, number));
    EXPECT_FALSE(decodeAck(bytes, ACK_SIZE + 1, number));
}

}  // namespace
