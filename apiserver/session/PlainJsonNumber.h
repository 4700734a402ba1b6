#pragma once
// Numbers of plain JSON text, read as the JSON library reads them, for the
// one-pass readers that must agree with it byte for byte.
#include <cstdint>

namespace NRV {
namespace API {

struct PlainJsonNumber {
    // An integer that fits 64 bits (`magnitude`, with its sign apart);
    // anything else is the double `real`.
    bool integral = true;
    bool negative = false;
    uint64_t magnitude = 0;
    double real = 0;
};

// Reads -?digits(.digits)?([eE][+-]?digits)? at `at` and moves `at` past
// it. False for text that is no number, and for numbers the library judges
// on its own terms: integers beyond 64 bits (it reads a double), doubles out
// of range or below the normal range.
bool readPlainJsonNumber(const char*& at, const char* end, PlainJsonNumber& number);

}  // namespace API
}  // namespace NRV
