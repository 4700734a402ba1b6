// Remote multicast setup commands: wire layouts and answer reading.
#include <gtest/gtest.h>

#include <vector>

#include "LoraApp/Mcm/McmMessages.h"

using namespace NRV::LoRa::MCM::Messages;

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Request>
Bytes mcmEncoded(const Request& request) {
    // The 64-byte buffer is pre-filled with 0xEE so any byte the encoder leaves unwritten would
    // show up, then trimmed to the count encode returns; a return of 0 (no room) yields an empty
    // vector.
    Bytes out(64, 0xEE);
    out.resize(request.encode(out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

// Class C layout as expected here: CID 0x04, group id, session time as 32-bit little-endian
// (0x12345678 becomes 78 56 34 12), time-out, frequency in 100 Hz steps as 24-bit little-endian
// (869525000 / 100 = 8695250 = 0x84ADD2, sent D2 AD 84), then data rate: 11 bytes.
TEST(McmRequests, ClassCSessionLayout) {
    McClassCSessionReq request;
    request.groupId = 1;
    request.sessionTime = 0x12345678;
    request.sessionTimeout = 5;
    request.frequencyHz = 869525000;
    request.dataRate = 0;
    EXPECT_EQ((Bytes{0x04, 0x01, 0x78, 0x56, 0x34, 0x12, 0x05, 0xD2, 0xAD, 0x84, 0x00}), mcmEncoded(request));
    // expectedAnswer must point at the request's own answer member, so a reply decoded there is
    // read back from the request.
    EXPECT_EQ(&request.answer, request.expectedAnswer());
}

// Byte 6 carries the time-out in its low four bits and the periodicity, masked to three bits, in
// bits 4 to 6: 7 and 15 give 0x70|0x0F = 0x7F; 8 masks to 0, leaving 0x03; 9 masks to 1, giving
// 0x10.
TEST(McmRequests, ClassBSessionKeepsThreePeriodicityBits) {
    struct Case {
        uint8_t periodicity;
        uint8_t timeout;
        uint8_t byte6;
    };
    for (const Case& c : {Case{7, 15, 0x7F}, Case{8, 3, 0x03}, Case{9, 0, 0x10}}) {
        McClassBSessionReq request;
        request.pingSlotPeriodicity = c.periodicity;
        request.sessionTimeout = c.timeout;
        const Bytes out = mcmEncoded(request);
        ASSERT_EQ(11u, out.size());
        EXPECT_EQ(0x05, out[0]);
        EXPECT_EQ(c.byte6, out[6]) << "periodicity " << int(c.periodicity);
    }
}

// Class C lasts 2^time-out seconds (0 gives 1, 15 gives 32768) and class B lasts 128 * 2^time-out
// (0 gives 128, 3 gives 1024); the out-of-range time-outs 32 and 40 give 0.
TEST(McmRequests, SessionDuration) {
    McClassCSessionReq classC;
    McClassBSessionReq classB;
    struct Case {
        // Held through the common base type, so one loop covers both classes'
        // sessionDurationSeconds.
        McClassXSessionReq* request;
        uint8_t timeout;
        uint32_t seconds;
    };
    for (const Case& c : {Case{&classC, 0, 1}, Case{&classC, 15, 32768}, Case{&classB, 3, 1024},
                          Case{&classB, 0, 128}, Case{&classC, 32, 0}, Case{&classB, 40, 0}}) {
        c.request->sessionTimeout = c.timeout;
        EXPECT_EQ(c.seconds, c.request->sessionDurationSeconds())
            << c.request->sessionClass << " time-out " << int(c.timeout);
    }
}

// Setup layout: CID 0x02, group id cut to two bits (0x07 becomes 0x03), address little-endian, 16
// key bytes as given, then the minimum and maximum frame counters as 32-bit little-endian, 30
// bytes in all.
TEST(McmRequests, GroupSetupLayout) {
    McGroupSetupReq request;
    request.groupId = 0x07;  // two bits on the air
    request.multicastAddress = 0xF0DA0102;
    for (int i = 0; i < 16; ++i) request.encryptedGroupKey[i] = static_cast<uint8_t>(0xA0 + i);
    request.minFrameCounter = 0x00000010;
    request.maxFrameCounter = 0x01020304;
    Bytes expected{0x02, 0x03, 0x02, 0x01, 0xDA, 0xF0};
    for (int i = 0; i < 16; ++i) expected.push_back(static_cast<uint8_t>(0xA0 + i));
    for (uint8_t b : {0x10, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}) expected.push_back(b);
    EXPECT_EQ(expected, mcmEncoded(request));

    // One byte short of the 30 needed, so encode writes nothing and returns 0.
    uint8_t small[29];
    EXPECT_EQ(0u, request.encode(small, sizeof small));

    McGroupDeleteReq remove;
    remove.groupId = 2;
    EXPECT_EQ((Bytes{0x03, 0x02}), mcmEncoded(remove));
    McGroupStatusReq status;
    // Only the low four mask bits go on the air: 0xF5 is sent as 0x05.
    status.requestGroupMask = 0xF5;
    EXPECT_EQ((Bytes{0x01, 0x05}), mcmEncoded(status));
}

// Expected rules of the class C answer: status bits 2 to 4 (0x04, 0x08, 0x10) flag errors, and any
// error ends the answer after two bytes. Otherwise a signed 24-bit little-endian time-to-start
// follows, so FF FF FF reads -1. An answer without its time, or with another CID, consumes 0 bytes
// and stays invalid. Trailing bytes are never consumed.
TEST(McmAnswers, SessionAnswers) {
    struct Case {
        const char* name;
        Bytes in;
        uint32_t consumed;
        bool valid;
        bool ok;
        int32_t timeToStart;
    };
    const Case cases[] = {
        {"group undefined, alone", {0x04, 0x10}, 2, true, false, 0},
        {"frequency and data-rate errors", {0x04, 0x0C, 0x01, 0x02, 0x03}, 2, true, false, 0},
        {"time to start -1", {0x04, 0x00, 0xFF, 0xFF, 0xFF}, 5, true, true, -1},
        {"time to start 0x010203", {0x04, 0x01, 0x03, 0x02, 0x01, 0x99}, 5, true, true, 0x010203},
        {"accepted but cut short", {0x04, 0x00}, 0, false, false, 0},
        {"class B answer", {0x05, 0x00, 0x01, 0x00, 0x00}, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        McClassCSessionAns answer;
        EXPECT_EQ(c.consumed, answer.decode(c.in.data(), static_cast<uint32_t>(c.in.size()))) << c.name;
        EXPECT_EQ(c.valid, answer.valid) << c.name;
        EXPECT_EQ(c.ok, answer.isOk()) << c.name;
        EXPECT_EQ(c.timeToStart, answer.timeToStart) << c.name;
        // sessionClass comes from the answer type and is 'C' even when decoding fails.
        EXPECT_EQ('C', answer.sessionClass);
    }
    McClassBSessionAns classB;
    // 0x11 sets the group-undefined bit 0x10 and carries group id 1 in the low bits.
    const uint8_t in[] = {0x05, 0x11};
    EXPECT_EQ(2u, classB.decode(in, 2));
    EXPECT_TRUE(classB.groupUndefined);
    EXPECT_EQ(1, classB.groupId);
}

TEST(McmAnswers, GroupSetupAndDeleteStatus) {
    McGroupSetupAns setup;
    // 0x05 is the id-error bit 0x04 plus group id 1; any error makes isOk false.
    const uint8_t idError[] = {0x02, 0x05};
    EXPECT_EQ(2u, setup.decode(idError, 2));
    EXPECT_TRUE(setup.valid);
    EXPECT_TRUE(setup.idError);
    EXPECT_EQ(1, setup.groupId);
    EXPECT_FALSE(setup.isOk());

    McGroupSetupAns accepted;
    const uint8_t fine[] = {0x02, 0x02};
    EXPECT_EQ(2u, accepted.decode(fine, 2));
    EXPECT_TRUE(accepted.isOk());

    McGroupDeleteAns undefinedGroup;
    // 0x07 is the group-undefined bit 0x04 plus group id 3.
    const uint8_t deleted[] = {0x03, 0x07};
    EXPECT_EQ(2u, undefinedGroup.decode(deleted, 2));
    EXPECT_TRUE(undefinedGroup.groupUndefined);
    EXPECT_EQ(3, undefinedGroup.groupId);
    EXPECT_FALSE(undefinedGroup.isOk());
}

// The status byte 0x25 holds the group count in bits 4 to 6 (2) and the answer mask in its low
// four bits (0x5, groups 0 and 2). Each entry is five bytes, a group id and a little-endian
// address, so 2 + 2 * 5 = 12 bytes are consumed and the trailing 0x77 is left.
TEST(McmAnswers, GroupStatusReadsAsManyEntriesAsItCounts) {
    // Two groups: ids 0 and 2.
    const Bytes two{0x01, 0x25, 0x00, 0x01, 0x00, 0xDA, 0xF0, 0x02, 0x02, 0x00, 0xDA, 0xF0, 0x77};
    McGroupStatusAns answer;
    EXPECT_EQ(12u, answer.decode(two.data(), static_cast<uint32_t>(two.size())));
    EXPECT_TRUE(answer.valid);
    EXPECT_EQ(2, answer.totalGroups);
    EXPECT_EQ(0x5, answer.answerGroupMask);
    EXPECT_EQ(0xF0DA0001u, answer.entries[0].address);
    EXPECT_EQ(2, answer.entries[1].groupId);
    EXPECT_EQ(0xF0DA0002u, answer.entries[1].address);

    McGroupStatusAns none;
    const uint8_t empty[] = {0x01, 0x00};
    EXPECT_EQ(2u, none.decode(empty, 2));
    EXPECT_TRUE(none.valid);

    McGroupStatusAns cut;
    // With 11 bytes the second entry is incomplete, so nothing is consumed and the answer is
    // invalid.
    EXPECT_EQ(0u, cut.decode(two.data(), 11));
    EXPECT_FALSE(cut.valid);

    // Seven groups counted: all are read past, the first four kept.
    Bytes seven{0x01, 0x70};
    // Entry i is group i & 3 with address i; 2 + 7 * 5 = 37 bytes are consumed, and entries keeps
    // four, so entries[3] has address 3.
    for (uint8_t i = 0; i < 7; ++i) {
        for (uint8_t b : {uint8_t(i & 3), i, uint8_t(0), uint8_t(0), uint8_t(0)}) seven.push_back(b);
    }
    McGroupStatusAns many;
    EXPECT_EQ(37u, many.decode(seven.data(), static_cast<uint32_t>(seven.size())));
    EXPECT_EQ(7, many.totalGroups);
    EXPECT_EQ(3u, many.entries[3].address);
}

}  // namespace
