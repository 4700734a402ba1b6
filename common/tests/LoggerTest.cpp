/*
 * Tests NRV::Logger, whose setup, mode and print level are global, so each test restores what it
 * changes. In gathering mode the tests expect lower lines to be held and written within
 * FLUSH_INTERVAL_MS. They expect warnings and above to be written at once, after the lines held
 * before them. Held lines must also reach the old file before an output switch and be written when
 * the process exits. Other checks cover lines cut at LINE_LIMIT, file modes under any umask and
 * which console stream each mode uses. The GatheredLog fixture points the logger at a fresh file
 * in the test root and reads it back through the board-file helpers.
 */
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

using NRV::Logger;
using Clock = std::chrono::steady_clock;

// Reads the whole file afresh every 20 ms until the text shows up, so a flush made by the logger
// on its own is seen. It gives up after 20 seconds, and do-while makes at least one read even if
// the deadline has already passed.
bool waitForText(const std::string& path, const std::string& text) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    std::string content;
    do {
        NRV::System::readFile(path, content);
        if (content.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return false;
}

// Lines gathered as programs gather them (test programs write each line at
// once), into a file of the test's root.
class GatheredLog : public ::testing::Test {
protected:
    // The print level is saved for TearDown. The file is emptied before setup so that searches
    // find only this test's lines, and a failed setup stops the test before it logs.
    void SetUp() override {
        m_level = Logger::getPrintLevel();
        NRV::Testing::writeBoardFile("/var/log/gathered.log", "");
        ASSERT_TRUE(Logger::setup(Logger::FILE, path));
        Logger::setPrintLevel(Logger::DEBUG_LEVEL);
        Logger::setGathering(true);
    }
    // Puts the global logger back to console output at the saved level, so later tests start from
    // the usual state.
    void TearDown() override {
        Logger::setGathering(false);
        Logger::setup(Logger::CONSOLE);
        Logger::setPrintLevel(m_level);
    }
    // Read through the board path, while path holds the mapped name that Logger::setup needs.
    std::string text() const { return NRV::Testing::readBoardFile("/var/log/gathered.log"); }

    const std::string path = NRV::Paths::map("/var/log/gathered.log");
    int m_level = 0;
};

TEST_F(GatheredLog, InfoLinesWaitAtMostTheIntervalAndAreWrittenWithoutFurtherLogging) {
    const Clock::time_point logged = Clock::now();
    NRV_LOG_INFO("[TEST] gathered %d", 1);
    NRV_LOG_DEBUG("[TEST] gathered %d", 2);
    // Written early only if this thread was held up for the whole interval.
    if (text().find("[TEST] gathered 1") != std::string::npos) {
        // A gathered line may already be in the file only once a whole interval has passed since
        // it was logged.
        EXPECT_GE(Clock::now() - logged, std::chrono::milliseconds(Logger::FLUSH_INTERVAL_MS));
    }
    // Nothing more is logged, so only the logger's own timed flush can write these lines.
    ASSERT_TRUE(waitForText(path, "DEBUG [TEST] gathered 2")) << text();
    // Held lines keep their order: the INFO line comes before the later DEBUG line.
    EXPECT_LT(text().find("INFO [TEST] gathered 1\n"), text().find("DEBUG [TEST] gathered 2\n"));
}

TEST_F(GatheredLog, WarningAndAboveAreWrittenAtOnceAfterTheLinesBeforeThem) {
    const std::string longText(3000, 'x');
    const struct {
        int level;
        const char* label;
    } cases[] = {
        {Logger::WARNING_LEVEL, Logger::WARNING_LABEL},
        {Logger::ERROR_LEVEL, Logger::ERROR_LABEL},
        {Logger::FATAL_LEVEL, Logger::FATAL_LABEL},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Each level starts from an empty file and a fresh setup.
        NRV::Testing::writeBoardFile("/var/log/gathered.log", "");
        ASSERT_TRUE(Logger::setup(Logger::FILE, path));
        NRV_LOG_INFO("[TEST] before");
        NRV_LOG_AT(test.level, test.label, "[TEST] now %s", longText.c_str());
        // Read at once with no waiting, so the test passes only if the urgent line was written
        // right away. It also needs the held INFO line to have been written ahead of it.
        const std::string content = text();
        const std::size_t before = content.find(" INFO [TEST] before\n");
        const std::size_t now = content.find(std::string(" ") + test.label + " [TEST] now " + longText + "\n");
        ASSERT_NE(std::string::npos, before) << content;
        ASSERT_NE(std::string::npos, now) << content;
        EXPECT_LT(before, now);
    }
}

// Cases: a message of exactly LINE_LIMIT bytes is kept whole. At limit+1 or 1048576 bytes, only
// the first LINE_LIMIT bytes are kept, followed by "... (N bytes)" giving the full size.
TEST_F(GatheredLog, AnOverlongLineKeepsItsFirstBytesAndEndsWithItsLength) {
    const std::size_t limit = Logger::LINE_LIMIT;
    const std::string prefix = "[TEST] long ";
    const struct {
        std::size_t size;  // of the whole formatted message
        std::string expected;
    } cases[] = {
        {limit, prefix + std::string(limit - prefix.size(), 'x')},
        {limit + 1, prefix + std::string(limit - prefix.size(), 'x') + "... (" + std::to_string(limit + 1) + " bytes)"},
        {1 << 20, prefix + std::string(limit - prefix.size(), 'x') + "... (" + std::to_string(1 << 20) + " bytes)"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.size);
        NRV::Testing::writeBoardFile("/var/log/gathered.log", "");
        ASSERT_TRUE(Logger::setup(Logger::FILE, path));
        // Sized so that prefix plus filler is exactly test.size bytes.
        const std::string quoted(test.size - prefix.size(), 'x');
        // Logged as a warning so it is written without waiting for a flush.
        NRV_LOG_WARNING("[TEST] long %s", quoted.c_str());
        const std::string content = text();
        const std::size_t start = content.find(" WARNING ");
        ASSERT_NE(std::string::npos, start) << content.substr(0, 200);
        // Skips the nine characters of " WARNING ", then compares everything to the end of the
        // file, so nothing may follow the line.
        EXPECT_EQ(test.expected + "\n", content.substr(start + 9));
    }
}

// The INFO line is still held when the output changes, so setup must write it to the first file
// before switching. The second file must receive only the later warning.
TEST_F(GatheredLog, ANewOutputComesAfterTheGatheredLinesReachTheOldOne) {
    NRV_LOG_INFO("[TEST] for the first file");
    NRV::Testing::writeBoardFile("/var/log/second.log", "");
    ASSERT_TRUE(Logger::setup(Logger::FILE, NRV::Paths::map("/var/log/second.log")));
    NRV_LOG_WARNING("[TEST] for the second file");
    EXPECT_NE(std::string::npos, text().find("INFO [TEST] for the first file\n")) << text();
    const std::string second = NRV::Testing::readBoardFile("/var/log/second.log");
    EXPECT_EQ(std::string::npos, second.find("first file")) << second;
    EXPECT_NE(std::string::npos, second.find("WARNING [TEST] for the second file\n")) << second;
}

TEST_F(GatheredLog, AProcessThatExitsWritesWhatItGathered) {
    // Forked, not started again: the child must share this test's root.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    // The child's INFO line is only gathered when it exits with code 3, and the parent then finds
    // it in the file they share.
    EXPECT_EXIT(
        {
            NRV_LOG_INFO("[TEST] last words");
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_NE(std::string::npos, text().find("INFO [TEST] last words\n")) << text();
}

TEST_F(GatheredLog, ConsoleAndFileModeWritesEveryLineToBoth) {
    ::testing::FLAGS_gtest_death_test_style = "fast";
    // Code 1 means setup failed and code 2 that the mode did not stick. The regex, matched against
    // the child's standard error, needs both lines on the console in order, and the checks below
    // need them in the file as well.
    EXPECT_EXIT(
        {
            if (!Logger::setup(Logger::CONSOLE_AND_FILE, path)) std::exit(1);
            NRV_LOG_INFO("[TEST] gathered for both");
            NRV_LOG_WARNING("[TEST] at once to both");
            std::exit(Logger::getMode() == Logger::CONSOLE_AND_FILE ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "INFO \\[TEST\\] gathered for both\n.*WARNING \\[TEST\\] at once to both\n");
    EXPECT_NE(std::string::npos, text().find("INFO [TEST] gathered for both\n")) << text();
    EXPECT_NE(std::string::npos, text().find("WARNING [TEST] at once to both\n")) << text();
}

// Whatever umask a program was started with, a log file it makes is no more
// than the owner's to write and the group's to read.
TEST(LoggerSetup, ANewLogFileIsAtMostOwnerWritableAndGroupReadable) {
    struct Case {
        mode_t umask;
        mode_t expected;
    };
    // The level is saved and restored around the loop.
    const int level = Logger::getPrintLevel();
    Logger::setPrintLevel(Logger::ERROR_LEVEL);
    // With umask 0000, 0022 and 0077 the new file gets 0640, 0640 and 0600. It is never wider than
    // 0640, and a umask can still narrow it.
    for (const Case& test : {Case{0000, 0640}, Case{0022, 0640}, Case{0077, 0600}}) {
        SCOPED_TRACE(test.umask);
        // One file per umask, so that each setup makes a new file.
        const std::string boardPath = "/var/log/umask-" + std::to_string(test.umask) + ".log";
        const std::string path = NRV::Paths::map(boardPath);
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/log"));
        // The umask is process-wide, so it is put back right after setup and before the assertion
        // can end the test.
        const mode_t before = ::umask(test.umask);
        const bool opened = Logger::setup(Logger::FILE, path);
        ::umask(before);
        ASSERT_TRUE(opened);
        NRV_LOG_ERROR("[TEST] written under umask %o", static_cast<unsigned>(test.umask));
        Logger::setup(Logger::CONSOLE);
        struct stat status {};
        ASSERT_EQ(0, ::stat(path.c_str(), &status));
        // The mask keeps the permission and special bits and drops the file type.
        EXPECT_EQ(test.expected, status.st_mode & 07777);
        EXPECT_NE(std::string::npos, NRV::Testing::readBoardFile(boardPath).find("[TEST] written under umask"));
    }
    Logger::setPrintLevel(level);
}

// When the file cannot be opened, setup reports failure and the logger is left in plain CONSOLE
// mode.
TEST(LoggerSetup, ConsoleAndFileModeFallsBackToTheConsoleWithoutItsFile) {
    EXPECT_FALSE(Logger::setup(Logger::CONSOLE_AND_FILE, NRV::Paths::map("/no/such/folder/x.log")));
    EXPECT_EQ(Logger::CONSOLE, Logger::getMode());
}

// Each console mode writes its lines to its own stream only.
TEST(LoggerSetup, ConsoleModesChooseTheirStream) {
    const int level = Logger::getPrintLevel();
    Logger::setPrintLevel(Logger::INFO_LEVEL);
    struct Case {
        int mode;
        bool toStandardOutput;
    };
    // Only STANDARD_OUTPUT writes to standard output; STANDARD_ERROR and CONSOLE write to standard
    // error.
    for (const Case& test : {Case{Logger::STANDARD_OUTPUT, true}, Case{Logger::STANDARD_ERROR, false},
                             Case{Logger::CONSOLE, false}}) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(Logger::setup(test.mode));
        EXPECT_EQ(test.mode, Logger::getMode());
        NRV_LOG_INFO("[TEST] on the console %d", test.mode);
        // Flushed so that a held line reaches its stream before the captures are read.
        Logger::flush();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string line = "[TEST] on the console " + std::to_string(test.mode);
        // The line must appear in exactly one of the two streams.
        EXPECT_EQ(test.toStandardOutput, out.find(line) != std::string::npos) << test.mode << out;
        EXPECT_EQ(!test.toStandardOutput, err.find(line) != std::string::npos) << test.mode << err;
    }
    Logger::setup(Logger::CONSOLE);
    Logger::setPrintLevel(level);
}

}  // namespace
