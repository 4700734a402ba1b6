#pragma once
// Pieces of plain JSON text, read as the JSON library reads them, for the
// one-pass readers that must agree with it byte for byte. Each reader moves
// `at` past what it read; false leaves the text to the library.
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

// Skips blanks, tabs and line ends.
void skipPlainJsonSpace(const char*& at, const char* end);

// The bytes between the quotes at `at`, as they are: an escape is left to
// the library.
bool readPlainJsonString(const char*& at, const char* end, const char*& textBegin, const char*& textEnd);

// The literal `word` ("true", "false", "null").
bool readPlainJsonWord(const char*& at, const char* end, const char* word);

}  // namespace API
}  // namespace NRV
