// Uplink counter resolution and MIC checks on frames built and signed here
// with the frame-security code, as a device would send them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Database/NetworkStatistics.h"
#include "Database/tests/DatabaseTestSupport.h"
#include "DeviceTestSupport.h"
#include "Lora/KeyFingerprint.h"
#include "Lora/LoraCrypto.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/ReceivedFrame.h"
#include "Util/Clock.h"

namespace {
namespace FrameCounterCases {

using DeviceTest::DEV_ADDR;
using DeviceTest::DeviceFixture;
using DeviceTest::NWK_KEY;

// An unconfirmed uplink on FPort 1 carrying two bytes, signed with `key` for
// the full counter; the frame carries only its low 16 bits.
std::unique_ptr<Lora::ReceivedFrame> uplink(uint32_t counter, const Lora::CypherKey& key = NWK_KEY) {
    // The frame holds one header byte, the four address bytes, FCtrl, two FCnt bytes, FPort 1 with
    // a two-byte payload, and last the MIC, which covers every byte before it.
    std::vector<uint8_t> bytes = {0x40};
    // Byte i takes bits 8*i to 8*i+7 of DEV_ADDR, so the address goes out least significant byte
    // first.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(DEV_ADDR >> (8 * i)));
    bytes.push_back(0x00);  // FCtrl
    // Only the low 16 bits are sent, low byte first: counter 0x00020005 becomes 0x05, 0x00, so the
    // receiver has to rebuild the upper half.
    bytes.push_back(static_cast<uint8_t>(counter));
    bytes.push_back(static_cast<uint8_t>(counter >> 8));
    bytes.insert(bytes.end(), {0x01, 0xAA, 0xBB});
    uint8_t mic[Lora::LORA_MIC_SIZE];
    // The MIC uses the full 32-bit counter, so a receiver that guesses the wrong upper half fails
    // the MIC even on a genuine frame.
    Lora::computeDataMic(bytes.data(), bytes.size(), key, DEV_ADDR, Lora::DIRECTION_UPLINK, counter, mic);
    bytes.insert(bytes.end(), mic, mic + Lora::LORA_MIC_SIZE);

    auto frame = std::make_unique<Lora::ReceivedFrame>();
    frame->assign(bytes.data(), bytes.size());
    return frame;
}

// The MIC failure statistic is shared by the whole process, so the fixture counts failures as a
// difference from a baseline rather than as an absolute value.
class FrameCounter : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        m_micFailuresBefore = networkStatistics().rx_mic_fails;
    }
    // Reads zero right after SetUp or resetMicFailures.
    uint32_t micFailures() const { return networkStatistics().rx_mic_fails - m_micFailuresBefore; }
    void resetMicFailures() { m_micFailuresBefore = networkStatistics().rx_mic_fails; }

    // Registers a profile named "dp" with the given MAC version and builds the device on it with a
    // zero downlink counter; ageMs goes through to makeDevice, where the lazy-mode test passes the
    // silence since the last uplink.
    std::unique_ptr<Device> deviceWithVersion(const char* macVersion, uint32_t upCounter, uint32_t ageMs = 0) {
        DeviceProfileRow row = deviceProfileRow("dp");
        row.mac_version = macVersion;
        addProfile(row);
        return makeDevice("", "dp", upCounter, 0, ageMs);
    }

private:
    uint32_t m_micFailuresBefore = 0;
};

// The table shows a gap limit of 0x4000: 0x4100 - 0x100 is accepted and one more is refused. A
// last counter of 0 is exempt, since 0x9000 passes. In the wrap case the low half 0x0005 is below
// 0xFFF0, so the next block gives 0x00020005, a gap of 0x15. A replay of 0x0400 under last 0x0500
// resolves to 0x00010400; 1.0.2 refuses it on the gap with no MIC check, while 1.1 runs the MIC,
// which fails because the frame was signed for 0x0400.
TEST_F(FrameCounter, StrictModeResolvesRollOverAndLimitsTheGap) {
    const struct {
        const char* name;
        const char* macVersion;
        uint32_t last;
        uint32_t sent;  // the device's own counter
        bool accepted;
        uint32_t resolved;
        uint32_t micFailures;
    } cases[] = {
        {"fresh session takes FCnt as it is", "1.0.2", 0, 0x9000, true, 0x9000, 0},
        {"next in the block", "1.0.2", 0x00000100, 0x00000101, true, 0x00000101, 0},
        {"low half wraps into the next block", "1.0.2", 0x0001FFF0, 0x00020005, true, 0x00020005, 0},
        {"gap of exactly the limit", "1.0.2", 0x00000100, 0x00004100, true, 0x00004100, 0},
        {"gap beyond the limit", "1.0.2", 0x00000100, 0x00004101, false, 0x00004101, 0},
        {"unflagged equal FCnt before 1.0.4", "1.0.2", 0x00000010, 0x00010010, false, 0x00010010, 0},
        {"unflagged equal FCnt from 1.0.4", "1.0.4", 0x00000010, 0x00010010, true, 0x00010010, 0},
        {"replayed old frame", "1.0.2", 0x00000500, 0x00000400, false, 0x00010400, 0},
        {"old frame from 1.0.4", "1.1", 0x00000500, 0x00000400, false, 0x00010400, 1},
    };
    // An equal low half that is not flagged as a repeat moves to the next block: last 0x10 and
    // FCnt 0x0010 give 0x00010010, a gap of 65536, refused under 1.0.2 and accepted under 1.0.4,
    // where the MIC then passes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes its own baseline, so the expected MIC count is per case.
        resetMicFailures();
        const auto device = deviceWithVersion(c.macVersion, c.last);
        uint32_t resolved = 0;
        // The second argument is the repeat flag; on a gap refusal the resolved counter is still
        // written back, which the table checks.
        EXPECT_EQ(c.accepted, device->resolveUplinkCounter(*uplink(c.sent), false, resolved));
        EXPECT_EQ(c.resolved, resolved);
        EXPECT_EQ(c.micFailures, micFailures());
        EXPECT_EQ(c.last, device->getUpCounter());  // resolving alone changes nothing
    }
}

// Last 0x10 and a frame for 0x00010010 give a gap of 0x00010000, the 65536 in the log line; the
// same refusal also writes a failed CHECK-MIC line for the address.
TEST_F(FrameCounter, GapRefusalIsLoggedWithTheDifference) {
    DatabaseTest::LogCapture log;
    const auto device = deviceWithVersion("1.0.2", 0x10);
    EXPECT_FALSE(device->checkUplinkCounterAndMic(*uplink(0x00010010), false));
    EXPECT_TRUE(log.contains("|CHECK-PKT|MAX_FCNT_GAP exceeded diff: 65536"));
    EXPECT_TRUE(log.contains("|CHECK-MIC|ADDR: 26-01-1b-da failed"));
}

TEST_F(FrameCounter, AcceptedFrameAdvancesTheSessionAndARepeatDoesNot) {
    const auto device = makeDevice("", "", 0x00020004, 0, 0, false);
    const auto first = uplink(0x00020005);
    // The reception time is set apart from now so the test can see that the device took its last
    // uplink time from this frame.
    first->reception.receivedAt = monotonicMs() + 5;
    EXPECT_FALSE(device->isRepeatedFrame(*first));
    // The repeat flag comes from the device itself and is false here, since 0x00020005 has not
    // been accepted yet.
    EXPECT_TRUE(device->checkUplinkCounterAndMic(*first, device->isRepeatedFrame(*first)));
    EXPECT_EQ(0x00020005u, device->getUpCounter());
    EXPECT_EQ(first->reception.receivedAt, device->getLastUplinkTime());
    EXPECT_TRUE(device->isUplinkAccepted());
    EXPECT_TRUE(device->isPersistingCounters());
    EXPECT_TRUE(database.calls.empty());  // the uplink handler stores the counter

    // The same counter a second later is now seen as a repeat of the accepted frame.
    const auto again = uplink(0x00020005);
    again->reception.receivedAt = first->reception.receivedAt + 1000;
    ASSERT_TRUE(device->isRepeatedFrame(*again));
    uint32_t resolved = 0;
    // With the repeat flag set, an equal counter resolves to itself instead of moving to the next
    // block as it does in the strict-mode table.
    EXPECT_TRUE(device->resolveUplinkCounter(*again, true, resolved));
    EXPECT_EQ(0x00020005u, resolved);
    EXPECT_TRUE(device->checkUplinkCounterAndMic(*again, true));
    // An accepted repeat leaves both the counter and the last uplink time as the first frame set
    // them.
    EXPECT_EQ(0x00020005u, device->getUpCounter());
    EXPECT_EQ(first->reception.receivedAt, device->getLastUplinkTime());

    // A repeat under a wrong key is not accepted either.
    EXPECT_FALSE(device->checkUplinkCounterAndMic(*uplink(0x00020005, DeviceTest::APP_KEY), true));
}

// Either counter at EXPIRED_COUNTER makes resolution fail under both repeat flags; resolved starts
// at 77 so the test proves a failure writes 0, and the zero MIC count shows no MIC was computed.
TEST_F(FrameCounter, ExpiredSessionFailsBeforeAnyMic) {
    const uint32_t EXPIRED = DeviceSession::EXPIRED_COUNTER;
    const struct {
        uint32_t up;
        uint32_t down;
    } cases[] = {{EXPIRED, 0}, {5, EXPIRED}, {EXPIRED, EXPIRED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.up) + "/" + std::to_string(c.down));
        resetMicFailures();
        const auto device = makeDevice("", "", c.up, c.down);
        uint32_t resolved = 77;
        EXPECT_FALSE(device->resolveUplinkCounter(*uplink(6), false, resolved));
        EXPECT_FALSE(device->resolveUplinkCounter(*uplink(6), true, resolved));
        EXPECT_EQ(0u, resolved);
        EXPECT_EQ(0u, micFailures());
    }
}

// After a restart the first candidate 0x00010003 fails the MIC, one failure; with 30 s of silence
// the counter is also tried as sent, 3, and passes, while 5 s is too short for that try. Strict
// mode refuses 0x00010003 on its gap, 0xFB03, before any MIC is computed.
TEST_F(FrameCounter, LazyModeSearchesForRestartedAndRunawayCounters) {
    const struct {
        const char* name;
        bool lazy;
        uint32_t last;
        uint32_t silenceMs;
        uint32_t sent;
        bool accepted;
        uint32_t resolved;
        uint32_t micFailures;  // shows which searches ran
    } cases[] = {
        {"restarted after 30 s", true, 0x00000500, 30000, 3, true, 3, 1},
        {"restarted after 5 s: no search", true, 0x00000500, 5000, 3, false, 0x00010003, 1},
        {"strict mode never searches", false, 0x00000500, 30000, 3, false, 0x00010003, 0},
        {"silent 700 s, counter far ahead", true, 0x00500005, 700000, 0x00900007, true, 0x00900007, 1 + 101 + 63},
        {"silent 700 s, nothing matches", true, 0x00500005, 700000, 0x00F00007, false, 0x00B50007, 1 + 101 + 101},
        {"next counter needs no search", true, 0x00000500, 700000, 0x00000501, true, 0x00000501, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch is global, so each case sets it again; lazy cases turn strict validation off.
        setLora("enableStrictCounterValidation", !c.lazy);
        resetMicFailures();
        const auto device = makeDevice("", "", c.last, 0, c.silenceMs);
        uint32_t resolved = 0;
        // Under last 0x00500005 the first candidate 0x00500007 fails, one search of 101 checks
        // finds nothing, and a block-by-block search from 0x0051 matches 0x0090 on its 64th try,
        // 0x90 - 0x51 + 1 being 64. When nothing matches, that search ends at 0x00B50007, 101
        // blocks ahead, and reports it as the resolved counter.
        EXPECT_EQ(c.accepted, device->resolveUplinkCounter(*uplink(c.sent), false, resolved));
        EXPECT_EQ(c.resolved, resolved);
        EXPECT_EQ(c.micFailures, micFailures());
    }
}

// The full check stores the restarted counter, so the session counter goes down from 0x500 to 3.
TEST_F(FrameCounter, LazyRestartIsAcceptedBelowTheLastCounter) {
    setLora("enableStrictCounterValidation", false);
    const auto device = makeDevice("", "", 0x00000500, 0, 30000);
    EXPECT_TRUE(device->checkUplinkCounterAndMic(*uplink(3), false));
    EXPECT_EQ(3u, device->getUpCounter());
}

// Each frame is signed with the same key the device holds, so the MIC itself would match and the
// refusal comes from the key; the trace label is the fingerprint, so no key text is printed.
TEST_F(FrameCounter, UnsetOrPlaceholderSessionKeyNeverAuthenticates) {
    for (const Lora::CypherKey& key : {Lora::UnsetKey, Lora::ExampleKey}) {
        SCOPED_TRACE(Lora::keyFingerprint(key));
        const auto device = makeDevice("", "", 0, 0);
        device->copyFNwkSIntKey(key);
        // The second argument is the counter to verify against, the third turns the sequence test
        // on.
        EXPECT_FALSE(device->checkMic(*uplink(1, key), 1, true));
        EXPECT_FALSE(device->checkUplinkCounterAndMic(*uplink(1, key), false));
        EXPECT_EQ(0u, device->getUpCounter());
    }
}

// Index 10 is the second payload byte, after the header, four address bytes, FCtrl, two FCnt
// bytes, FPort and the first payload byte; one flipped bit there breaks the MIC.
TEST_F(FrameCounter, ShortOrTamperedFramesFail) {
    const auto device = makeDevice("", "", 0, 0);
    const auto tampered = uplink(1);
    tampered->data[10] ^= 0x01;
    EXPECT_FALSE(device->checkMic(*tampered, 1, true));

    Lora::ReceivedFrame shortFrame;
    const uint8_t three[3] = {0x40, 0xDA, 0x1B};
    // Three bytes cannot hold a MIC, and that too counts as a MIC failure, giving the total of 2.
    shortFrame.assign(three, sizeof three);
    EXPECT_FALSE(device->checkMic(shortFrame, 0, true));
    EXPECT_EQ(2u, micFailures());
}

// With the sequence test on, 0x1FF below the last 0x200 is refused before any MIC is computed;
// with it off the MIC alone decides and passes.
TEST_F(FrameCounter, SequenceTestRefusesCountersBelowTheLastOne) {
    const auto device = makeDevice("", "", 0x200, 0);
    EXPECT_FALSE(device->checkMic(*uplink(0x1FF), 0x1FF, true));
    EXPECT_TRUE(device->checkMic(*uplink(0x1FF), 0x1FF, false));
    EXPECT_EQ(0u, micFailures());
}

// One passing check and one failing check, the second signed with APP_KEY, so both outcomes reach
// the log; the log may hold the key fingerprint but never the text of either key.
TEST_F(FrameCounter, KeysNeverReachTheLog) {
    DatabaseTest::LogCapture log;
    const auto device = makeDevice("", "", 0, 0);
    EXPECT_TRUE(device->checkUplinkCounterAndMic(*uplink(1), false));
    EXPECT_FALSE(device->checkUplinkCounterAndMic(*uplink(2, DeviceTest::APP_KEY), false));

    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("AUTH KEY: " + Lora::keyFingerprint(NWK_KEY)));
    EXPECT_NE(std::string::npos, text.find("|CHECK-MIC|ADDR: 26-01-1b-da passed"));
    EXPECT_EQ(std::string::npos, text.find(NWK_KEY.text()));
    // A literal key text in upper case is looked for as well, apart from how the key objects print
    // themselves.
    EXPECT_EQ(std::string::npos, text.find("2B7E151628AED2A6"));
    EXPECT_EQ(std::string::npos, text.find(DeviceTest::APP_KEY.text()));
}

TEST(KeyFingerprint, IsTheKeyCheckValue) {
    // AES-128 of the zero block under the FIPS-197 example key begins 7d f7 6b.
    EXPECT_EQ("7df76b", Lora::keyFingerprint(Lora::CypherKey(std::string("2b7e151628aed2a6abf7158809cf4f3c"))));
    // ZeroKey and UnsetKey give different fingerprints, so log lines keep the two apart.
    EXPECT_NE(Lora::keyFingerprint(Lora::ZeroKey), Lora::keyFingerprint(Lora::UnsetKey));
}

// Changing the frame after the exception is built leaves the exception's frame as it was, so the
// exception holds its own copy; the reason keeps its trailing space and value() returns the number
// passed in.
TEST(MessageReject, CarriesReasonValueAndACopyOfTheFrame) {
    const auto frame = uplink(0x1234);
    frame->text = "gateway 1";
    frame->reception.frequency = 868100000;
    const Lora::ReceivedFrame::MessageRejectException reject(*frame, "Frame too short ", 8);
    frame->data[0] = 0;
    EXPECT_STREQ("Frame too short ", reject.what());
    EXPECT_EQ(8u, reject.value());
    EXPECT_EQ(frame->length, reject.frame().length);
    EXPECT_EQ(0x40, reject.frame().data[0]);
    EXPECT_EQ("gateway 1", reject.frame().text);
    EXPECT_EQ(868100000u, reject.reception().frequency);
}

}  // namespace FrameCounterCases
}  // namespace
