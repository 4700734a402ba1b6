#pragma once
// The fragmentation side (FPort 201) of the class C test devices, written
// from the over-the-air layouts: it takes a session setup, collects data
// fragments (dropping the ones it is told to), rebuilds the missing ones
// from parity fragments by elimination over GF(2) with its own copy of the
// published parity row generator, answers status requests, reports the
// rebuilt file's CRC-64 and, once it has the verdict, its completion.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace NRV {
namespace Testing {

class FragmentationReceiver {
public:
    static constexpr uint8_t PORT = 201;

    // What the setup request told the device.
    struct Setup {
        bool defined = false;
        uint8_t sessionIndex = 0;
        uint8_t groupMask = 0;
        uint16_t fragmentCount = 0;
        uint8_t fragmentSize = 0;
        uint8_t matrix = 0;
        uint8_t blockAckDelay = 0;
        uint8_t padding = 0;
        uint32_t descriptor = 0;
    };
    // One command heard: its CID, and for fragments their number.
    struct Heard {
        uint8_t cid = 0;
        uint16_t number = 0;
    };

    // Data fragments (1-based numbers) the device acts as if it never
    // heard; 2 and 40 unless set.
    void setDropped(const std::set<uint16_t>& numbers);
    // Reports the CRC-64 of the rebuilt file with its lowest bit flipped.
    void setWrongChecksum(bool wrong);
    // Never answers a setup request: takes none, so it ignores the
    // session's fragments and status requests too.
    void setSetupSilent(bool silent);

    Setup setup() const;
    std::vector<Heard> heard() const;
    // The file, once every data fragment is known (received or rebuilt).
    bool rebuilt() const;
    std::vector<uint8_t> file() const;
    // Data fragments that had to be rebuilt from parity.
    int rebuiltFragments() const;
    // The verdicts of the checksum answers, in order.
    std::vector<bool> verdicts() const;
    bool completeSent() const;

    // Takes one downlink's FPort 201 payload and answers the uplink payload
    // it calls for (empty: none).
    std::vector<uint8_t> receive(const std::vector<uint8_t>& payload);

    // Row n (1 for the first parity fragment) of the published parity
    // matrix over m data fragments.
    static std::vector<bool> parityRow(uint32_t m, uint32_t n);

private:
    // m_mutex held for all below.
    void onFragment(uint16_t number, const uint8_t* data, std::vector<uint8_t>& answer);
    void tryRebuild();
    uint16_t knownCount() const;

    mutable std::mutex m_mutex;
    std::set<uint16_t> m_dropped{2, 40};
    bool m_wrongChecksum = false;
    bool m_setupSilent = false;

    Setup m_setup;
    std::vector<Heard> m_heard;
    // By 0-based fragment index.
    std::map<uint16_t, std::vector<uint8_t>> m_data;
    // By parity row number.
    std::map<uint16_t, std::vector<uint8_t>> m_parity;
    uint16_t m_fragmentsReceived = 0;
    bool m_rebuilt = false;
    int m_rebuiltFragments = 0;
    std::vector<uint8_t> m_file;
    std::vector<bool> m_verdicts;
    bool m_completeSent = false;
};

}  // namespace Testing
}  // namespace NRV
