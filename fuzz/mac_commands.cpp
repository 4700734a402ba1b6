// The MAC commands of an uplink from the known device, as the FPort 0
// payload of a good data frame: decrypted, then walked command by command
// through the device's transmit controller.
//
// Input: the first byte is the frame control (ADR, ACK bits; its FOpts
// length is taken from the input too, the commands that follow in the FOpts
// field), the rest the plain MAC commands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/RadiocoreWorld.h"

namespace {

constexpr uint8_t UNCONFIRMED_UP = 0x40;
constexpr uint32_t COUNTER = 1;
constexpr std::size_t LONGEST_PAYLOAD = 222;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzSupport::RadiocoreWorld& world = FuzzSupport::RadiocoreWorld::begin();
    const uint8_t fctrl = data[0];
    const std::size_t optionsLength = fctrl & 0x0F;
    std::vector<uint8_t> rest(data + 1, data + size);
    const std::size_t options = std::min(optionsLength, rest.size());
    std::vector<uint8_t> payload(rest.begin() + static_cast<std::ptrdiff_t>(options), rest.end());
    if (payload.size() > LONGEST_PAYLOAD) payload.resize(LONGEST_PAYLOAD);

    std::vector<uint8_t> frame = {UNCONFIRMED_UP};
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<uint8_t>(FuzzSupport::DEV_ADDR >> shift));
    frame.push_back(static_cast<uint8_t>((fctrl & 0xF0) | options));
    frame.push_back(static_cast<uint8_t>(COUNTER));
    frame.push_back(static_cast<uint8_t>(COUNTER >> 8));
    frame.insert(frame.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(options));
    if (!payload.empty()) {
        frame.push_back(0);  // FPort 0: the payload is MAC commands
        world.encrypt(payload, 0, COUNTER);
        frame.insert(frame.end(), payload.begin(), payload.end());
    }
    world.sign(frame);
    world.receive(frame);
    FuzzSupport::RadiocoreWorld::dropEvents();
    return 0;
}
