/*
 * Copies an API array into rows as it stands; any other member gives false and leaves rows
 * unchanged.
 */
#include "NrvModuleSpecs.h"

namespace gwxsnmp {

bool specs::arrayRows(const Json::Value& list, Json::Value& rows) {
    if (!list.isArray()) return false;
    rows = list;
    return true;
}

}  // namespace gwxsnmp
