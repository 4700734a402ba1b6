#pragma once
// What the readers of this folder share beyond the public header.
#include <string>

namespace NRV {
namespace StrictJsonDetail {

// The first fault of the text that the strict reader refuses before the
// JSON library reads it (zero bytes, text that is not UTF-8, raw control
// characters in strings, comments); empty when there is none.
std::string lexicalFault(const char* begin, const char* end);

}  // namespace StrictJsonDetail
}  // namespace NRV
