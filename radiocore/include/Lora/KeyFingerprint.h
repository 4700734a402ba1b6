#pragma once
// Keys never appear in logs. When a log line has to tell keys apart it shows
// this fingerprint instead: the key check value (the first three bytes of a
// zero block encrypted under the key) as six hex digits. It identifies a key
// without revealing anything usable about it.
#include <string>

#include "Lora/CypherKey.h"

namespace Lora {

std::string keyFingerprint(const CypherKey& key);

}  // namespace Lora
