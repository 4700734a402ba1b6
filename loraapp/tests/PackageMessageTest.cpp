// The command framework: little-endian fields, the encode/decode size
// contract and the raw multicast payload.
#include <gtest/gtest.h>

#include <vector>

#include "LoraApp/ClkSync/ClkSyncMessages.h"
#include "LoraApp/Messages/Message.h"

using namespace NRV::LoRa::Messages;

namespace {

using Bytes = std::vector<uint8_t>;

// Each writer returns the bytes it wrote and touches nothing past them; writeUint24 keeps only the
// low three bytes, so the 0xAB of 0xAB123456 is lost.
TEST(PackageFields, WritesLittleEndianAndLeavesTheRestAlone) {
    Bytes out(6, 0xEE);
    EXPECT_EQ(4u, writeUint32(out.data(), 6, 0x11223344));
    EXPECT_EQ((Bytes{0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE}), out);

    out.assign(4, 0xEE);
    EXPECT_EQ(3u, writeUint24(out.data(), 4, 0xAB123456));
    EXPECT_EQ((Bytes{0x56, 0x34, 0x12, 0xEE}), out);

    const Bytes in{0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(0x12345678u, readUint32(in.data(), 4));
    EXPECT_EQ(0x345678u, readUint24(in.data(), 3));
}

// Buffers that are too short throw std::out_of_range, with one text for writes and another for
// reads.
TEST(PackageFields, TooSmallBuffersThrowWithTheirTexts) {
    uint8_t buffer[4] = {};
    struct Case {
        const char* name;
        void (*call)(uint8_t*);
        const char* text;
    };
    const Case cases[] = {
        {"write 32 in 3", [](uint8_t* b) { writeUint32(b, 3, 1); },
         "Data array was not large enough for injection operation."},
        {"write 24 in 2", [](uint8_t* b) { writeUint24(b, 2, 1); },
         "Data array was not large enough for injection operation."},
        {"read 32 from 3", [](uint8_t* b) { readUint32(b, 3); },
         "Data array did not contain enough bytes for extraction operation."},
    };
    for (const Case& c : cases) {
        try {
            c.call(buffer);
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(c.text, error.what()) << c.name;
        }
    }
}

// CID 0x01, then -2 as 32-bit little-endian two's complement (FE FF FF FF), then the token cut to
// four bits (0x1A becomes 0x0A).
TEST(PackageCommands, EncodeNeedsRoomForTheWholeCommand) {
    NRV::LoRa::ClkSync::Messages::AppTimeAns answer;  // six bytes
    answer.timeCorrection = -2;
    answer.token = 0x1A;  // four bits on the air
    Bytes out(6, 0xEE);
    EXPECT_EQ(0u, answer.encode(out.data(), 5));
    EXPECT_EQ(Bytes(6, 0xEE), out) << "nothing written without room";
    EXPECT_EQ(6u, answer.encode(out.data(), 6));
    EXPECT_EQ((Bytes{0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x0A}), out);
}

// Decode consumes exactly six bytes only when all are present and the CID is 0x01, and valid
// follows that result; extra bytes are left.
TEST(PackageCommands, DecodeTakesOnlyItsOwnCompleteCommand) {
    struct Case {
        const char* name;
        Bytes in;
        uint32_t consumed;
    };
    const Case cases[] = {
        {"short by one", {0x01, 0x10, 0x00, 0x00, 0x00}, 0},
        {"other CID", {0x02, 0x10, 0x00, 0x00, 0x00, 0x00}, 0},
        {"exact", {0x01, 0x10, 0x00, 0x00, 0x00, 0x13}, 6},
        {"followed by more", {0x01, 0x10, 0x00, 0x00, 0x00, 0x13, 0x01}, 6},
    };
    for (const Case& c : cases) {
        NRV::LoRa::ClkSync::Messages::AppTimeReq request;
        EXPECT_EQ(c.consumed, request.decode(c.in.data(), static_cast<uint32_t>(c.in.size()))) << c.name;
        EXPECT_EQ(c.consumed != 0, request.valid) << c.name;
    }
}

// RawMessage sends its bytes unchanged, needs room for all of them, has no answer, and throws
// std::out_of_range for more than its 255-byte limit.
TEST(PackageCommands, RawPayloadIsSentAsItStands) {
    const Bytes none;
    RawMessage<255> empty(none);
    uint8_t out[300];
    EXPECT_EQ(0u, empty.encode(out, sizeof out));
    EXPECT_EQ(nullptr, empty.expectedAnswer());

    Bytes full(255);
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i);
    RawMessage<255> largest(full);
    EXPECT_EQ(0u, largest.encode(out, 254));
    ASSERT_EQ(255u, largest.encode(out, sizeof out));
    EXPECT_EQ(full, Bytes(out, out + 255));

    try {
        RawMessage<255> tooLong(Bytes(256));
        ADD_FAILURE() << "256 bytes accepted";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ("payload_size", error.what());
    }
}

// PackageVersionReq is the single CID byte 0x00; its answer is the CID, the package identifier and
// the version.
TEST(PackageCommands, RequestsCarryTheirExpectedAnswer) {
    PackageVersionReq request;
    uint8_t out[1];
    EXPECT_EQ(1u, request.encode(out, 1));
    EXPECT_EQ(0x00, out[0]);
    ASSERT_EQ(&request.answer, request.expectedAnswer());
    const uint8_t in[] = {0x00, 0x02, 0x01};
    EXPECT_EQ(3u, request.answer.decode(in, 3));
    EXPECT_EQ(2, request.answer.packageIdentifier);
    EXPECT_EQ(1, request.answer.packageVersion);
}

}  // namespace
