/*
 * Provides one process-wide environment, created on first use, whose configuration all callers
 * share.
 */
#include <plantlink/Env.h>

namespace NRV {
namespace SCADA {

Env& Env::inst() {
    static Env env;
    return env;
}

Conf& Env::conf() { return m_conf; }
const Conf& Env::conf() const { return m_conf; }

}  // namespace SCADA
}  // namespace NRV
