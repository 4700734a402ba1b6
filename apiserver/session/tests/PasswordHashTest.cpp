// Salt, digests and the MD5-based crypt, checked against the C library's
// crypt(3).
#include <crypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "session/PasswordHash.h"

namespace Hash = NRV::API::Hash;

namespace {

// Runs the C library's reentrant crypt_r with a zeroed crypt_data, which that call needs. A null
// result becomes an empty string, so a mismatch fails the comparison instead of crashing.
std::string systemCrypt(const std::string& password, const std::string& setting) {
    struct crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* result = crypt_r(password.c_str(), setting.c_str(), &data);
    return result ? result : "";
}

TEST(PasswordHash, SaltIsEightCryptCharacters) {
    const std::string salt = Hash::generateSalt();
    ASSERT_EQ(8u, salt.size());
    for (char c : salt) EXPECT_NE(nullptr, std::strchr(Hash::CRYPT_ALPHABET, c)) << salt;
    // Two draws are expected to differ, which shows the salt is generated rather than fixed.
    EXPECT_NE(salt, Hash::generateSalt());
    EXPECT_EQ(64u, std::strlen(Hash::CRYPT_ALPHABET));
}

TEST(PasswordHash, Md5Digests) {
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hash::md5Hex(""));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hash::md5Hex("abc"));

    const NRV::Buffer buffer(std::string("abcdef"));
    // Digests only the first 3 bytes, "abc". Its first and last bytes, 0x90 and 0x72, are the two
    // ends of the hex digest checked above.
    const NRV::Buffer digest = Hash::md5(buffer, 3);
    ASSERT_EQ(16u, digest.getSize());
    EXPECT_EQ(0x90, digest[0]);
    EXPECT_EQ(0x72, digest[15]);
    // A length of 7 runs past the 6-byte buffer, so md5 gives an empty buffer instead of a digest.
    EXPECT_EQ(0u, Hash::md5(buffer, 7).getSize());

    // Each random byte becomes two hex characters, so 16 bytes give 32.
    EXPECT_EQ(32u, Hash::randomHex(16).size());
    EXPECT_NE(Hash::randomHex(16), Hash::randomHex(16));
}

TEST(PasswordHash, Md5CryptMatchesTheSystemCrypt) {
    struct Case {
        std::string password;
        std::string salt;
    };
    // Lengths around the 16-byte digest size and the bit loop; salts short
    // and full.
    const std::vector<Case> cases = {
        {"", "abcdefgh"},
        {"a", "abcdefgh"},
        {"password", "saltsalt"},
        {"0123456789abcdef", "./09AZaz"},
        {"0123456789abcdefg", "x"},
        {"a much longer pass phrase of forty-one ch", "Zz9.Zz9."},
        {"caf\xc3\xa9", "s4lt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + " / " + c.salt);
        const std::string ours = Hash::md5crypt(c.password, c.salt);
        // The setting "$1$" + salt + "$" selects the MD5 scheme in the system crypt, so both sides
        // hash with the same salt.
        EXPECT_EQ(systemCrypt(c.password, "$1$" + c.salt + "$"), ours);
        // The length is "$1$" (3) plus the salt, one "$" and 22 encoded digest characters. For
        // "saltsalt" that is 3 + 8 + 1 + 22 = 34.
        EXPECT_EQ(3 + c.salt.size() + 1 + 22, ours.size());
    }
}

TEST(PasswordHash, Md5CryptTakesTheFirstEightSaltCharactersAsTheyStand) {
    EXPECT_EQ(Hash::md5crypt("pw", "abcdefgh"), Hash::md5crypt("pw", "abcdefghij"));
    // A whole crypt text as salt is not recognised: its magic is salt too.
    const std::string whole = Hash::md5crypt("pw", "$1$abcdefgh$rest");
    // The salt is cut to its first 8 characters, "$1$abcde". The output therefore starts with
    // "$1$", then that salt, then "$".
    EXPECT_EQ(0u, whole.rfind("$1$$1$abcde$", 0)) << whole;
    EXPECT_EQ(3u + 8 + 1 + 22, whole.size());
}

}  // namespace
