#pragma once
// Lenient Base64 decoding of uplink payloads: standard and URL-safe
// alphabets alike; an unusable text gives fewer or no bytes, never an error.
#include <cstdint>
#include <string>
#include <vector>

void base64Decode(const std::string& text, std::vector<uint8_t>& bytes);
