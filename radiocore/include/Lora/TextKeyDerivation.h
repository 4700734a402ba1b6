#pragma once
// Keys derived from texts (zero-touch provisioning, network passphrases):
// the AES-CMAC of the text under the process's derivation key, setting
// "network"."keyDerivationKey" (32 hex digits). Without the setting the
// process's long-standing default applies, so that devices provisioned for
// other gateways keep joining.
#include <string>

#include "Lora/CypherKey.h"

namespace Lora {

// False, with the key left as it was, when the derivation key setting is
// not 32 hex digits.
bool deriveKeyFromText(const std::string& text, CypherKey& key);

}  // namespace Lora
