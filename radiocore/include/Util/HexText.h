#pragma once
// Hexadecimal text of bytes and numbers.
//
// Readers fill their output from the right end, so short texts come out
// right-aligned ("e19c" into eight bytes gives 00 00 00 00 00 00 e1 9c), and
// they stop at the first white space read from the right.
#include <cstddef>
#include <cstdint>
#include <string>

// "No separator" for the writers below.
constexpr char NO_SEPARATOR = '\0';

// Each byte as two lower-case hex digits, high nibble first, with `separator`
// after every written byte except the last byte of the input. Without
// `keepLeadingZeros`, leading zero bytes write nothing at all and the first
// non-zero byte loses its leading zero digit (00 05 a1 gives "5a1"); all-zero
// input gives "".
std::string bytesToHex(const uint8_t* bytes, std::size_t count, bool keepLeadingZeros,
                       char separator = NO_SEPARATOR);

// Reads `text` into `size` bytes from the right: zero-fills the output, skips
// trailing white space, then takes digits of either case in pairs (the first
// one read is the low nibble) and stores each completed byte leftwards.
// "-" and ":" are skipped when `separatorsAllowed` and a digit has been read.
// Stops with true at white space, at the start of the text or when the output
// is full (a lone leftover digit then becomes the low nibble of the next byte
// when there is room). Any other character, or a separator before the first
// digit, stops with false: completed bytes stay, a lone digit is dropped.
bool hexToBytes(const std::string& text, uint8_t* output, std::size_t size, bool separatorsAllowed);

// The text read by hexToBytes (separators allowed) into `byteCount` bytes
// (at most 8) and taken most significant byte first. A failure of the reader
// is ignored: the bytes read before it count.
uint64_t hexToUint64(const std::string& text, std::size_t byteCount);

// A 24-bit NetID from hex text (three bytes, as hexToUint64).
uint32_t parseNetId(const std::string& text);

// Lower-case hex of `value`, two digits per byte, written from the least
// significant byte until at least `minimumDigits` digits are written and no
// non-zero byte is left; `separator` goes between byte pairs. 0 with a
// minimum of 0 or 1 gives "0". An EUI text is uint64ToHex(value, 16, '-').
std::string uint64ToHex(uint64_t value, unsigned minimumDigits, char separator = NO_SEPARATOR);

// The EUI text of a 64-bit EUI value: 23 characters such as
// "00-80-00-00-a0-00-12-34".
std::string euiText(uint64_t value);
