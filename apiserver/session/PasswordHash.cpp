/*
 * Supplies random salts and hex strings from OpenSSL's RAND_bytes, and MD5 hashes through the EVP
 * interface, including the "$1$" MD5-crypt password hash. A small Md5 wrapper owns an EVP context
 * and chains add calls into finish. md5crypt builds on it and on appendEncoded, which writes
 * values in the 64-character crypt alphabet.
 */
#include "session/PasswordHash.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "nrv/Text.h"

namespace NRV {
namespace API {
namespace Hash {

// Any 6-bit value indexes one of the 64 characters: 0 gives '.', 63 gives 'z'.
const char* const CRYPT_ALPHABET = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

namespace {

constexpr std::size_t DIGEST_SIZE = 16;
constexpr std::size_t SALT_LENGTH = 8;
const std::string MAGIC = "$1$";

using Digest = std::vector<uint8_t>;

// Incremental MD5 over the EVP interface.
class Md5 {
public:
    // EVP_MD_CTX_free releases the context when the Md5 object goes out of scope.
    Md5() : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr); }
    Md5& add(const void* data, std::size_t size) {
        EVP_DigestUpdate(m_context.get(), data, size);
        return *this;
    }
    Md5& add(const std::string& text) { return add(text.data(), text.size()); }
    Md5& add(const Digest& digest) { return add(digest.data(), digest.size()); }
    Digest finish() {
        Digest digest(DIGEST_SIZE);
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_context.get(), digest.data(), &size);
        return digest;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_context;
};

// Appends `count` crypt-alphabet characters of `value`, low bits first.
void appendEncoded(std::string& out, unsigned long value, int count) {
    while (count-- > 0) {
        // Six bits per character: value 0x41 with count 2 gives CRYPT_ALPHABET[1] twice, that is
        // "//".
        out += CRYPT_ALPHABET[value & 0x3f];
        value >>= 6;
    }
}

}  // namespace

std::string generateSalt() {
    unsigned char bytes[SALT_LENGTH];
    // On a RAND_bytes failure the salt is empty, and callers have to check for that.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
    std::string salt;
    // Each random byte keeps its low 6 bits, giving 8 crypt-alphabet characters.
    for (unsigned char byte : bytes) salt += CRYPT_ALPHABET[byte & 0x3f];
    return salt;
}

std::string randomHex(std::size_t byteCount) {
    std::vector<unsigned char> bytes(byteCount);
    // Zero bytes or a RAND_bytes failure give an empty string.
    if (byteCount == 0 || RAND_bytes(bytes.data(), static_cast<int>(byteCount)) != 1) return std::string();
    return NRV::Text::formatHex(bytes.data(), bytes.size());
}

std::string md5Hex(const std::string& text) {
    const Digest digest = Md5().add(text).finish();
    return NRV::Text::formatHex(digest.data(), digest.size());
}

NRV::Buffer md5(const NRV::Buffer& buffer, std::size_t length) {
    // Hashes the first length bytes; a buffer shorter than that gives an empty Buffer.
    if (buffer.getSize() < length) return NRV::Buffer();
    const Digest digest = Md5().add(buffer.getBuffer(), length).finish();
    return NRV::Buffer(digest.data(), digest.size());
}

std::string md5crypt(const std::string& password, const std::string& saltText) {
    // Only the first 8 salt characters count: "abcdefghij" hashes as "abcdefgh".
    const std::string salt = saltText.substr(0, SALT_LENGTH);

    const Digest alternate = Md5().add(password).add(salt).add(password).finish();
    Md5 main;
    main.add(password).add(MAGIC).add(salt);
    // The alternate digest is added 16 bytes at a time up to the password length: a 20-character
    // password adds 16 bytes, then 4.
    for (std::size_t left = password.size(); left > 0; left -= std::min(left, DIGEST_SIZE))
        main.add(alternate.data(), std::min(left, DIGEST_SIZE));
    // One byte per bit of the length: a zero byte for a set bit, the
    // password's first character for a clear one.
    const char zero = 0;
    for (std::size_t bits = password.size(); bits != 0; bits >>= 1)
        main.add((bits & 1) ? &zero : password.data(), 1);
    Digest digest = main.finish();

    // 1000 rounds alternate the order of password and digest, adding the salt unless the round is
    // a multiple of 3 and the password unless it is a multiple of 7.
    for (int round = 0; round < 1000; ++round) {
        Md5 step;
        if (round & 1)
            step.add(password);
        else
            step.add(digest);
        if (round % 3) step.add(salt);
        if (round % 7) step.add(password);
        if (round & 1)
            step.add(digest);
        else
            step.add(password);
        digest = step.finish();
    }

    std::string out = MAGIC + salt + "$";
    // Each group packs three digest bytes into 24 bits, written as four characters; byte 11 alone
    // takes two, giving 22 characters after the "$".
    static const int order[5][3] = {{0, 6, 12}, {1, 7, 13}, {2, 8, 14}, {3, 9, 15}, {4, 10, 5}};
    for (const auto& group : order)
        appendEncoded(out, (static_cast<unsigned long>(digest[group[0]]) << 16) |
                               (static_cast<unsigned long>(digest[group[1]]) << 8) | digest[group[2]],
                      4);
    appendEncoded(out, digest[11], 2);
    return out;
}

}  // namespace Hash
}  // namespace API
}  // namespace NRV
