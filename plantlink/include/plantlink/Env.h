#pragma once
// The one environment of the process. The loading program adjusts the
// configuration before it starts threads that use the library; every later
// read in the library sees the change.
#include <plantlink/Conf.h>

namespace NRV {
namespace SCADA {

class Env {
public:
    // Created on the first call (thread-safe), destroyed at exit.
    static Env& inst();

    Conf& conf();
    const Conf& conf() const;

    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

private:
    Env() = default;
    Conf m_conf;
};

}  // namespace SCADA
}  // namespace NRV
