// The test devices' fragmentation side against the package library: its own
// parity rows match the library's, and it rebuilds dropped fragments from
// the slicer's parity fragments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FragmentationTestDevice.h"
#include "Lora/Crc64.h"
#include "LoraApp/Frag/FragMessages.h"
#include "LoraApp/Frag/FragmentSlicer.h"
#include "LoraApp/NetworkSettings.h"
#include "TestRoot.h"

namespace {

using NRV::Testing::FragmentationReceiver;
using namespace NRV::LoRa::Frag;
using Bytes = std::vector<uint8_t>;

// Encodes a downlink into a 300-byte buffer, then shrinks it to the length that `encode` returns,
// so the result holds only the written bytes. The messages built here have to fit in those 300
// bytes.
template <typename Request>
Bytes encoded(const Request& request) {
    Bytes out(300);
    out.resize(request.encode(out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

// Compares the receiver's own parity rows with the library's bit by bit. This covers the fragment
// counts listed below and rows 1 to 20 of each. The ASSERT stops at the first mismatch and reports
// its m, n and bit.
TEST(FragmentationReceiver, OwnParityRowsMatchTheLibrary) {
    const Ldpc::SimpleForwardErrorCorrection library;
    for (uint32_t m : {1u, 2u, 8u, 10u, 51u, 64u, 100u, 2084u}) {
        for (uint32_t n = 1; n <= 20; ++n) {
            // A fresh row of the slicer's row width for each (m, n), so no bits from the previous
            // row are carried over.
            std::vector<uint8_t> row(FragmentSlicer::ROW_BYTES);
            library.fillRow(row, m, n);
            const std::vector<bool> own = FragmentationReceiver::parityRow(m, n);
            for (uint32_t j = 0; j < m; ++j) ASSERT_EQ(own[j], Ldpc::rowBit(row, j)) << "m " << m << ", n " << n << ", bit " << j;
        }
    }
}

// Cuts a 1001-byte image into slices with the slicer and feeds its data and parity fragments to
// one FragmentationReceiver. `m_generator` is declared before `m_slicer`, so it is built first and
// destroyed last; the slicer holds a pointer to it.
class FragmentationReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // maxPayload lives in a shared singleton. It is saved here and restored in TearDown so
        // that the value 51 does not reach other tests. The tests expect it to give 51 fragments.
        m_savedMaxPayload = NRV::LoRa::NetworkSettings::instance().maxPayload;
        NRV::LoRa::NetworkSettings::instance().maxPayload = 51;
        m_content.resize(1001);
        // Each byte depends on its position: byte i is (i*13 + i/7) & 0xFF, so byte 7 is 91 + 1 =
        // 92. A fragment rebuilt into the wrong place therefore changes the file.
        for (std::size_t i = 0; i < m_content.size(); ++i) m_content[i] = static_cast<char>((i * 13 + i / 7) & 0xFF);
        NRV::Testing::writeBoardFile("/tmp/receiver-image.bin", m_content);
        // The slicer reads the board file through its path mapped into the test root, and it takes
        // its parity rows from `m_generator`.
        m_slicer.reset(new FragmentSlicer(NRV::Testing::mapIntoRoot("/tmp/receiver-image.bin"), &m_generator));
        // `currentSlice()` is used by setupRequest, so a slice must exist before any test builds a
        // request.
        ASSERT_TRUE(m_slicer->nextSlice());
    }
    void TearDown() override { NRV::LoRa::NetworkSettings::instance().maxPayload = m_savedMaxPayload; }

    // Describes the slicer's current slice in session 1. Fragments are sent in session 1 too, so
    // the receiver takes them.
    Bytes setupRequest() {
        Messages::FragSessionSetupReq request;
        request.groupMask = 1;
        request.sessionIndex = 1;
        request.fragmentCount = m_slicer->currentSlice()->fragmentCount;
        request.fragmentSize = static_cast<uint8_t>(m_slicer->currentSlice()->fragmentSize);
        request.padding = static_cast<uint8_t>(m_slicer->currentSlice()->padding);
        return encoded(request);
    }
    Bytes fragment(const std::vector<uint8_t>& data) {
        Messages::DataFragment fragment;
        fragment.sessionIndex = 1;
        // The number is the slicer's current one, so this must be called right after nextFragment
        // or nextParity has filled `data`.
        fragment.fragmentNumber = m_slicer->currentFragmentNumber();
        fragment.setData(data);
        return encoded(fragment);
    }
    // Sends every data fragment; answers the uplinks they called for.
    Bytes sendData() {
        // Gathers every answer into one byte vector. An empty result means that no data fragment
        // called for an uplink.
        Bytes uplinks, data;
        while (m_slicer->nextFragment(data)) {
            const Bytes answer = m_receiver.receive(fragment(data));
            uplinks.insert(uplinks.end(), answer.begin(), answer.end());
        }
        return uplinks;
    }
    // Sends parity fragments until one calls for an uplink (the checksum
    // report) or `most` were sent; answers that uplink.
    Bytes sendParityUntilAnswer(int most, int& sent) {
        Bytes data;
        // `sent` is written through the reference even when no answer comes, so the caller can
        // report how many parity fragments were tried.
        for (sent = 0; sent < most && m_slicer->nextParity(data);) {
            ++sent;
            const Bytes answer = m_receiver.receive(fragment(data));
            if (!answer.empty()) return answer;
        }
        return {};
    }
    Bytes checksumReport(uint64_t checksum) {
        // The report is the two bytes 0x80 0x01 followed by the 64-bit checksum, lowest byte
        // first.
        Bytes report{0x80, 0x01};
        for (int i = 0; i < 8; ++i) report.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
        return report;
    }

    std::string m_content;
    const Ldpc::SimpleForwardErrorCorrection m_generator;
    std::unique_ptr<FragmentSlicer> m_slicer;
    FragmentationReceiver m_receiver;

private:
    uint32_t m_savedMaxPayload = 0;
};

TEST_F(FragmentationReceiverTest, RebuildsDroppedFragmentsFromParity) {
    EXPECT_EQ((Bytes{0x02, 0x40}), m_receiver.receive(setupRequest()));
    EXPECT_EQ(51, m_receiver.setup().fragmentCount);
    // The receiver drops some fragments by default, so the data fragments alone neither complete
    // the file nor call for an uplink.
    EXPECT_TRUE(sendData().empty());
    EXPECT_FALSE(m_receiver.rebuilt());
    // Status: 49 received, 2 missing.
    EXPECT_EQ((Bytes{0x01, 0x31, 0x40, 0x02, 0x00}), m_receiver.receive({0x01, 0x02}));

    // The session sends seven parity fragments before it asks again.
    int sent = 0;
    // A checksum report comes back only once the dropped fragments are rebuilt, so an empty
    // `report` together with a failed `rebuilt()` means seven were not enough.
    const Bytes report = sendParityUntilAnswer(7, sent);
    ASSERT_TRUE(m_receiver.rebuilt()) << "not rebuilt after " << sent << " parity fragments";
    EXPECT_EQ(2, m_receiver.rebuiltFragments());
    EXPECT_EQ(Bytes(m_content.begin(), m_content.end()), m_receiver.file());
    // The device's checksum over the rebuilt file has to equal the slicer's checksum over the
    // source image.
    EXPECT_EQ(checksumReport(m_slicer->checksum()), report);
    const Bytes status = m_receiver.receive({0x01, 0x02});
    ASSERT_EQ(5u, status.size());
    // Byte 3 of the status is the one that held 0x02 (two missing) before the rebuild; now it must
    // be zero.
    EXPECT_EQ(0, status[3]);

    // The verdict is followed by the completion report.
    EXPECT_EQ((Bytes{0x90, 0x01}), m_receiver.receive({0x80, 0x41}));
    // Verdict bytes 0x80 0x41 are recorded as true here, and 0x80 0x40 as false in SettableFaults.
    EXPECT_EQ(std::vector<bool>{true}, m_receiver.verdicts());
    EXPECT_TRUE(m_receiver.completeSent());
}

TEST_F(FragmentationReceiverTest, SettableFaults) {
    // A wrong checksum makes the report carry the true checksum XOR 1. An empty drop list lets
    // every data fragment arrive.
    m_receiver.setWrongChecksum(true);
    m_receiver.setDropped({});
    m_receiver.receive(setupRequest());
    // Nothing dropped: the last data fragment completes the file.
    EXPECT_EQ(checksumReport(m_slicer->checksum() ^ 1), sendData());
    // No fragment went missing, so none had to be rebuilt from parity.
    EXPECT_EQ(0, m_receiver.rebuiltFragments());
    EXPECT_EQ((Bytes{0x90, 0x01}), m_receiver.receive({0x80, 0x40}));
    EXPECT_EQ(std::vector<bool>{false}, m_receiver.verdicts());
}

// A setup-silent device answers nothing and takes no session, yet it still records each downlink:
// 1 setup + 51 fragments + 1 status request = 53.
TEST_F(FragmentationReceiverTest, SilentDeviceTakesNoSession) {
    m_receiver.setSetupSilent(true);
    m_receiver.setDropped({});
    EXPECT_TRUE(m_receiver.receive(setupRequest()).empty());
    EXPECT_FALSE(m_receiver.setup().defined);
    EXPECT_TRUE(sendData().empty());
    EXPECT_TRUE(m_receiver.receive({0x01, 0x02}).empty());
    EXPECT_EQ(53u, m_receiver.heard().size());  // setup, 51 fragments, status
}

// A single parity fragment cannot restore two missing data fragments. The received count in the
// status goes from 0x31 (49) to 0x32 (50), and two are still missing.
TEST_F(FragmentationReceiverTest, TooFewParityFragmentsLeaveTheGap) {
    m_receiver.receive(setupRequest());
    sendData();
    Bytes parity;
    ASSERT_TRUE(m_slicer->nextParity(parity));
    EXPECT_TRUE(m_receiver.receive(fragment(parity)).empty());
    EXPECT_FALSE(m_receiver.rebuilt());
    EXPECT_EQ((Bytes{0x01, 0x32, 0x40, 0x02, 0x00}), m_receiver.receive({0x01, 0x02}));
    // Fragments of another session are not taken.
    Messages::DataFragment other;
    // Session 2 was never set up, so this fragment must leave the status exactly as it was.
    other.sessionIndex = 2;
    other.fragmentNumber = 53;
    ASSERT_TRUE(m_slicer->nextParity(parity));
    other.setData(parity);
    m_receiver.receive(encoded(other));
    EXPECT_EQ((Bytes{0x01, 0x32, 0x40, 0x02, 0x00}), m_receiver.receive({0x01, 0x02}));
}

}  // namespace
