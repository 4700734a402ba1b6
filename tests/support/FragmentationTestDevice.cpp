/*
 * Plays a device's end of the LoRaWAN fragmentation package for tests. receive walks one downlink
 * payload command by command and builds the uplink answer. A setup request resets the session
 * state, and data fragments pass through onFragment, which stores them by number and calls
 * tryRebuild after each one. tryRebuild fills in missing data fragments from parity ones by
 * elimination over rows from parityRow, then joins the file, and onFragment appends its CRC-64 to
 * the answer. receive and each accessor lock m_mutex, and the accessors return copies, so a test
 * thread may read while another feeds payloads.
 */
#include "FragmentationTestDevice.h"

#include <algorithm>

#include "Lora/Crc64.h"

namespace NRV {
namespace Testing {

namespace {

// Package identifier and version for PackageVersionReq. NUMBER_MASK keeps the low 14 bits of a
// fragment header, which hold its number.
const uint8_t FRAGMENTATION_PACKAGE = 3;
const uint8_t PACKAGE_VERSION = 1;
const uint16_t NUMBER_MASK = 0x3FFF;

// Least significant byte first, count bytes: 0x1234 with count 2 gives 34 12.
void appendLittleEndian(std::vector<uint8_t>& bytes, uint64_t value, int count) {
    for (int index = 0; index < count; ++index) bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
}

// Only the shorter of the two lengths is XORed.
void xorInto(std::vector<uint8_t>& into, const std::vector<uint8_t>& from) {
    for (std::size_t index = 0; index < into.size() && index < from.size(); ++index) into[index] ^= from[index];
}

}  // namespace

std::vector<bool> FragmentationReceiver::parityRow(uint32_t m, uint32_t n) {
    std::vector<bool> row(m, false);
    // For m a power of two the draws are taken modulo m+1 and a draw equal to m is thrown away;
    // m=8 uses modulus 9 and rejects 8.
    const bool powerOfTwo = m != 0 && (m & (m - 1)) == 0;
    const uint32_t modulus = m + (powerOfTwo ? 1 : 0);
    // The register is seeded from the row number, so a row comes out the same on every call.
    uint32_t x = 1 + 1001 * n;
    // m/2 draws, each shifting x right and feeding bit 0 xor bit 5 into bit 22. A position drawn
    // twice is set once, so a row may hold fewer than m/2 ones, and m below 2 gives an empty row.
    for (uint32_t draw = 0; draw < m / 2; ++draw) {
        uint32_t r = 0;
        do {
            x = (x >> 1) + (((x ^ (x >> 5)) & 1) << 22);
            r = x % modulus;
        } while (r >= m);
        row[r] = true;
    }
    return row;
}

void FragmentationReceiver::setDropped(const std::set<uint16_t>& numbers) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dropped = numbers;
}

void FragmentationReceiver::setWrongChecksum(bool wrong) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_wrongChecksum = wrong;
}

void FragmentationReceiver::setSetupSilent(bool silent) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_setupSilent = silent;
}

FragmentationReceiver::Setup FragmentationReceiver::setup() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_setup;
}

std::vector<FragmentationReceiver::Heard> FragmentationReceiver::heard() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_heard;
}

bool FragmentationReceiver::rebuilt() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_rebuilt;
}

std::vector<uint8_t> FragmentationReceiver::file() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_file;
}

int FragmentationReceiver::rebuiltFragments() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_rebuiltFragments;
}

std::vector<bool> FragmentationReceiver::verdicts() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_verdicts;
}

bool FragmentationReceiver::completeSent() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_completeSent;
}

std::vector<uint8_t> FragmentationReceiver::receive(const std::vector<uint8_t>& payload) {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<uint8_t> answer;
    // Commands follow one another in the payload. Each branch moves at past its own command, and
    // the answers are appended in the same order.
    std::size_t at = 0;
    while (at < payload.size()) {
        const uint8_t* command = &payload[at];
        const std::size_t left = payload.size() - at;
        const uint8_t cid = command[0];
        if (cid == 0x00) {  // PackageVersionReq
            m_heard.push_back({cid, 0});
            answer.insert(answer.end(), {0x00, FRAGMENTATION_PACKAGE, PACKAGE_VERSION});
            at += 1;
        } else if (cid == 0x01 && left >= 2) {  // FragSessionStatusReq
            m_heard.push_back({cid, 0});
            // The session sits in bits 1-2 of byte 1; there is no answer unless it is the session
            // that was set up.
            const uint8_t index = (command[1] >> 1) & 0x03;
            at += 2;
            if (!m_setup.defined || index != m_setup.sessionIndex) continue;
            // Rebuilt fragments count as known too, so after a rebuild nothing is missing.
            const uint16_t missing = static_cast<uint16_t>(m_setup.fragmentCount - knownCount());
            const uint16_t received = static_cast<uint16_t>(m_fragmentsReceived & NUMBER_MASK);
            answer.push_back(0x01);
            // Session index in the top two bits over a 14-bit received count, little-endian, then
            // the missing count capped at 255 and a zero byte.
            appendLittleEndian(answer, static_cast<uint16_t>((index << 14) | received), 2);
            answer.push_back(static_cast<uint8_t>(missing > 0xFF ? 0xFF : missing));
            answer.push_back(0x00);
        } else if (cid == 0x02 && left >= 11) {  // FragSessionSetupReq
            m_heard.push_back({cid, 0});
            Setup setup;
            setup.defined = true;
            // Byte 1 holds the index in bits 4-5 and the group mask in its low nibble. Bytes 2-3
            // hold the count, byte 4 the size, and byte 5 the matrix (bits 3-5) and delay (bits
            // 0-2). Byte 6 is the padding and bytes 7-10 the descriptor, all little-endian.
            setup.sessionIndex = (command[1] >> 4) & 0x03;
            setup.groupMask = command[1] & 0x0F;
            setup.fragmentCount = static_cast<uint16_t>(command[2] | (command[3] << 8));
            setup.fragmentSize = command[4];
            setup.matrix = (command[5] >> 3) & 0x07;
            setup.blockAckDelay = command[5] & 0x07;
            setup.padding = command[6];
            setup.descriptor = static_cast<uint32_t>(command[7] | (command[8] << 8) | (command[9] << 16)) |
                               (static_cast<uint32_t>(command[10]) << 24);
            at += 11;
            // A device that never answers the setup acts as if it never
            // heard it, so it does not take the session's fragments either.
            if (m_setupSilent) continue;
            // Only the published matrix can be decoded here.
            const bool unsupported = setup.matrix != 0;
            // Only an accepted setup replaces the session and clears its fragments and file. The
            // drop set, heard list, verdicts and completion carry over from one setup to the next.
            if (!unsupported) {
                m_setup = setup;
                m_data.clear();
                m_parity.clear();
                m_fragmentsReceived = 0;
                m_rebuilt = false;
                m_rebuiltFragments = 0;
                m_file.clear();
            }
            answer.insert(answer.end(), {0x02, static_cast<uint8_t>((setup.sessionIndex << 6) | (unsupported ? 1 : 0))});
        } else if (cid == 0x03 && left >= 2) {  // FragSessionDeleteReq
            m_heard.push_back({cid, 0});
            const uint8_t index = command[1] & 0x03;
            const bool exists = m_setup.defined && m_setup.sessionIndex == index;
            if (exists) m_setup = Setup();
            // Bit 2 marks a session that did not exist. Fragments and the file already collected
            // are left as they were.
            answer.insert(answer.end(), {0x03, static_cast<uint8_t>(index | (exists ? 0 : 0x04))});
            at += 2;
        } else if (cid == 0x08 && left >= 3) {  // DataFragment
            const uint16_t header = static_cast<uint16_t>(command[1] | (command[2] << 8));
            const uint16_t number = header & NUMBER_MASK;
            // Recorded before any check, so fragments of another session, or sent with no session,
            // still show in heard.
            m_heard.push_back({cid, number});
            // Without a session the fragment's length is unknown: the rest
            // of the payload cannot be read.
            if (!m_setup.defined || left < 3u + m_setup.fragmentSize) break;
            at += 3u + m_setup.fragmentSize;
            // The top two header bits name the session; a fragment for another one is skipped
            // after its bytes are passed over.
            if ((header >> 14) != m_setup.sessionIndex) continue;
            onFragment(number, command + 3, answer);
        } else if (cid == 0x80 && left >= 2) {  // ChecksumAns: the verdict
            m_heard.push_back({cid, 0});
            const uint8_t index = (command[1] >> 6) & 0x03;
            // The verdict is bit 0. The reply, a 0x90 carrying the index, marks completion
            // whatever the verdict.
            m_verdicts.push_back((command[1] & 0x01) != 0);
            answer.insert(answer.end(), {0x90, index});
            m_completeSent = true;
            at += 2;
        } else {
            break;  // unknown or cut short: the rest cannot be read
        }
    }
    return answer;
}

void FragmentationReceiver::onFragment(uint16_t number, const uint8_t* data, std::vector<uint8_t>& answer) {
    const uint16_t m = m_setup.fragmentCount;
    // Number 0 is ignored. Once the file is rebuilt later fragments are ignored too, so the
    // checksum goes out once per setup.
    if (number == 0 || m_rebuilt) return;
    if (number <= m && m_dropped.count(number) != 0) return;
    std::vector<uint8_t> bytes(data, data + m_setup.fragmentSize);
    ++m_fragmentsReceived;
    // Numbers 1 to m are data at index number-1; above m they are parity rows, so with m=40
    // fragment 41 is row 1. A repeated number overwrites its bytes but is counted again.
    if (number <= m)
        m_data[static_cast<uint16_t>(number - 1)] = bytes;
    else
        m_parity[static_cast<uint16_t>(number - m)] = bytes;
    tryRebuild();
    if (!m_rebuilt) return;
    // CRC-64 of the file without padding, started from 0. It is sent as 0x80, the session index
    // and eight bytes little-endian.
    uint64_t checksum = crc64Update(0, m_file.data(), m_file.size());
    if (m_wrongChecksum) checksum ^= 1;
    answer.push_back(0x80);
    answer.push_back(m_setup.sessionIndex);
    appendLittleEndian(answer, checksum, 8);
}

uint16_t FragmentationReceiver::knownCount() const { return static_cast<uint16_t>(m_data.size()); }

void FragmentationReceiver::tryRebuild() {
    const uint16_t m = m_setup.fragmentCount;
    std::vector<uint16_t> missing;
    for (uint16_t index = 0; index < m; ++index)
        if (m_data.count(index) == 0) missing.push_back(index);
    // Fewer parity fragments than missing ones cannot solve the system. This also guarantees at
    // least as many equations as unknowns for the pivot swaps.
    if (!missing.empty() && m_parity.size() < missing.size()) return;

    if (!missing.empty()) {
        // One equation per parity fragment over the missing fragments: the
        // parity less the known fragments of its row.
        struct Equation {
            std::vector<bool> unknowns;
            std::vector<uint8_t> value;
        };
        std::vector<Equation> equations;
        for (const auto& parity : m_parity) {
            const std::vector<bool> row = parityRow(m, parity.first);
            // Starts from the parity bytes and XORs in each known fragment of its row. That leaves
            // the XOR of the row's missing fragments, which are marked in unknowns.
            Equation equation{std::vector<bool>(missing.size(), false), parity.second};
            for (uint16_t index = 0; index < m; ++index) {
                if (!row[index]) continue;
                const auto known = m_data.find(index);
                if (known != m_data.end()) {
                    xorInto(equation.value, known->second);
                } else {
                    for (std::size_t u = 0; u < missing.size(); ++u)
                        if (missing[u] == index) equation.unknowns[u] = true;
                }
            }
            equations.push_back(equation);
        }
        // Gauss-Jordan elimination; every unknown needs a pivot.
        for (std::size_t column = 0; column < missing.size(); ++column) {
            std::size_t pivot = column;
            while (pivot < equations.size() && !equations[pivot].unknowns[column]) ++pivot;
            // Equations are built from scratch on the next fragment, so returning here leaves no
            // half-solved state.
            if (pivot == equations.size()) return;  // wait for more parity
            std::swap(equations[column], equations[pivot]);
            for (std::size_t other = 0; other < equations.size(); ++other) {
                if (other == column || !equations[other].unknowns[column]) continue;
                for (std::size_t u = 0; u < missing.size(); ++u)
                    equations[other].unknowns[u] = equations[other].unknowns[u] != equations[column].unknowns[u];
                xorInto(equations[other].value, equations[column].value);
            }
        }
        // Each equation u now holds only unknown u, so its value is that fragment. With m=3,
        // fragment 1 missing and a row over 0 and 1, the value is P xor D0, which is D1.
        for (std::size_t u = 0; u < missing.size(); ++u) m_data[missing[u]] = equations[u].value;
        m_rebuiltFragments = static_cast<int>(missing.size());
    }

    m_file.clear();
    // m_data is ordered by index. Three 10-byte fragments with padding 4 give a 26-byte file, and
    // the padding is clamped to the file's size.
    for (const auto& fragment : m_data) m_file.insert(m_file.end(), fragment.second.begin(), fragment.second.end());
    m_file.resize(m_file.size() - std::min<std::size_t>(m_setup.padding, m_file.size()));
    m_rebuilt = true;
}

}  // namespace Testing
}  // namespace NRV
