#pragma once
// Error texts of the library: formatted printf-style into a 256-byte buffer
// (so at most 255 characters) and replacing the caller's whole string. Not
// formatted at all when the caller passed no string.
#include <string>

namespace NRV {
namespace PlantLink {

void setErrorText(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace PlantLink
}  // namespace NRV
