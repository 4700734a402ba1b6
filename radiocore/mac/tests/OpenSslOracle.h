/*
 * Gives tests an independent reference for AES and CMAC by calling OpenSSL: one-block AES in ECB
 * mode with a 128, 192 or 256-bit key, and AES-128 CMAC over any data. aesBlock creates and frees
 * a fresh cipher context on every call. Cmac fetches the CMAC algorithm once in its constructor
 * and makes a new MAC context for each tag. Every failure, including an unsupported key length or
 * output of the wrong size, is thrown as an exception rather than returned.
 */
#pragma once
// OpenSSL as an independent reference for our AES and CMAC, used by the
// tests and the benchmark only.
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace OpenSslOracle {

// The key length in bytes picks the ECB cipher: 16, 24 or 32. Any other length throws before a
// context is set up.
inline const EVP_CIPHER* cipherFor(std::size_t keyLength) {
    switch (keyLength) {
        case 16: return EVP_aes_128_ecb();
        case 24: return EVP_aes_192_ecb();
        case 32: return EVP_aes_256_ecb();
        default: throw std::invalid_argument("bad AES key length");
    }
}

inline void aesBlock(bool encrypt, const uint8_t* key, std::size_t keyLength, const uint8_t in[16], uint8_t out[16]) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    // Padding is switched off and exactly one 16-byte block goes through EVP_CipherUpdate, so the
    // whole result comes from the update and no final call is made. ECB takes no IV, which is why
    // nullptr is passed for it.
    bool ok = context != nullptr &&
              EVP_CipherInit_ex(context, cipherFor(keyLength), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(context, 0) == 1 && EVP_CipherUpdate(context, out, &written, in, 16) == 1;
    // The context is freed before the result is checked, so it is released on the throwing path
    // too.
    EVP_CIPHER_CTX_free(context);
    if (!ok || written != 16) throw std::runtime_error("OpenSSL AES failed");
}

// Keeps the fetched CMAC implementation for repeated use.
class Cmac {
public:
    // The fetched algorithm is kept for the object's lifetime and reused by every tag call, so
    // fetching happens once and not per tag.
    Cmac() : m_mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr)) {
        if (m_mac == nullptr) throw std::runtime_error("OpenSSL has no CMAC");
    }
    ~Cmac() { EVP_MAC_free(m_mac); }
    // Copying is deleted because the destructor frees m_mac; two copies would free the same
    // handle.
    Cmac(const Cmac&) = delete;
    Cmac& operator=(const Cmac&) = delete;

    void tag(const uint8_t key[16], const uint8_t* data, std::size_t length, uint8_t out[16]) const {
        // OSSL_PARAM_construct_utf8_string takes a non-const char pointer, hence the local array.
        // A length of 0 lets OpenSSL take the string's own length.
        char cipherName[] = "AES-128-CBC";
        OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("cipher", cipherName, 0),
                                   OSSL_PARAM_construct_end()};
        EVP_MAC_CTX* context = EVP_MAC_CTX_new(m_mac);
        std::size_t written = 0;
        // The key length is fixed at 16, matching AES-128. The tag must come out at exactly 16
        // bytes or the call throws.
        bool ok = context != nullptr && EVP_MAC_init(context, key, 16, parameters) == 1 &&
                  EVP_MAC_update(context, data, length) == 1 && EVP_MAC_final(context, out, &written, 16) == 1;
        EVP_MAC_CTX_free(context);
        if (!ok || written != 16) throw std::runtime_error("OpenSSL CMAC failed");
    }

private:
    EVP_MAC* m_mac;
};

}  // namespace OpenSslOracle
