#pragma once
// The SHA-256 digests of the images accepted for each card model. The table
// is build configuration: CMake writes its definition from a table file
// (fpgaflash/expected-digests.txt for the product), so that an image is
// accepted only when the build that runs was made to accept it.
#include <vector>

namespace FpgaFlash {

struct ExpectedDigest {
    const char* cardKey;  // a part of the card id
    const char* digest;   // 64 lower-case hex characters
};

const std::vector<ExpectedDigest>& expectedDigests();

}  // namespace FpgaFlash
