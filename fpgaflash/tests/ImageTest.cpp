// Reading, hashing and accepting upgrade images.
#include <gtest/gtest.h>

#include <random>

#include "CardFixture.h"
#include "ErrorCodes.h"
#include "ImageCheck.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace FpgaFlashTesting {
namespace {

using namespace FpgaFlash;
using FpgaImageTest = CardFixture;

TEST_F(FpgaImageTest, DigestOfAFileOfSeveralBlocksMatchesSha256sum) {
    // The fixed seed gives the same content on every run.
    std::mt19937 random(34);
    // Three whole blocks plus 123 bytes, so the digest also covers a partial last block.
    std::string content(3 * IMAGE_BLOCK_SIZE + 123, '\0');
    for (char& byte : content) byte = static_cast<char>(random());
    NRV::Testing::writeBoardFile("/tmp/big.hex", content);
    const std::string path = NRV::Testing::mapIntoRoot("/tmp/big.hex");

    std::string bytes;
    std::string digest;
    ASSERT_EQ(SUCCESS, readImage(path, bytes, digest));
    std::string reference;
    // sha256sum prints 64 hex digits before the file name, so only those are compared.
    ASSERT_EQ(0, NRV::System::execute("sha256sum", {path}, reference));
    EXPECT_EQ(reference.substr(0, 64), digest);
    EXPECT_EQ(content, bytes);
    // The digest from reading block by block equals hashing the whole content in one call.
    EXPECT_EQ(digest, sha256Hex(content));
}

TEST_F(FpgaImageTest, AcceptsOnlyTheDigestsListedForTheCard) {
    std::string listed;
    std::string pxbdOnly;
    std::string digest;
    ASSERT_EQ(SUCCESS, readImage(testImage("listed-300.hex"), listed, digest));
    const std::string listedDigest = digest;
    ASSERT_EQ(SUCCESS, readImage(testImage("pxbd-only.hex"), pxbdOnly, digest));
    const std::string pxbdDigest = digest;

    struct Case {
        std::string cardId;
        std::string digest;
        bool accepted;
    };
    // Acceptance depends on the card id and the digest together. A digest listed for one id is
    // refused for another, one added space changes the digest, and an empty digest is refused.
    const Case cases[] = {
        {"BRSAP-LORA-1.5", listedDigest, true},
        {"BRSGW3B-0.0-A01", listedDigest, true},
        {"PXBD-LORA-1.5", pxbdDigest, true},
        {"BRSAP-LORA-1.5", pxbdDigest, false},
        {"BRSGW3B-0.0", pxbdDigest, false},
        {"PXBD-LORA-1.0", listedDigest, false},
        {"PXBD-LORA-1.5", sha256Hex(listed + " "), false},
        {"PXBD-LORA-1.5", "", false},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.cardId + " " + expected.digest);
        EXPECT_EQ(expected.accepted, digestAccepted(expected.cardId, expected.digest));
    }
}

TEST_F(FpgaImageTest, ChecksTheFileItWasGiven) {
    std::string bytes;
    ::testing::internal::CaptureStdout();
    // A missing file is reported before "Checking file" is printed.
    EXPECT_EQ(IMAGE_NOT_FOUND, checkImage("PXBD-LORA-1.5", "/nonexistent/image.hex", bytes));
    EXPECT_EQ("File /nonexistent/image.hex not found\n", ::testing::internal::GetCapturedStdout());

    const std::string listed = testImage("listed-300.hex");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(SUCCESS, checkImage("PXBD-LORA-1.5", listed, bytes));
    EXPECT_EQ("Checking file " + listed + "\nFile verified\n", ::testing::internal::GetCapturedStdout());
    // bytes holds the file's text; listed-300 parses to 300 values.
    EXPECT_EQ(300u, imageValues(bytes).size());

    ::testing::internal::CaptureStdout();
    // An unknown card id reads and hashes the file first, then refuses it with IMAGE_NOT_ACCEPTED.
    EXPECT_EQ(IMAGE_NOT_ACCEPTED, checkImage("CARD-UNKNOWN", listed, bytes));
    EXPECT_EQ("Checking file " + listed + "\nInvalid input file.\n", ::testing::internal::GetCapturedStdout());
}

TEST_F(FpgaImageTest, ReadsHexValuesUpToTheFirstOtherText) {
    struct Case {
        std::string text;
        std::vector<uint8_t> values;
    };
    // Values are whitespace-separated hex, and reading stops at the first token that is not hex:
    // "zz" hides the 30 after it. A value above a byte keeps its low byte, so 0x1ff gives ff.
    const Case cases[] = {
        {"", {}},
        {" \n\t", {}},
        {"b6 0e\n75\r\n", {0xb6, 0x0e, 0x75}},
        {"7", {0x07}},
        {"0x1ff 20 zz 30", {0xff, 0x20}},
        {"10 xyz", {0x10}},
        {"ab cd\n", {0xab, 0xcd}},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.text);
        EXPECT_EQ(expected.values, imageValues(expected.text));
    }
}

}  // namespace
}  // namespace FpgaFlashTesting
