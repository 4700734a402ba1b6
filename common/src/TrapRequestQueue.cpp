/*
 * Chooses the key of the trap request queue from an environment variable, falling back to
 * DEFAULT_KEY.
 */
#include "nrv/TrapRequestQueue.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace NRV {

const char* const TrapRequestQueue::KEY_VARIABLE = "NRV_TRAP_REQUEST_KEY";

key_t TrapRequestQueue::key() {
    const char* configured = std::getenv(KEY_VARIABLE);
    if (configured == nullptr || configured[0] == '\0') return DEFAULT_KEY;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(configured, &end, 10);
    // Trailing text, overflow, zero, a negative value or one above INT_MAX all fall back: "12a"
    // and "0" both give DEFAULT_KEY.
    if (errno != 0 || *end != '\0' || value <= 0 || value > INT_MAX) return DEFAULT_KEY;
    return static_cast<key_t>(value);
}

}  // namespace NRV
