#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

System::System() : UncheckedModel(Builder("system", "system").setStrict(false).resolveDefaults()) {
    if (isNull()) Json::Value::operator=(Json::Value(Json::objectValue));
}

bool System::save() {
    getCollectionNode();
    return Model::save();
}

}  // namespace GWX
}  // namespace NRV
