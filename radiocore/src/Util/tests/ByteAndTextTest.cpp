/*
 * Tests the byte-order writers and readers, ceilDivide, the 64-bit CRC and the EUI derived from a
 * name, and the TextUtil helpers for plan names, words, blank text, fixed-point numbers and IPv4
 * addresses.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <vector>

#include "Util/ByteOrder.h"
#include "Util/Crc64.h"
#include "Util/TextUtil.h"

namespace {

TEST(ByteOrderTest, writesAndReadsBothOrders) {
    uint8_t bytes[10];
    // Only the low four bytes of 0x0102030405 are written, so 0x01 is cut off; little-endian order
    // puts the lowest byte first.
    uint64ToBytesLE(0x0102030405ULL, 4, bytes);
    EXPECT_EQ((std::vector<uint8_t>{0x05, 0x04, 0x03, 0x02}), std::vector<uint8_t>(bytes, bytes + 4));
    uint64ToBytesBE(0x0102030405ULL, 4, bytes);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x03, 0x04, 0x05}), std::vector<uint8_t>(bytes, bytes + 4));
    // Asked for ten bytes, big-endian order fills the two bytes in front of the 64-bit value with
    // zeros.
    uint64ToBytesBE(0x1122334455667788ULL, 10, bytes);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
              std::vector<uint8_t>(bytes, bytes + 10));
    // Of more than eight bytes the last eight count.
    const uint8_t ten[] = {0xaa, 0xbb, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0x0102030405060708ULL, bytesToUint64BE(ten, 10));
    // With only two bytes, the value read is just 0xaabb.
    EXPECT_EQ(0xaabbu, bytesToUint64BE(ten, 2));
}

TEST(CeilDivideTest, roundsUpAndGivesZeroForZeroOperands) {
    EXPECT_EQ(3u, ceilDivide(9, 4));
    EXPECT_EQ(2u, ceilDivide(8, 4));
    EXPECT_EQ(0u, ceilDivide(0, 4));
    // A zero divisor yields 0 instead of faulting.
    EXPECT_EQ(0u, ceilDivide(9, 0));
}

TEST(Crc64Test, matchesTheCheckValueAndGivesTheNetworkEui) {
    const std::string check = "123456789";
    // A starting value of 0 begins a fresh CRC over the nine characters.
    EXPECT_EQ(0xe9c6d914c4b8d9caULL, crc64Update(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()));
    uint8_t eui[8];
    // euiFromName returns the CRC as sixteen lowercase digits and stores it big-endian, so eui[0]
    // is 0xe9 and eui[7] is 0xca.
    EXPECT_EQ("e9c6d914c4b8d9ca", euiFromName(check, eui));
    EXPECT_EQ(0xe9, eui[0]);
    EXPECT_EQ(0xca, eui[7]);
    // Continuing a CRC over two pieces equals one pass.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(check.data());
    // Feeding one call's result into the next continues the CRC, so 4 and then 5 bytes match all 9
    // at once.
    EXPECT_EQ(crc64Update(0, bytes, 9), crc64Update(crc64Update(0, bytes, 4), bytes + 4, 5));
}

TEST(FormatFixedPointTest, dropsTrailingZerosOfTheFraction) {
    // 868100000 at scale 1000000 is 868 with remainder 100000, which prints as 100000 and is
    // trimmed to 1.
    EXPECT_EQ("868.1", formatFixedPoint(868100000, 1000000));
    EXPECT_EQ("868", formatFixedPoint(868000000, 1000000));
    EXPECT_EQ("868.000001", formatFixedPoint(868000001, 1000000));
    EXPECT_EQ("0.05", formatFixedPoint(50, 1000));
    EXPECT_EQ("12", formatFixedPoint(12, 1));
}

TEST(TextUtilTest, plansWordsAndAddresses) {
    // Only the five exact names pass; lowercase, a fifth number, a trailing space or another plan
    // fail.
    for (const char* plan : {"AS923", "AS923-1", "AS923-2", "AS923-3", "AS923-4"}) EXPECT_TRUE(isAs923Plan(plan));
    for (const char* plan : {"AS923-5", "as923", "AS923 ", "EU868", ""}) EXPECT_FALSE(isAs923Plan(plan)) << plan;

    // Starting with "first" shows that splitWords appends rather than replacing.
    std::vector<std::string> words{"first"};
    splitWords("  device  list\tjson\n", words);
    EXPECT_EQ((std::vector<std::string>{"first", "device", "list", "json"}), words);

    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \t\r\n"));
    EXPECT_FALSE(isBlank(" x "));

    sockaddr_in address{};
    // htonl stores the address in network order, as a socket would; sockaddrIpHostOrder must undo
    // that.
    address.sin_addr.s_addr = htonl(0xc0a80201);
    EXPECT_EQ(0xc0a80201u, sockaddrIpHostOrder(address));
    EXPECT_EQ("192.168.2.1", ipv4ToString(sockaddrIpHostOrder(address)));
}

}  // namespace
