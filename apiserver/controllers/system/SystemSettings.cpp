#include "controllers/system/SystemSettings.h"

#include "controllers/system/Snmp.h"

namespace NRV {
namespace GWX {

System::System() : Model(Builder("system", "system").setStrict(false).resolveDefaults()) {
    if (isNull()) Json::Value::operator=(Json::Value(Json::objectValue));
}

bool System::doValidate() { return true; }

bool System::save() {
    getCollectionNode();
    return Model::save();
}

Snmp::Snmp() : Model(Builder("snmp", "snmp").resolveDefaults()) {}

bool Snmp::doValidate() { return true; }

}  // namespace GWX
}  // namespace NRV
