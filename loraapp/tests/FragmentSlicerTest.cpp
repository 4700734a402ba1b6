// The fragment slicer: slice layout, data and parity fragments, checksum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "Lora/Crc64.h"
#include "LoraApp/Frag/FragmentSlicer.h"
#include "LoraApp/NetworkSettings.h"
#include "TestRoot.h"

namespace {

using NRV::LoRa::NetworkSettings;
using NRV::LoRa::Frag::FragmentSlice;
using NRV::LoRa::Frag::FragmentSlicer;
using namespace NRV::LoRa::Frag::Ldpc;
using NRV::Testing::LogCapture;
using NRV::Testing::mapIntoRoot;
using NRV::Testing::writeBoardFile;
using Bytes = std::vector<uint8_t>;

// Bytes that differ from fragment to fragment, so that a fragment taken
// from the wrong place shows.
std::string patterned(std::size_t size) {
    // Byte i is (i * 7 + i / 251) & 0xFF, so the extra step every 251 bytes breaks the 256-byte
    // period of i * 7; byte 251 is (1757 + 1) & 0xFF = 222, not 221.
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return content;
}

class FragmentSlicerTest : public ::testing::Test {
protected:
    // Every test here assumes a 51-byte network payload, so the value is saved and put back in
    // TearDown rather than leaking into other tests.
    void SetUp() override {
        m_savedMaxPayload = NetworkSettings::instance().maxPayload;
        NetworkSettings::instance().maxPayload = 51;  // fragments of 48 bytes
    }
    void TearDown() override { NetworkSettings::instance().maxPayload = m_savedMaxPayload; }

    // Writes the file and answers its path.
    std::string image(const std::string& content, const std::string& name = "/tmp/image.bin") {
        writeBoardFile(name, content);
        // The slicer is handed the mapped path, while writeBoardFile takes the board path.
        return mapIntoRoot(name);
    }

    uint64_t crc(const std::string& bytes) {
        // The expected checksum is CRC-64 from zero over the file's bytes only.
        return crc64Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    // The two generators give different parity rows: m_published drives the layout and checksum
    // tests, m_pairs the XOR checks.
    const SimpleForwardErrorCorrection m_published;
    const NrviPairs m_pairs;

private:
    uint32_t m_savedMaxPayload = 0;
};

TEST_F(FragmentSlicerTest, SliceLayout) {
    struct Case {
        std::size_t fileSize;
        uint32_t maxPacketSize;
        uint16_t total;
        // Padding is the zero fill after the file's last byte in the slice's last fragment: 1001
        // bytes in 20-byte fragments take 51 fragments, 1020 bytes, so 19 bytes of padding.
        std::vector<FragmentSlice> slices;  // index, offset, count, size, padding
    };
    const Case cases[] = {
        // Small files get smaller fragments, down to 20 bytes.
        {1000, 0, 50, {{0, 0, 50, 20, 0}}},
        {1001, 0, 51, {{0, 0, 51, 20, 19}}},
        {9, 0, 1, {{0, 0, 1, 20, 11}}},
        {100000, 0, 2084, {{0, 0, 2084, 48, 32}}},
        {960000, 0, 20000, {{0, 0, 10000, 48, 0}, {1, 480000, 10000, 48, 0}}},
        // Three slices; the last one holds what is left.
        {48 * 40000 + 5, 0, 40001, {{0, 0, 13334, 48, 0}, {1, 640032, 13334, 48, 0}, {2, 1280064, 13333, 48, 43}}},
        // A packet limit below the network's shrinks the fragments ...
        {100000, 30, 3704, {{0, 0, 3704, 27, 8}}},
        // ... one at or below the header size is ignored.
        {100000, 2, 2084, {{0, 0, 2084, 48, 32}}},
        {100000, 3, 2084, {{0, 0, 2084, 48, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileSize) + " bytes, packet " + std::to_string(c.maxPacketSize));
        FragmentSlicer slicer(image(std::string(c.fileSize, 'x')), &m_published, c.maxPacketSize);
        EXPECT_EQ(c.total, slicer.totalFragments());
        ASSERT_EQ(c.slices.size(), slicer.sliceCount());
        for (std::size_t i = 0; i < c.slices.size(); ++i) {
            const FragmentSlice& want = c.slices[i];
            const FragmentSlice& got = slicer.slices()[i];
            EXPECT_EQ(want.index, got.index);
            EXPECT_EQ(want.offset, got.offset);
            EXPECT_EQ(want.fragmentCount, got.fragmentCount);
            EXPECT_EQ(want.fragmentSize, got.fragmentSize);
            EXPECT_EQ(want.padding, got.padding);
        }
    }
}

TEST_F(FragmentSlicerTest, UnusableFilesLeaveNoSlices) {
    LogCapture log;
    const std::string missing = mapIntoRoot("/tmp/missing.bin");
    EXPECT_EQ(0u, FragmentSlicer(missing, &m_published).sliceCount());
    EXPECT_TRUE(log.contains("Frag|Slicer could not open file: " + missing));

    const std::string empty = image("", "/tmp/empty.bin");
    EXPECT_EQ(0u, FragmentSlicer(empty, &m_published).sliceCount());
    EXPECT_TRUE(log.contains("Frag|Slicer file was empty: " + empty));

    // The fragment count is 16 bits: 65 536 fragments cannot be numbered.
    NetworkSettings::instance().maxPayload = 23;
    // With a 23-byte payload, fragments are 20 bytes, so 20 * 65535 bytes is exactly 65535
    // fragments and still slices. One byte more needs 65536 and leaves no slices.
    EXPECT_EQ(5u, FragmentSlicer(image(std::string(20 * 65535, 'a')), &m_published).sliceCount());
    FragmentSlicer tooLarge(image(std::string(20 * 65535 + 1, 'a')), &m_published);
    EXPECT_EQ(0u, tooLarge.sliceCount());
    // A slicer with no slices refuses both the next slice and the next fragment, and returns no
    // data.
    EXPECT_FALSE(tooLarge.nextSlice());
    Bytes buffer;
    EXPECT_FALSE(tooLarge.nextFragment(buffer));
    EXPECT_TRUE(log.contains("more than 65535"));

    // Without the network's payload size there is no fragment size.
    NetworkSettings::instance().maxPayload = 3;
    // A 3-byte payload is all header and leaves a fragment size of zero.
    EXPECT_EQ(0u, FragmentSlicer(image("abc"), &m_published).sliceCount());

    // Leaving out the parity generator is an error that throws, not a slicer that logs and
    // produces no slices.
    EXPECT_THROW(FragmentSlicer(image("abc"), nullptr), std::invalid_argument);
}

TEST_F(FragmentSlicerTest, ChecksumOfTheCheckString) {
    FragmentSlicer slicer(image("123456789"), &m_published);
    ASSERT_TRUE(slicer.nextSlice());
    Bytes fragment;
    ASSERT_TRUE(slicer.nextFragment(fragment));
    EXPECT_FALSE(slicer.nextFragment(fragment));
    // Nine bytes fit in one fragment, so the checksum is complete after the single nextFragment.
    // The expected value holds for the nine ASCII digits.
    EXPECT_EQ(0xE9C6D914C4B8D9CAull, slicer.checksum());
}

TEST_F(FragmentSlicerTest, DataFragmentsCarryTheFileThenZeroFill) {
    const std::string content = patterned(1001);
    FragmentSlicer slicer(image(content), &m_pairs);
    // There is no current slice until nextSlice is called.
    EXPECT_EQ(nullptr, slicer.currentSlice());
    ASSERT_TRUE(slicer.nextSlice());
    std::string rebuilt;
    Bytes fragment;
    uint16_t expectedNumber = 0;
    while (slicer.nextFragment(fragment)) {
        ASSERT_EQ(20u, fragment.size());
        // Fragment numbers run from 1, so the number after the k-th fragment is k.
        EXPECT_EQ(++expectedNumber, slicer.currentFragmentNumber());
        rebuilt.append(fragment.begin(), fragment.end());
    }
    EXPECT_EQ(51, expectedNumber);
    EXPECT_EQ(content + std::string(19, '\0'), rebuilt);
    // Only the file's bytes count, not the zero fill.
    EXPECT_EQ(crc(content), slicer.checksum());

    // Parity re-reads fragments; the checksum stays.
    Bytes parity;
    ASSERT_TRUE(slicer.nextParity(parity));
    EXPECT_EQ(52, slicer.currentFragmentNumber());
    EXPECT_EQ(crc(content), slicer.checksum());
    // Starting the slice over does not count the bytes twice.
    slicer.restartSlice();
    while (slicer.nextFragment(fragment)) {
    }
    EXPECT_EQ(crc(content), slicer.checksum());

    // With only one slice, moving past it leaves no current slice and no fragments.
    EXPECT_FALSE(slicer.nextSlice());
    EXPECT_EQ(nullptr, slicer.currentSlice());
    EXPECT_FALSE(slicer.nextFragment(fragment));
}

TEST_F(FragmentSlicerTest, ParityIsTheXorOfTheRowsFragments) {
    const std::string content = patterned(1001);
    FragmentSlicer slicer(image(content), &m_pairs);
    ASSERT_TRUE(slicer.nextSlice());
    std::vector<Bytes> data;
    Bytes fragment;
    while (slicer.nextFragment(fragment)) data.push_back(fragment);
    ASSERT_EQ(51u, data.size());

    // Pairs: parity n combines fragments n % m and (n + 1) % m (0-based).
    Bytes parity;
    for (uint32_t n = 1; n <= 51; ++n) {
        ASSERT_TRUE(slicer.nextParity(parity)) << n;
        ASSERT_EQ(20u, parity.size());
        Bytes expected(20);
        // With 0-based data, parity n = 50 XORs fragments 50 and 0, and n = 51 XORs fragments 0
        // and 1.
        for (std::size_t b = 0; b < 20; ++b) expected[b] = data[n % 51][b] ^ data[(n + 1) % 51][b];
        EXPECT_EQ(expected, parity) << n;
        // Parity continues the numbering after the 51 data fragments, so the first parity fragment
        // is number 52.
        EXPECT_EQ(51 + n, slicer.currentFragmentNumber());
    }
    // No more parity fragments than data fragments.
    EXPECT_FALSE(slicer.nextParity(parity));
    EXPECT_EQ(51, slicer.parityCount());
}

TEST_F(FragmentSlicerTest, SlicesAreReadFromTheirOwnOffsets) {
    const std::string content = patterned(960000);
    FragmentSlicer slicer(image(content), &m_published);
    ASSERT_EQ(2u, slicer.sliceCount());
    Bytes fragment;
    ASSERT_TRUE(slicer.nextSlice());
    ASSERT_TRUE(slicer.nextFragment(fragment));
    // The first fragment of slice 0 holds the file's first 48 bytes.
    EXPECT_EQ(Bytes(content.begin(), content.begin() + 48), fragment);
    ASSERT_TRUE(slicer.nextSlice());
    EXPECT_EQ(1u, slicer.currentSliceNumber());
    ASSERT_TRUE(slicer.nextFragment(fragment));
    // Slice 1 reads from its own offset of 480000, and its fragment numbering starts again at 1.
    EXPECT_EQ(Bytes(content.begin() + 480000, content.begin() + 480048), fragment);
    EXPECT_EQ(1, slicer.currentFragmentNumber());

    EXPECT_TRUE(slicer.selectSlice(0));
    EXPECT_EQ(0, slicer.currentSlice()->index);
    // An index beyond the two slices is refused.
    EXPECT_FALSE(slicer.selectSlice(5));
    // Only two slices exist, so two further nextSlice calls cannot both succeed.
    EXPECT_FALSE(slicer.nextSlice() && slicer.nextSlice());
}

}  // namespace
