#include "NrvTrapsConfig.h"

#include <syslog.h>

#include "NrvJsonDb.h"
#include "NrvLog.h"

namespace gwxsnmp {

bool NrvTrapsConfig::Read() {
    try {
        NrvCachedData settings("?fields=snmp");
        Answer result;
        if (!settings.get(result)) return false;
        const Json::Value& enabled = (*result)["snmp"]["traps"]["enabled"];
        // Only a boolean (or nothing) is a setting; anything else is a bad answer.
        if (!enabled.isNull() && !enabled.isBool()) throw Json::LogicError("traps.enabled is not a boolean");
        m_enabled = enabled.asBool();
        return true;
    } catch (...) {
        log(LOG_ERR, "exception caught");
        return false;
    }
}

}  // namespace gwxsnmp
