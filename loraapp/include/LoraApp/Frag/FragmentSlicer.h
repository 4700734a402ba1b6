#pragma once
// Cuts a file into fixed-size fragments grouped into slices (one
// fragmentation session each), reads the data fragments in order, builds
// parity fragments from a parity row generator and keeps the CRC-64 of the
// file's bytes, which the devices' checksum reports are compared with.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "LoraApp/Frag/ParityRows.h"

namespace NRV {
namespace LoRa {
namespace Frag {

struct FragmentSlice {
    uint16_t index = 0;
    // Byte offset of the slice's first fragment in the file.
    uint32_t offset = 0;
    uint16_t fragmentCount = 0;
    uint16_t fragmentSize = 0;
    // Zero fill in the slice's last fragment (only the file's last slice).
    uint16_t padding = 0;
};

class FragmentSlicer {
public:
    // Most fragments in one slice (14-bit fragment numbers, less one).
    static constexpr uint32_t MAX_SLICE_FRAGMENTS = 16383;
    // Most fragments of a file: the count is 16 bits wide.
    static constexpr uint32_t MAX_FILE_FRAGMENTS = 65535;
    // A slice tries for at least this many fragments, with fragments of
    // no fewer than MIN_FRAGMENT_SIZE bytes.
    static constexpr uint32_t MIN_SLICE_FRAGMENTS = 100;
    static constexpr uint16_t MIN_FRAGMENT_SIZE = 20;
    // Bits of the parity row: one per possible fragment of a slice.
    static constexpr std::size_t ROW_BYTES = 2048;

    // Opens the file and computes the slices. The fragment size is the
    // network's largest RX2 payload (NetworkSettings) less the fragment
    // header, or `maxPacketSize` less the header when that is smaller
    // (0: none). A file that cannot be opened, is empty or needs more than
    // MAX_FILE_FRAGMENTS fragments leaves the slicer without slices (the
    // reason is logged). A null generator throws std::invalid_argument.
    FragmentSlicer(const std::string& path, const Ldpc::Algorithm* generator, uint32_t maxPacketSize = 0);
    FragmentSlicer(const FragmentSlicer&) = delete;
    FragmentSlicer& operator=(const FragmentSlicer&) = delete;

    // Selects the first slice, then each following one; false (and no
    // current slice) after the last.
    bool nextSlice();
    // Selects slice k; beyond the list, true only when k is the current
    // slice number.
    bool selectSlice(uint32_t k);
    // Starts the current slice over.
    void restartSlice();

    // Reads the next data fragment of the current slice into `buffer`,
    // sized to the fragment size (the last one zero-filled). False when the
    // slice is exhausted or the file cannot be read.
    bool nextFragment(std::vector<uint8_t>& buffer);
    // Builds the next parity fragment of the current slice into `buffer`.
    // False once the slice has as many parity fragments as data fragments.
    bool nextParity(std::vector<uint8_t>& buffer);
    // 1-based number of the fragment just produced: data fragments 1 to M,
    // parity fragments M + 1 onward.
    uint16_t currentFragmentNumber() const { return m_lastFragmentNumber; }

    // CRC-64 of the file's bytes read so far in order, each counted once.
    uint64_t checksum() const { return m_checksum; }

    std::size_t sliceCount() const { return m_slices.size(); }
    uint16_t totalFragments() const { return m_totalFragments; }
    // Null before the first selection and after the last.
    const FragmentSlice* currentSlice() const { return m_current; }
    uint32_t currentSliceNumber() const { return m_currentSliceNumber; }
    uint16_t parityCount() const { return m_parityCount; }
    const std::vector<FragmentSlice>& slices() const { return m_slices; }

private:
    void computeSlices(const std::string& path, uint32_t maxPacketSize);
    void select(std::size_t k);
    // Copies data fragment i of the current slice into `buffer`; answers
    // the data bytes (zero fill excluded) or -1 when the slice could not
    // be read.
    long readFragment(uint16_t i, std::vector<uint8_t>& buffer);

    uint32_t m_currentSliceNumber = 0;
    uint16_t m_nextFragmentIndex = 0;
    uint16_t m_totalFragments = 0;
    uint16_t m_fragmentsRead = 0;
    uint16_t m_parityCount = 0;
    uint16_t m_lastFragmentNumber = 0;
    bool m_started = false;
    const FragmentSlice* m_current = nullptr;
    std::vector<FragmentSlice> m_slices;
    std::ifstream m_file;
    const Ldpc::Algorithm* m_generator;
    std::vector<uint8_t> m_row;
    // The current slice's bytes, read once when it is selected.
    std::vector<uint8_t> m_sliceBytes;
    uint64_t m_checksum = 0;
    uint64_t m_checksummedBytes = 0;
};

}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
