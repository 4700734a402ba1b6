/*
 * Models the container engine's switch: given data becomes the defaults, otherwise the stored ones
 * are resolved, and validation only checks that "enabled" is a boolean.
 */
#include "controllers/apps/Docker.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "docker";

Model::Builder builder(const Json::Value* data) {
    Model::Builder result(MODEL_NAME, MODEL_NAME);
    if (data != nullptr) return result.setDefaults(*data);
    return result.resolveDefaults();
}

}  // namespace

Docker::Docker() : Model(builder(nullptr)) {}

Docker::Docker(const Json::Value& data) : Model(builder(&data)) {}

Docker::~Docker() = default;

bool Docker::doValidate() { return validateBool("enabled"); }

}  // namespace GWX
}  // namespace NRV
