#pragma once
// Hashing helpers of the API server: random salt text, MD5 digests and the
// MD5-based crypt of passwords ("$1$").
#include <cstddef>
#include <string>

#include "nrv/Buffer.h"

namespace NRV {
namespace API {
namespace Hash {

// The 64 characters of the traditional crypt encoding, index 0 to 63.
extern const char* const CRYPT_ALPHABET;

// Eight characters of the crypt alphabet drawn from the system's random
// source. When no random bytes can be drawn the answer is empty: a caller
// must not fall back on a predictable salt.
std::string generateSalt();

// The MD5 digest of the text's bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(const std::string& text);

// The 16-byte MD5 digest of the first `length` bytes of the buffer; an empty
// buffer when it holds fewer bytes.
NRV::Buffer md5(const NRV::Buffer& buffer, std::size_t length);

// The MD5-based crypt of a password: "$1$" + salt + "$" + 22 characters.
// The salt is the first eight characters of `salt` exactly as given (a
// leading "$1$" is not skipped, a "$" does not end it). Safe to call from
// several threads.
std::string md5crypt(const std::string& password, const std::string& salt);

// 2 * byteCount hexadecimal digits from the system's random source; empty
// when it cannot deliver.
std::string randomHex(std::size_t byteCount);

}  // namespace Hash
}  // namespace API
}  // namespace NRV
