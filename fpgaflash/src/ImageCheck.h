#pragma once
// The upgrade image: read once, its digest checked against the card's list,
// and the same bytes then turned into the bitstream that is programmed.
#include <cstdint>
#include <string>
#include <vector>

namespace FpgaFlash {

const std::size_t IMAGE_BLOCK_SIZE = 32768;

// Reads the whole file in blocks, hashing as it goes. 2 when the file cannot
// be opened or read, 12 when there is no memory for it.
int readImage(const std::string& path, std::string& bytes, std::string& digest);
// The 64 lower-case hex characters of the SHA-256 digest of `bytes`.
std::string sha256Hex(const std::string& bytes);
// The digest list of the first card key contained in `cardId` (in the
// table's key order); true when `digest` is on it.
bool digestAccepted(const std::string& cardId, const std::string& digest);
// Opens, hashes and checks the image for the card, printing the outcome:
// 0 with `bytes` holding the file, 2 or 12 as readImage, 13 when refused.
int checkImage(const std::string& cardId, const std::string& path, std::string& bytes);

// The bitstream: hexadecimal numbers separated by white space, up to the
// first text that is none; only the low eight bits of each count.
std::vector<uint8_t> imageValues(const std::string& bytes);

}  // namespace FpgaFlash
