/*
 * Splits a file into slices of equal-size fragments and serves the data fragments of the selected
 * slice, plus parity fragments that XOR together the data fragments picked by the Ldpc generator's
 * rows. The constructor sizes the fragments and slices once. After that, nextSlice or selectSlice
 * loads one slice into memory, and nextFragment and nextParity read from that copy. A running
 * CRC-64 over the file advances as data fragments are read in file order. A file that cannot be
 * opened, is empty or needs too many fragments is only logged and leaves no slices, so nextSlice
 * returns false.
 */
#include "LoraApp/Frag/FragmentSlicer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Lora/Crc64.h"
#include "LoraApp/Frag/FragMessages.h"
#include "LoraApp/NetworkSettings.h"
#include "nrv/Logger.h"

namespace NRV {
namespace LoRa {
namespace Frag {

namespace {

// Rounds up: ceilDiv(1050, 100) is 11.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// XORs `count` bytes of `from` into `into`, a word at a time: a parity
// fragment combines about half of a slice's fragments.
void xorInto(uint8_t* into, const uint8_t* from, std::size_t count) {
    std::size_t b = 0;
    for (; b + sizeof(uint64_t) <= count; b += sizeof(uint64_t)) {
        uint64_t left, right;
        std::memcpy(&left, into + b, sizeof left);
        std::memcpy(&right, from + b, sizeof right);
        left ^= right;
        std::memcpy(into + b, &left, sizeof left);
    }
    for (; b < count; ++b) into[b] ^= from[b];
}

// The fragment size goes to the devices in one byte.
constexpr uint32_t MAX_FRAGMENT_SIZE = 0xFF;

}  // namespace

// m_row holds one generator row, reused by every parity fragment. Only a missing generator throws;
// file problems are logged.
FragmentSlicer::FragmentSlicer(const std::string& path, const Ldpc::Algorithm* generator, uint32_t maxPacketSize)
    : m_generator(generator), m_row(ROW_BYTES, 0) {
    if (generator == nullptr) throw std::invalid_argument("ldpc_algorithm cannot be NULL");
    computeSlices(path, maxPacketSize);
}

void FragmentSlicer::computeSlices(const std::string& path, uint32_t maxPacketSize) {
    m_file.open(path, std::ios::in | std::ios::binary);
    if (!m_file.is_open()) {
        NRV_LOG_ERROR("Frag|Slicer could not open file: %s", path.c_str());
        return;
    }
    m_file.seekg(0, std::ios::end);
    const std::streamoff end = m_file.tellg();
    m_file.seekg(0, std::ios::beg);
    if (end <= 0) {
        NRV_LOG_ERROR("Frag|Slicer file was empty: %s", path.c_str());
        return;
    }
    const uint64_t h = static_cast<uint64_t>(end);

    // Room for the fragment header; a packet limit that leaves no room for
    // data is ignored like none.
    const uint32_t header = Messages::DATA_FRAGMENT_HEADER;
    const uint32_t maxPayload = NetworkSettings::instance().maxPayload;
    if (maxPayload <= header) {
        NRV_LOG_ERROR("Frag|Slicer has no room for fragment data (largest payload %u): %s", maxPayload, path.c_str());
        return;
    }
    // The size starts at the largest payload less the header, capped by the one-byte limit, then
    // the caller's packet limit can narrow it. For example, a payload of 242, a header of 3 and a
    // packet limit of 53 give 239, then 50.
    uint64_t l = std::min(maxPayload - header, MAX_FRAGMENT_SIZE);
    if (maxPacketSize > header && maxPacketSize - header < l) l = maxPacketSize - header;

    // Smaller fragments for small files, so that a slice has at least
    // MIN_SLICE_FRAGMENTS fragments where fragments of MIN_FRAGMENT_SIZE
    // bytes allow it.
    uint64_t u = 0, m = 0, a = 0;
    // Each pass recomputes the fragment count u, the slice count m and the fragments per slice a.
    // The size shrinks one byte at a time until a slice has enough fragments or the minimum size
    // is reached, so a size already at or below the minimum is kept.
    for (;;) {
        u = ceilDiv(h, l);
        m = ceilDiv(u, MAX_SLICE_FRAGMENTS);
        a = ceilDiv(u, m);
        if (a < MIN_SLICE_FRAGMENTS && l > MIN_FRAGMENT_SIZE) {
            --l;
            continue;
        }
        break;
    }
    if (u > MAX_FILE_FRAGMENTS) {
        NRV_LOG_ERROR("Frag|Slicer file needs %llu fragments, more than %u: %s", static_cast<unsigned long long>(u),
                      MAX_FILE_FRAGMENTS, path.c_str());
        return;
    }

    // s is the number of bytes a full slice covers, and e counts the whole fragments the last
    // slice can drop because the file ends sooner. For example, h = 1050 and l = 100 give u = 11.
    // If the limits make m = 2, then a = 6, s = 600 and e = (1200 - 1050) / 100 = 1, so there are
    // 11 fragments in all, the last slice has 5, and its last fragment carries 50 bytes of
    // padding.
    const uint64_t s = l * a;
    const uint64_t e = (s * m - h) / l;
    m_totalFragments = static_cast<uint16_t>(a * m - e);
    for (uint64_t i = 0; i < m; ++i) {
        FragmentSlice slice;
        slice.index = static_cast<uint16_t>(i);
        // Slices are contiguous: slice i starts i * s bytes into the file.
        slice.offset = static_cast<uint32_t>(i * s);
        slice.fragmentSize = static_cast<uint16_t>(l);
        const bool last = i + 1 == m;
        slice.fragmentCount = static_cast<uint16_t>(last ? a - e : a);
        slice.padding = static_cast<uint16_t>(last ? l * m_totalFragments - h : 0);
        m_slices.push_back(slice);
    }
}

// Any k past the last slice leaves no current slice. After a seek or read failure the slice stays
// current but its bytes stay empty, so nextFragment and nextParity then return false.
void FragmentSlicer::select(std::size_t k) {
    m_currentSliceNumber = static_cast<uint32_t>(k);
    m_current = k < m_slices.size() ? &m_slices[k] : nullptr;
    restartSlice();
    m_sliceBytes.clear();
    if (m_current == nullptr) return;

    // The slice is read once: parity fragments combine many of its data
    // fragments, and reading each of them again from the file would cost
    // one system call per fragment.
    const std::size_t length =
        static_cast<std::size_t>(m_current->fragmentCount) * m_current->fragmentSize - m_current->padding;
    // Clears the end-of-file state left by an earlier read so the seek can succeed.
    m_file.clear();
    m_file.seekg(m_current->offset, std::ios::beg);
    if (m_file.fail() || static_cast<uint64_t>(m_file.tellg()) != m_current->offset) {
        NRV_LOG_ERROR("Frag|Slicer failed to read fragment: %s", "seek failed");
        return;
    }
    std::vector<uint8_t> bytes(length);
    m_file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    if (static_cast<std::size_t>(m_file.gcount()) != length) {
        NRV_LOG_ERROR("Frag|Slicer failed to read fragment: %s", "file shorter than when it was sliced");
        return;
    }
    m_sliceBytes.swap(bytes);
}

bool FragmentSlicer::nextSlice() {
    // The first call selects slice 0 and later calls advance. Past the end the index is clamped,
    // so no slice is current and false is returned.
    const std::size_t next = m_started ? static_cast<std::size_t>(m_currentSliceNumber) + 1 : 0;
    m_started = true;
    select(std::min(next, m_slices.size()));
    return m_current != nullptr;
}

bool FragmentSlicer::selectSlice(uint32_t k) {
    // An out-of-range number changes nothing. It counts as success only when it equals the current
    // number, as after nextSlice has run past the end.
    if (k >= m_slices.size()) return k == m_currentSliceNumber;
    m_started = true;
    select(k);
    return true;
}

void FragmentSlicer::restartSlice() {
    m_nextFragmentIndex = 0;
    m_fragmentsRead = 0;
    m_parityCount = 0;
    m_lastFragmentNumber = 0;
}

// Expects a current slice. The buffer always gets a full fragment, and the last fragment's padding
// stays zero. Returns the data bytes copied, or -1 when the slice bytes are missing or short.
long FragmentSlicer::readFragment(uint16_t i, std::vector<uint8_t>& buffer) {
    const std::size_t l = m_current->fragmentSize;
    const bool last = i + 1 == m_current->fragmentCount;
    const std::size_t n = l - (last ? m_current->padding : 0);
    const std::size_t start = static_cast<std::size_t>(i) * l;
    if (start + n > m_sliceBytes.size()) return -1;
    buffer.assign(l, 0);
    std::copy_n(m_sliceBytes.begin() + static_cast<std::ptrdiff_t>(start), n, buffer.begin());
    return static_cast<long>(n);
}

bool FragmentSlicer::nextFragment(std::vector<uint8_t>& buffer) {
    if (m_current == nullptr || m_nextFragmentIndex >= m_current->fragmentCount) return false;
    const uint16_t i = m_nextFragmentIndex;
    const long n = readFragment(i, buffer);
    if (n < 0) return false;
    m_nextFragmentIndex = static_cast<uint16_t>(i + 1);
    // Each byte of the file enters the checksum once and in order, however
    // often its fragment is read.
    const uint64_t fileOffset = m_current->offset + static_cast<uint64_t>(i) * m_current->fragmentSize;
    // Only a fragment that starts exactly where the checksum stopped advances it. Rereading after
    // restartSlice or after an earlier slice adds nothing, and a fragment skipped over holds back
    // every later one until it is read.
    if (fileOffset == m_checksummedBytes) {
        m_checksum = crc64Update(m_checksum, buffer.data(), static_cast<std::size_t>(n));
        m_checksummedBytes += static_cast<uint64_t>(n);
    }
    // m_fragmentsRead keeps the highest fragment reached, while m_lastFragmentNumber is the
    // 1-based number of the latest one.
    if (i + 1 > m_fragmentsRead) m_fragmentsRead = static_cast<uint16_t>(i + 1);
    m_lastFragmentNumber = static_cast<uint16_t>(i + 1);
    return true;
}

bool FragmentSlicer::nextParity(std::vector<uint8_t>& buffer) {
    // A slice yields at most fragmentCount parity fragments, and generator row numbers start at 1.
    if (m_current == nullptr || m_parityCount >= m_current->fragmentCount) return false;
    const uint32_t m = m_current->fragmentCount;
    const std::size_t l = m_current->fragmentSize;
    const std::size_t sliceLength = static_cast<std::size_t>(m) * l - m_current->padding;
    if (m_sliceBytes.size() != sliceLength) return false;
    m_generator->fillRow(m_row, m, m_parityCount + 1u);
    buffer.assign(l, 0);
    for (uint32_t i = 0; i < m; ++i) {
        if (!Ldpc::rowBit(m_row, i)) continue;
        // The last fragment's zero fill leaves the parity bytes as they are.
        const std::size_t start = static_cast<std::size_t>(i) * l;
        xorInto(buffer.data(), m_sliceBytes.data() + start, std::min(l, sliceLength - start));
    }
    ++m_parityCount;
    // Parity numbers follow the data fragments: with 5 data fragments, the first parity fragment
    // is number 6.
    m_lastFragmentNumber = static_cast<uint16_t>(m + m_parityCount);
    return true;
}

}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
