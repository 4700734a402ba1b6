/*
 * Reads an upgrade image once and decides whether this build accepts it for the card. readImage
 * pulls the file in IMAGE_BLOCK_SIZE blocks and feeds each block both to the returned byte string
 * and to a SHA-256 context, so the digest covers exactly the bytes later programmed.
 * digestAccepted compares the lower-case hex digest with the expectedDigests entries of the card's
 * key, and checkImage joins the two and prints the outcome. imageValues then turns the accepted
 * text into byte values.
 */
#include "ImageCheck.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>

#include "DigestTable.h"
#include "ErrorCodes.h"

namespace FpgaFlash {

namespace {

// Lookup order of the card keys: the first one the card id contains decides.
const char* const CARD_KEYS[] = {"BRSAP-LORA-1.5", "BRSGW3B-0.0", "PXBD-LORA-1.5"};

// Each byte becomes two lower-case hex characters, and pair holds those two plus the NUL snprintf
// adds; 0x0a gives "0a", and a 32-byte SHA-256 digest gives 64 characters.
std::string hexText(const unsigned char* bytes, unsigned length) {
    std::string text;
    char pair[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// ok turns false at the first failing OpenSSL call, including a failed allocation or init, and
// stays false, so later calls are skipped and finish returns "".
struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    bool ok = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    void update(const char* data, std::size_t length) {
        ok = ok && EVP_DigestUpdate(context.get(), data, length) == 1;
    }
    std::string finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        ok = ok && EVP_DigestFinal_ex(context.get(), digest, &length) == 1;
        return ok ? hexText(digest, length) : std::string();
    }
};

}  // namespace

int readImage(const std::string& path, std::string& bytes, std::string& digest) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return IMAGE_NOT_FOUND;
    try {
        DigestContext hash;
        std::unique_ptr<char[]> block(new char[IMAGE_BLOCK_SIZE]);
        bytes.clear();
        // The last read is usually short: it sets failbit, but gcount still counts what arrived,
        // so that tail is hashed and kept before the loop ends; a 70000-byte file reads as 32768,
        // 32768 and 4464 bytes.
        while (file) {
            file.read(block.get(), IMAGE_BLOCK_SIZE);
            const std::size_t length = static_cast<std::size_t>(file.gcount());
            hash.update(block.get(), length);
            bytes.append(block.get(), length);
        }
        // Reaching the end sets eofbit and failbit; only badbit marks a read error.
        if (file.bad()) return IMAGE_NOT_FOUND;
        digest = hash.finish();
        if (!hash.ok) return NO_MEMORY;
    } catch (const std::bad_alloc&) {
        return NO_MEMORY;
    }
    return SUCCESS;
}

std::string sha256Hex(const std::string& bytes) {
    DigestContext hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

bool digestAccepted(const std::string& cardId, const std::string& digest) {
    // Keys are tried in CARD_KEYS order and the first one the card id contains settles the answer:
    // for an id containing "BRSAP-LORA-1.5" only entries keyed exactly so count, and no later key
    // is tried; an id with no key is refused.
    for (const char* key : CARD_KEYS) {
        if (cardId.find(key) == std::string::npos) continue;
        for (const ExpectedDigest& entry : expectedDigests()) {
            if (std::string(entry.cardKey) == key && digest == entry.digest) return true;
        }
        return false;
    }
    return false;
}

int checkImage(const std::string& cardId, const std::string& path, std::string& bytes) {
    std::string digest;
    const int read = readImage(path, bytes, digest);
    if (read == IMAGE_NOT_FOUND) {
        std::printf("File %s not found\n", path.c_str());
        return read;
    }
    std::printf("Checking file %s\n", path.c_str());
    // "Checking file" is printed before a NO_MEMORY return too; only IMAGE_NOT_FOUND skips it.
    if (read != SUCCESS) return read;
    if (!digestAccepted(cardId, digest)) {
        std::puts("Invalid input file.");
        return IMAGE_NOT_ACCEPTED;
    }
    std::puts("File verified");
    return SUCCESS;
}

std::vector<uint8_t> imageValues(const std::string& bytes) {
    std::vector<uint8_t> values;
    const char* position = bytes.c_str();  // ends in a NUL, where parsing stops at the latest
    for (;;) {
        char* end = nullptr;
        // strtoul skips leading white space and takes base-16 digits, so "ff 1a2\n" yields 0xff
        // and then 0x1a2, of which the mask keeps 0xa2; the loop ends where no digit follows.
        const unsigned long value = std::strtoul(position, &end, 16);
        if (end == position) break;
        values.push_back(static_cast<uint8_t>(value & 0xFF));
        position = end;
    }
    return values;
}

}  // namespace FpgaFlash
