/*
 * Answers the system group from one cached query of the system object. Three objects pass a text
 * member through systemText; the uptime object turns decimal seconds text into timeticks with
 * uptimeTicks, which is exported so it can be called on its own.
 */
#include "nrv_router_mib_system.h"

#include <cerrno>
#include <cstdlib>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {
namespace systemmib {

namespace {

MibValue systemText(const Json::Value& result, const char* key) {
    return MibValue::octets(textValue(result["system"][key]));
}

}  // namespace

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=system");
    return cache.get(result);
}

// Scales to hundredths and truncates: "12.345" gives 1234. Text after the number is ignored, so
// "100 s" still reads 100 seconds.
uint32_t uptimeTicks(const std::string& seconds) {
    const char* begin = seconds.c_str();
    char* end = nullptr;
    // strtof sets errno only on failure, so it is cleared first to keep an earlier ERANGE from
    // rejecting a good value.
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE) return 0;
    const float ticks = value * 100.0f;
    // Also refuses NaN, infinities and negative times.
    if (!(ticks >= 0.0f && ticks < 4294967296.0f)) return 0;
    return static_cast<uint32_t>(ticks);
}

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvRouterModelId", {1, 1, 1}, [](const Json::Value& r) { return systemText(r, "productId"); },
         MibValue::octets("")},
        {"nrvRouterSerialNumber", {1, 1, 2}, [](const Json::Value& r) { return systemText(r, "deviceId"); },
         MibValue::octets("")},
        {"nrvRouterFirmware", {1, 1, 3}, [](const Json::Value& r) { return systemText(r, "firmware"); },
         MibValue::octets("")},
        {"nrvRouterUptime", {1, 1, 4},
         [](const Json::Value& r) { return MibValue::timeticks(uptimeTicks(textValue(r["system"]["uptime"]))); },
         MibValue::timeticks(0)},
    };
    return list;
}

}  // namespace systemmib

void RegisterRouterSystemMib() { registerScalars(systemmib::fetch, systemmib::scalars()); }

}  // namespace gwxsnmp
