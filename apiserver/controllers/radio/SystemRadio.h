#pragma once
// The board's cellular radio. The start-up creates it before the database is
// loaded. PLACEHOLDER: it does not open the AT command port yet, so nothing
// publishes static data until the radio work lands; subscribers keep what
// they were built with.
#include "controllers/radio/RadioInterface.h"

namespace NRV {
namespace GWX {

class SystemRadio : public RadioInterface {
public:
    // Created on first use, never destroyed.
    static SystemRadio& instance();

private:
    SystemRadio() = default;
};

}  // namespace GWX
}  // namespace NRV
