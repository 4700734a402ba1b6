#include "controllers/radio/SystemRadio.h"

#include "nrv/Lock.h"

namespace NRV {
namespace GWX {

SystemRadio& SystemRadio::instance() {
    static Lock lock;
    static SystemRadio* radio = nullptr;
    LockGuard guard(lock);
    if (radio == nullptr) radio = new SystemRadio();
    return *radio;
}

}  // namespace GWX
}  // namespace NRV
