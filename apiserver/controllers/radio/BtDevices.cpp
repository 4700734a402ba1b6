/*
 * Builds the "btDevices" array model keyed by "address", from the stored collection or, in the
 * second constructor, from the given data.
 */
#include "controllers/radio/BtDevices.h"

namespace NRV {
namespace GWX {

BtDevices::BtDevices() : Model(Builder("btDevice", "btDevices").setArrayCollection("address").resolveDefaults()) {}

BtDevices::BtDevices(const Json::Value& data)
    : Model(Builder("btDevice", "btDevices").setArrayCollection("address").setDefaults(data)) {}

BtDevices::~BtDevices() = default;

}  // namespace GWX
}  // namespace NRV
