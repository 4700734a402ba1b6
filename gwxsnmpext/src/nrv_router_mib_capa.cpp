/*
 * Capabilities group: five TruthValue scalars, each read from system_capabilities.<key> of one
 * cached answer and registered through registerScalars.
 */
#include "nrv_router_mib_capa.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace capamib {

namespace {

// Places capability n at {2, 1, n}. For nrvCapaCell, n is 3 and the path is
// system_capabilities.cell, the member name the answer gets once "/" in the field path becomes
// "_".
ScalarSpec capability(const char* name, oid n, const char* key) {
    return mibvalues::truthScalar(name, {2, 1, n}, {"system_capabilities", key});
}

}  // namespace

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=system/capabilities");
    return cache.get(result);
}

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        capability("nrvCapaGps", 1, "gps"),
        capability("nrvCapaBluetooth", 2, "bluetooth"),
        capability("nrvCapaCell", 3, "cell"),
        capability("nrvCapaWiFi", 4, "wifi"),
        capability("nrvCapaExternalSerialPort", 5, "externalSerialPort"),
    };
    return list;
}

}  // namespace capamib

void RegisterRouterCapaMib() { registerScalars(capamib::fetch, capamib::scalars()); }

}  // namespace gwxsnmp
