// Fragmentation commands: wire layouts and answer reading.
#include <gtest/gtest.h>

#include <vector>

#include "LoraApp/Frag/FragMessages.h"

using namespace NRV::LoRa::Frag::Messages;

namespace {

using Bytes = std::vector<uint8_t>;

// Fills the buffer with 0xEE and then trims it to the count that encode returns, so an encode that
// writes 0 bytes yields an empty vector.
template <typename Request>
Bytes encoded(const Request& request, uint32_t room = 64) {
    Bytes out(room, 0xEE);
    out.resize(request.encode(out.data(), room));
    return out;
}

TEST(FragRequests, DataFragmentPacksSessionAndNumber) {
    DataFragment fragment;
    fragment.sessionIndex = 1;
    fragment.fragmentNumber = 300;
    fragment.setData(Bytes{0xAA, 0xBB, 0xCC, 0xDD});
    // One command byte, two index bytes and four data bytes.
    EXPECT_EQ(7u, fragment.size());
    // Fragment 300 is 0x012C; session 1 in the top two bits makes the word 0x412C, sent
    // little-endian as 2C 41.
    EXPECT_EQ((Bytes{0x08, 0x2C, 0x41, 0xAA, 0xBB, 0xCC, 0xDD}), encoded(fragment));
    EXPECT_EQ(nullptr, fragment.expectedAnswer());
    // Too little room writes nothing.
    EXPECT_TRUE(encoded(fragment, 6).empty());
    // The number keeps its 14 bits; the session index owns the top two.
    fragment.sessionIndex = 3;
    fragment.fragmentNumber = 0x7FFF;
    // 0x7FFF keeps its low 14 bits, 0x3FFF, and session 3 fills the top two bits, giving FF FF.
    // Session 0 then gives FF 3F.
    EXPECT_EQ((Bytes{0x08, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD}), encoded(fragment));
    fragment.sessionIndex = 0;
    EXPECT_EQ((Bytes{0x08, 0xFF, 0x3F, 0xAA, 0xBB, 0xCC, 0xDD}), encoded(fragment));

    // Data of 256 bytes is refused with an exception rather than truncated.
    EXPECT_THROW(fragment.setData(Bytes(256, 0)), std::length_error);
}

TEST(FragRequests, SetupLayoutAndPackedBytes) {
    FragSessionSetupReq request;
    request.groupMask = 0x01;
    request.sessionIndex = 0;
    request.fragmentCount = 100;
    request.fragmentSize = 48;
    request.blockAckDelay = 2;
    request.fragmentationMatrix = 0;
    request.padding = 7;
    request.descriptor = 0;
    // Layout: 0x02, then the session byte, then the fragment count (little-endian 16-bit), the
    // fragment size, the control byte, the padding, and the descriptor (little-endian 32-bit). The
    // session byte holds the group mask in its low four bits and the session index in bits 4 to 5.
    // The control byte holds the block-ack delay in bits 0 to 2 and the matrix in bits 3 to 5.
    EXPECT_EQ((Bytes{0x02, 0x01, 0x64, 0x00, 0x30, 0x02, 0x07, 0x00, 0x00, 0x00, 0x00}), encoded(request));
    EXPECT_EQ(&request.answer, request.expectedAnswer());

    request.fragmentationMatrix = 1;
    request.blockAckDelay = 0;
    request.sessionIndex = 2;
    request.descriptor = 0x04030201;
    request.fragmentCount = 0x1234;
    // Session 2 with mask 1 makes 0x21, matrix 1 with delay 0 makes 0x08, count 0x1234 goes out as
    // 34 12, and the descriptor goes out as 01 02 03 04.
    EXPECT_EQ((Bytes{0x02, 0x21, 0x34, 0x12, 0x30, 0x08, 0x07, 0x01, 0x02, 0x03, 0x04}), encoded(request));
    // The request needs 11 bytes, so 10 bytes of room writes nothing.
    EXPECT_TRUE(encoded(request, 10).empty());

    // The setters drop the top two bits of each packed byte, so both bytes read back as 0x3F.
    request.setSessionByte(0xFF);
    EXPECT_EQ(3, request.sessionIndex);
    EXPECT_EQ(0x0F, request.groupMask);
    EXPECT_EQ(0x3F, request.sessionByte());
    request.setControlByte(0xFF);
    EXPECT_EQ(7, request.fragmentationMatrix);
    EXPECT_EQ(7, request.blockAckDelay);
    EXPECT_EQ(0x3F, request.controlByte());
}

TEST(FragRequests, SmallCommands) {
    FragSessionStatusReq status;
    status.sessionIndex = 3;
    status.participants = true;
    // 0x01, then the session index shifted left by one with participants in bit 0: session 3 with
    // participants gives 0x07, and session 1 without gives 0x02.
    EXPECT_EQ((Bytes{0x01, 0x07}), encoded(status));
    status.sessionIndex = 1;
    status.participants = false;
    EXPECT_EQ((Bytes{0x01, 0x02}), encoded(status));
    EXPECT_EQ(nullptr, status.expectedAnswer());

    FragSessionDeleteReq remove;
    remove.sessionIndex = 2;
    // 0x03 followed by the bare session index; an answer is awaited.
    EXPECT_EQ((Bytes{0x03, 0x02}), encoded(remove));
    EXPECT_EQ(&remove.answer, remove.expectedAnswer());

    ChecksumAns verdict;
    verdict.sessionIndex = 2;
    verdict.correct = true;
    // 0x80, then the session index in the top two bits and the verdict in bit 0: session 2 gives
    // 0x81 when correct and 0x80 when not.
    EXPECT_EQ((Bytes{0x80, 0x81}), encoded(verdict));
    verdict.correct = false;
    EXPECT_EQ((Bytes{0x80, 0x80}), encoded(verdict));
    EXPECT_TRUE(encoded(verdict, 1).empty());
}

TEST(FragUplinks, StatusAnswer) {
    struct Case {
        Bytes in;
        uint32_t consumed;
        uint8_t session;
        uint16_t received;
        uint8_t missing;
        bool ok;
    };
    // Reads 0x01, then a little-endian word with the received count in its low 14 bits and the
    // session in its top two, then the missing count and a status byte. 0x400A gives session 1 and
    // count 10, a non-zero status byte makes isOk false, and a sixth byte is left unconsumed.
    const Case cases[] = {
        {{0x01, 0x0A, 0x40, 0x03, 0x00}, 5, 1, 10, 3, true},
        {{0x01, 0x0A, 0x40, 0x03, 0x01}, 5, 1, 10, 3, false},
        {{0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x99}, 5, 3, 0x3FFF, 255, true},
    };
    for (const Case& c : cases) {
        FragSessionStatusAns answer;
        EXPECT_EQ(c.consumed, answer.decode(c.in.data(), static_cast<uint32_t>(c.in.size())));
        EXPECT_TRUE(answer.valid);
        EXPECT_EQ(c.session, answer.sessionIndex);
        EXPECT_EQ(c.received, answer.receivedCount);
        EXPECT_EQ(c.missing, answer.missingCount);
        EXPECT_EQ(c.ok, answer.isOk());
    }
}

TEST(FragUplinks, SetupAndDeleteAnswers) {
    FragSessionSetupAns refused;
    // 0x48 carries session 1 in the top two bits and the wrong-descriptor flag in 0x08. Each of
    // the low flags 0x01, 0x02 and 0x04 also fails, while 0xC0 is session 3 with no flag set.
    const Bytes wrongDescriptor{0x02, 0x48};
    EXPECT_EQ(2u, refused.decode(wrongDescriptor.data(), 2));
    EXPECT_TRUE(refused.valid);
    EXPECT_EQ(1, refused.sessionIndex);
    EXPECT_TRUE(refused.wrongDescriptor);
    EXPECT_FALSE(refused.isOk());

    for (uint8_t bit : {0x01, 0x02, 0x04}) {
        FragSessionSetupAns answer;
        const Bytes in{0x02, bit};
        answer.decode(in.data(), 2);
        EXPECT_FALSE(answer.isOk()) << int(bit);
    }
    FragSessionSetupAns accepted;
    const Bytes ok{0x02, 0xC0};
    EXPECT_EQ(2u, accepted.decode(ok.data(), 2));
    EXPECT_EQ(3, accepted.sessionIndex);
    EXPECT_TRUE(accepted.isOk());

    FragSessionDeleteAns gone;
    // 0x05 is session 1 in the low two bits plus the 0x04 flag, which fails; 0x01 alone is
    // accepted.
    const Bytes missing{0x03, 0x05};
    EXPECT_EQ(2u, gone.decode(missing.data(), 2));
    EXPECT_EQ(1, gone.sessionIndex);
    EXPECT_FALSE(gone.isOk());
    FragSessionDeleteAns deleted;
    const Bytes existed{0x03, 0x01};
    deleted.decode(existed.data(), 2);
    EXPECT_TRUE(deleted.isOk());
}

TEST(FragUplinks, ChecksumAndCompleteRequests) {
    ChecksumReq request;
    // 0x80, a session byte and an eight-byte little-endian checksum, ten bytes in all; the reply
    // is the embedded answer.
    const Bytes one{0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(10u, request.decode(one.data(), 10));
    EXPECT_TRUE(request.valid);
    EXPECT_EQ(1u, request.checksum);
    EXPECT_EQ(&request.answer, request.reply());

    ChecksumReq wide;
    const Bytes full{0x80, 0x02, 0xCA, 0xD9, 0xB8, 0xC4, 0x14, 0xD9, 0xC6, 0xE9, 0x90, 0x02};
    EXPECT_EQ(10u, wide.decode(full.data(), static_cast<uint32_t>(full.size())));
    // Any bytes after the tenth are left unread, and the session index is copied into the answer.
    EXPECT_EQ(0xE9C6D914C4B8D9CAull, wide.checksum);
    EXPECT_EQ(2, wide.sessionIndex);
    EXPECT_EQ(2, wide.answer.sessionIndex);

    CompleteReq complete;
    // The two bytes after the checksum request, 90 02, decode as a complete request for session 2
    // that needs no reply.
    EXPECT_EQ(2u, complete.decode(full.data() + 10, 2));
    EXPECT_EQ(2, complete.sessionIndex);
    EXPECT_EQ(nullptr, complete.reply());
}

TEST(FragUplinks, WrongCommandOrShortInputIsNotTaken) {
    const Bytes shortChecksum{0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ChecksumReq request;
    // Nine bytes are one short, so nothing is consumed and valid stays false.
    EXPECT_EQ(0u, request.decode(shortChecksum.data(), static_cast<uint32_t>(shortChecksum.size())));
    EXPECT_FALSE(request.valid);

    const Bytes setupAnswer{0x02, 0x00, 0x00, 0x00, 0x00};
    FragSessionStatusAns status;
    // A status answer refuses command byte 0x02, and a complete request refuses a single byte or a
    // null pointer.
    EXPECT_EQ(0u, status.decode(setupAnswer.data(), static_cast<uint32_t>(setupAnswer.size())));
    CompleteReq complete;
    EXPECT_EQ(0u, complete.decode(setupAnswer.data(), 1));
    EXPECT_EQ(0u, complete.decode(nullptr, 2));
    EXPECT_FALSE(status.valid || complete.valid);
}

}  // namespace
