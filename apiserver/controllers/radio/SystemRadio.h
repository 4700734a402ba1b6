#pragma once
// The board's cellular radio on its AT port, created (and initialised) on
// first use; the API server asks for it while it starts so that the first
// collections run at once.
#include <cstdint>

#include "controllers/radio/RadioInterface.h"

namespace NRV {
namespace GWX {

class SystemRadio : public RadioInterface {
public:
    // Created and initialised on first use, never destroyed.
    static SystemRadio& instance();
    // Tests: drops the radio, so that the next instance() creates and
    // initialises a new one as at start-up. Nothing may still use the old
    // one (no reference kept, no subscriber left on it).
    static void discardInstance();
    // The period of the radio's signal data for the instance created next;
    // the board's default until set (the command line).
    static void setDynamicPeriodMs(uint32_t milliseconds);

    void init(const std::string& port) override;

private:
    explicit SystemRadio(const RadioTimings& timings) : RadioInterface(timings) {}
};

}  // namespace GWX
}  // namespace NRV
