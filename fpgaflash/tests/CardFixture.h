#pragma once
// A board with LoRa cards in the private root: the I/O driver's sysfs files,
// the stand-in card's spidev devices, and runs of the built tool against them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace FpgaFlashTesting {

// Whether the tool's output holds `part` anywhere.
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CardFixture : public ::testing::Test {
protected:
    // Starts each test on an empty board: no sysfs files, devices or records.
    void SetUp() override;

    static void setBoard(const std::string& model);
    // A card in /sys/devices/platform/nrv-io/<folder> whose flash is `device`
    // ("/dev/spidev0.0"), holding `flash`; its FPGA reports `version`.
    static void addCard(const std::string& folder, const std::string& cardId, const std::string& device,
                        int version = 35, const std::string& flash = std::string(600, '\x5a'));
    static void setFpgaVersion(const std::string& device, int version);
    // Switches one of the stand-in's faults on (".short", ".stuck", ".noid").
    static void setFault(const std::string& device, const std::string& fault, const std::string& content = "");

    static std::string flash(const std::string& device);
    // The stand-in's record of settings, transfers and reset writes.
    static std::vector<std::string> cardLog();
    // The transmitted bytes (hex) of every transfer, in order.
    static std::vector<std::string> transfers();
    // The reset writes, as "<reset path> <state>".
    static std::vector<std::string> resetWrites();

    // Runs the product build (or, with `testBuild`, the build on the tests'
    // digest table with its waits shortened) with the stand-in preloaded.
    static ToolRun runTool(const std::vector<std::string>& arguments, bool testBuild = true);
    static std::string testImage(const std::string& name);
    static std::string testImageContent(const std::string& name);
};

}  // namespace FpgaFlashTesting
