// The flash and register operations against the stand-in card.
#include <gtest/gtest.h>

#include <cstdio>

#include "CardFixture.h"
#include "ErrorCodes.h"
#include "SpiDevice.h"
#include "SpiFlash.h"
#include "TestRoot.h"
#include "Waits.h"

namespace FpgaFlashTesting {
namespace {

using namespace FpgaFlash;

// The flash device every test here writes to; SetUp fills it with 1024 bytes of 0x5a.
const std::string DEVICE = "/dev/spidev0.0";

// Lowercase two-digit hex, matching how the card log writes transmitted bytes.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::vector<uint8_t> counting(std::size_t count) {
    std::vector<uint8_t> values(count);
    // Because 7 is odd, any 256 consecutive values are all different: 0, 1, 2 give 03, 0a, 11.
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(i * 7 + 3);
    return values;
}

class FpgaFlashTest : public CardFixture {
protected:
    void SetUp() override {
        CardFixture::SetUp();
        // The divisor is shared by the whole test process and shortens the erase waits here;
        // TearDown sets it back to 1 for the tests that follow.
        setWaitDivisor(1000);
        NRV::Testing::writeBoardFile(DEVICE, std::string(1024, '\x5a'), 0600);
        hardware.flashDevice = DEVICE;
    }
    void TearDown() override { setWaitDivisor(1); }

    // Erases and programs `values`, keeping the programming's stdout quiet.
    int eraseAndProgram(const std::vector<uint8_t>& values) {
        ::testing::internal::CaptureStdout();
        int result = eraseFlash(hardware);
        // Programs only after a successful erase, so the first failing code is returned.
        if (result == SUCCESS) result = programImage(hardware, values);
        ::testing::internal::GetCapturedStdout();
        return result;
    }

    // The page program transfers, each checked to follow a write enable.
    std::vector<std::string> pagePrograms() {
        std::vector<std::string> pages;
        const std::vector<std::string> sent = transfers();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // Only transfers that begin with the page program command byte 02 are kept.
            if (sent[i].compare(0, 2, "02") != 0) continue;
            // Each page program has to come right after a write enable, 06.
            EXPECT_TRUE(i > 0 && sent[i - 1] == "06") << "page " << pages.size() << " without a write enable";
            pages.push_back(sent[i]);
        }
        return pages;
    }

    Hardware hardware;
};

TEST_F(FpgaFlashTest, ProgramsWholePagesPaddedWithFF) {
    struct Case {
        std::size_t values;
        std::size_t pages;
    };
    // 300 values fill 2 pages, with 212 bytes of FF in the last; 512 fill exactly 2; 256 fill
    // exactly 1; and 0 send no page at all.
    for (const Case& expected : {Case{300, 2}, Case{512, 2}, Case{256, 1}, Case{0, 0}}) {
        SCOPED_TRACE(expected.values);
        // Clears the call record so each case counts only its own transfers.
        NRV::Testing::removeBoardPath("/calls");
        const std::vector<uint8_t> values = counting(expected.values);
        ASSERT_EQ(SUCCESS, eraseAndProgram(values));

        const std::vector<std::string> pages = pagePrograms();
        ASSERT_EQ(expected.pages, pages.size());
        std::vector<uint8_t> padded = values;
        padded.resize(expected.pages * FLASH_PAGE_SIZE, 0xFF);
        for (std::size_t page = 0; page < pages.size(); ++page) {
            const std::vector<uint8_t> data(padded.begin() + page * 256, padded.begin() + (page + 1) * 256);
            // Each page goes out as 02, the page number in two bytes and then 00, followed by its
            // 256 bytes: page 1 starts 02000100.
            EXPECT_EQ(hex({0x02, 0x00, static_cast<uint8_t>(page), 0x00}) + hex(data), pages[page]);
        }
        // The chip holds exactly the padded pages after the erase.
        EXPECT_EQ(std::string(padded.begin(), padded.end()), flash(DEVICE));
    }
}

TEST_F(FpgaFlashTest, RefusesAnImageLargerThanThePageAddresses) {
    // One value more than 65536 pages: the next page number would be 0 again.
    const std::vector<uint8_t> values(FLASH_PAGE_LIMIT * FLASH_PAGE_SIZE + 1, 0x11);
    ::testing::internal::CaptureStdout();
    // The size is refused before any transfer, so the flash keeps its 0x5a bytes.
    EXPECT_EQ(IMAGE_NOT_ACCEPTED, programImage(hardware, values));
    EXPECT_EQ("The image is larger than the flash can address\n", ::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(transfers().empty());
    EXPECT_EQ(std::string(1024, '\x5a'), flash(DEVICE));
}

TEST_F(FpgaFlashTest, AddressesHighPagesWithTwoBytes) {
    uint8_t data[FLASH_PAGE_SIZE];
    for (uint8_t& byte : data) byte = 0xA5;
    ASSERT_EQ(SUCCESS, writeEnable(DEVICE));
    ::testing::internal::CaptureStdout();
    // Page 258 is 0x0102, so its address bytes are 01 02, as the next check expects.
    ASSERT_EQ(SUCCESS, pageProgram(DEVICE, 258, data));
    EXPECT_EQ("Writing Page 12 to PXBD\r", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ("02010200", transfers().back().substr(0, 8));
    // The data lands at byte 258 × 256 = 66048 of the device file.
    EXPECT_EQ(std::string(256, '\xa5'), flash(DEVICE).substr(258 * 256));
}

TEST_F(FpgaFlashTest, StopsAtTheFirstFault) {
    struct Case {
        const char* name;
        std::string fault;
        std::string content;
        int code;
        std::string lastCommand;
    };
    // .stuck leaves a byte set after the erase, so the blank check (0b) fails. .short with no
    // content cuts short every transfer, so the first command, ab, fails. "02" limits the fault to
    // page programs. A cut-short blank check counts as not blank rather than as a failed transfer.
    const Case cases[] = {
        {"a byte left after the erase", ".stuck", "", FLASH_NOT_BLANK, "0b"},
        {"every transfer short", ".short", "", TRANSFER_FAILED, "ab"},
        {"page program short", ".short", "02", TRANSFER_FAILED, "02"},
        {"blank check short", ".short", "0b", FLASH_NOT_BLANK, "0b"},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name);
        NRV::Testing::removeBoardPath("/calls");
        setFault(DEVICE, expected.fault, expected.content);
        EXPECT_EQ(expected.code, eraseAndProgram(counting(600)));
        // Removes the fault file so the next case starts without it.
        NRV::Testing::removeBoardPath(DEVICE + expected.fault);
        // Nothing follows the failing command.
        const std::vector<std::string> sent = transfers();
        ASSERT_FALSE(sent.empty());
        // The first two hex characters of a transfer are its command byte.
        EXPECT_EQ(expected.lastCommand, sent.back().substr(0, 2));
    }
}

TEST_F(FpgaFlashTest, ReadsTheFlashIdentification) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(SUCCESS, readFlashIdentification(DEVICE));
    EXPECT_EQ("Manufacturer ID: ef 17\n", ::testing::internal::GetCapturedStdout());

    // With .noid the chip does not answer the identification read, which is reported as a failed
    // transfer.
    setFault(DEVICE, ".noid");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(TRANSFER_FAILED, readFlashIdentification(DEVICE));
    EXPECT_EQ("Unable to communicate with flash\n", ::testing::internal::GetCapturedStdout());
}

TEST_F(FpgaFlashTest, ConfiguresTheDeviceAndAccessesRegisters) {
    SpiHandle* handle = nullptr;
    // A device that does not exist fails to open; a null handle pointer is refused before anything
    // is opened.
    EXPECT_EQ(DEVICE_OPEN_FAILED, openDevice("/dev/spidev9.9", &handle));
    EXPECT_EQ(MISSING_ARGUMENT, openDevice(DEVICE, nullptr));
    ASSERT_EQ(SUCCESS, openDevice(DEVICE, &handle));
    const std::vector<std::string> settings = cardLog();
    // Opening sets SPI mode 3, 8 MHz, most significant bit first and word size 0, in that order.
    EXPECT_EQ((std::vector<std::string>{"set spidev0.0 mode 3", "set spidev0.0 speed 8000000",
                                        "set spidev0.0 lsb 0", "set spidev0.0 bits 0"}),
              settings);

    setFpgaVersion(DEVICE, 35);
    uint8_t value = 0;
    // The register read goes out as 010100, and the value comes back from the version side file.
    EXPECT_EQ(SUCCESS, registerRead(handle, TARGETED_MODE, 1, 1, &value));
    EXPECT_EQ(35, value);
    EXPECT_EQ(SUCCESS, registerWrite(handle, TARGETED_MODE, 1, 0, 1));
    // On writes the register byte gains 0x80: register 0x05 becomes 85 and register 0 becomes 80.
    EXPECT_EQ(SUCCESS, registerWrite(handle, 0, 0, 0x05, 0x42));
    EXPECT_EQ(MISSING_ARGUMENT, registerRead(handle, TARGETED_MODE, 1, 1, nullptr));
    const std::vector<std::string> sent = transfers();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("010100", sent[0]);
    EXPECT_EQ("018001", sent[1]);
    EXPECT_EQ("8542", sent[2]);
    // Reads take the device's own speed and word size, writes 8 MHz in bytes.
    const std::vector<std::string> lines = cardLog();
    EXPECT_EQ("spi spidev0.0 0 0 1 010100", lines[4]);
    EXPECT_EQ("spi spidev0.0 8000000 8 1 018001", lines[5]);

    // A .short fault with no content fails any transfer, including a register read.
    setFault(DEVICE, ".short");
    EXPECT_EQ(TRANSFER_FAILED, registerRead(handle, TARGETED_MODE, 1, 1, &value));
    EXPECT_EQ(SUCCESS, closeHandle(handle));
    EXPECT_EQ(MISSING_ARGUMENT, closeHandle(nullptr));
    // With nothing open through closeFpgaHandle, closing reports CLOSE_FAILED.
    EXPECT_EQ(CLOSE_FAILED, closeFpgaHandle());
}

}  // namespace
}  // namespace FpgaFlashTesting
