/*
 * Derives session timing from the device count and settings: the block-ack delay code, the length
 * of a status poll round, the setup margin and a whole-session duration estimate. The estimate
 * adds the configured waits, one status round per full parity batch and the frame airtime scaled
 * by the duty cycle, then pads the total.
 */
#include "LoraApp/Frag/FragSessionTiming.h"

#include <cmath>

#include "LoraApp/Frag/FragSession.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/ToolSettings.h"

namespace NRV {
namespace LoRa {
namespace Frag {

namespace {

constexpr std::size_t DEVICES_PER_CODE = 32;
constexpr std::size_t DEVICES_FOR_LARGEST_CODE = 256;
// Seconds added to the whole estimate, after its 25 % allowance.
constexpr uint32_t FINAL_MARGIN_SECONDS = 120;

}  // namespace

uint16_t blockAckDelayFor(std::size_t deviceCount) {
    // 256 or more devices take the largest code. Below that, each 32 devices raise it by one, so
    // 100 devices give 3 and 31 give 0.
    if (deviceCount >= DEVICES_FOR_LARGEST_CODE) return MAX_BLOCK_ACK_DELAY;
    return static_cast<uint16_t>(deviceCount / DEVICES_PER_CODE);
}

// Doubles with each code step: delay 0 gives 21 s and delay 3 gives 133 s.
uint32_t statusWaitSeconds(uint16_t blockAckDelay) { return (1u << (blockAckDelay + 4u)) + 5u; }

uint32_t setupMarginSeconds(const ToolSettings& settings) {
    return settings.hasFragmentationSetupMargin() ? settings.getFragmentationSetupMargin()
                                                  : DEFAULT_SETUP_MARGIN_SECONDS;
}

uint32_t Session::estimateDuration(uint32_t fragmentCount, const ToolSettings& settings, uint32_t deviceCount) {
    const NetworkSettings& network = NetworkSettings::instance();
    const uint32_t parity = settings.getFragmentationMaxParity();
    // A duty cycle of 0 or less would divide by zero: no limit then.
    const double dutyCycle = network.dutyCycle > 0.0 ? network.dutyCycle : 1.0;
    // A 1 % duty cycle gives a factor of 100, so each frame is counted as 100 frames of airtime.
    const double slowdown = std::ceil(1.0 / dutyCycle);
    const double k = slowdown > 1.0 ? slowdown : 1.0;
    const double frameMs = static_cast<double>(network.duration);
    const uint32_t statusRound = statusWaitSeconds(blockAckDelayFor(deviceCount));

    // Sleep times are in milliseconds, converted to whole seconds. Status rounds count only full
    // parity batches, so 25 parity with a batch of 10 gives two rounds.
    const uint64_t fixed = uint64_t{settings.getSetupWaitTime()} + setupMarginSeconds(settings) +
                           uint64_t{fragmentCount} * settings.getSsleepTime() / 1000 +
                           uint64_t{parity} * settings.getPsleepTime() / 1000 +
                           uint64_t{statusRound} * (parity / Session::PARITY_BATCH);
    const double withData = std::floor(static_cast<double>(fixed) + fragmentCount * frameMs * k / 1000.0);
    const double withParity = std::floor(withData + parity * frameMs * k / 1000.0);
    // For example, 400 s of estimate becomes 500 s, then 620 s.
    return static_cast<uint32_t>(std::floor(withParity * 1.25)) + FINAL_MARGIN_SECONDS;
}

}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
