/*
 * A single substring test, true when `part` occurs anywhere in `text`.
 */
#pragma once

#include <string>

namespace FpgaFlash {

inline bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace FpgaFlash
