/*
 * Model of the "nodeRed" collection, whose only validated member is the boolean "enabled", read
 * back through isEnabled.
 */
#include "controllers/apps/NodeRed.h"

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

NodeRed::NodeRed() : Model(Builder("nodeRed", "nodeRed").resolveDefaults()) {}

NodeRed::~NodeRed() = default;

bool NodeRed::isEnabled() const { return NRV::API::isTrueMember(*this, "enabled"); }

bool NodeRed::doValidate() { return validateBool("enabled"); }

}  // namespace GWX
}  // namespace NRV
