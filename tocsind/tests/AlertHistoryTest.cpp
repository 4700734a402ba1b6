/*
 * Tests the alert history kept by the AlertHistory singleton as one JSON line per entry in a file
 * under the test root. The first append in a run cuts the file to its newest 100 lines before
 * adding its own line. After that, appends only add lines until one finds 115 lines and cuts
 * again. Each test resets the singleton and starts from an empty history file. The tests also
 * check that a new file is created with mode 0640 and that a missing folder drops the entry
 * without counting it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "AlertHistory.h"
#include "TestRoot.h"

namespace {

// Gives one {"n":N} line for each N from first to last; with first above last, as in 1..0, it
// gives an empty string and so an empty history.
std::string numberedLines(int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n)
        text += "{\"n\":" + std::to_string(n) + "}\n";
    return text;
}

Json::Value entry(const std::string& message) {
    Json::Value value;
    value["message"] = message;
    return value;
}

class AlertHistoryTest : public ::testing::Test {
protected:
    // The singleton's counters outlive a test, so they are reset before the folder is removed and
    // the empty history written again.
    void SetUp() override {
        AlertHistory::instance().resetForTest();
        NRV::Testing::removeBoardPath("/var/config/tocsind");
        NRV::Testing::writeBoardFile(AlertHistory::FILE_PATH, "");
    }
    std::string file() const { return NRV::Testing::readBoardFile(AlertHistory::FILE_PATH); }
};

TEST_F(AlertHistoryTest, FirstAppendCutsToTheNewestLinesBeforeAddingItsOwn) {
    // 150 lines keep only the newest 100 (51 to 150) before the entry; exactly 100 are kept whole;
    // an empty file ends up holding the entry alone.
    const struct {
        int linesBefore;
        std::string expected;
    } cases[] = {
        {150, numberedLines(51, 150) + "{\"message\":\"Device Reboots\"}\n"},
        {100, numberedLines(1, 100) + "{\"message\":\"Device Reboots\"}\n"},
        {0, "{\"message\":\"Device Reboots\"}\n"},
    };
    for (const auto& c : cases) {
        // Resetting per case makes each case's append the first one, the one that cuts.
        AlertHistory::instance().resetForTest();
        NRV::Testing::writeBoardFile(AlertHistory::FILE_PATH, numberedLines(1, c.linesBefore));
        AlertHistory::instance().append(entry("Device Reboots"));
        EXPECT_EQ(file(), c.expected) << c.linesBefore;
        // The rewrite must leave nothing in the .tmp file next to the history.
        EXPECT_EQ(NRV::Testing::readBoardFile(std::string(AlertHistory::FILE_PATH) + ".tmp"), "");
    }
}

TEST_F(AlertHistoryTest, CutsAgainOnlyAtThe21stAppend) {
    NRV::Testing::writeBoardFile(AlertHistory::FILE_PATH, numberedLines(1, 95));
    // From 95 lines the first append's cut keeps all 95, so appends 96 to 115 only grow the file.
    for (int n = 96; n <= 120; ++n) {
        AlertHistory::instance().append(entry(std::to_string(n)));
        const int expectedLines = n <= 115 ? n : n - 15;  // the 21st append (n = 116) cuts 115 to 100
        const std::string text = file();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), expectedLines) << n;
    }
    // Every one of the 25 appends wrote its line, including the two that cut the file.
    EXPECT_EQ(AlertHistory::instance().linesWritten(), 25);
}

// The history names users and addresses: whatever the daemon's umask, a
// new history is no more than the group's to read.
TEST_F(AlertHistoryTest, ANewHistoryIsAtMostGroupReadable) {
    NRV::Testing::removeBoardPath(AlertHistory::FILE_PATH);
    // With umask 0 the process adds no restriction, so the 0640 checked below comes from the mode
    // the history is created with.
    const mode_t before = ::umask(0);
    AlertHistory::instance().append(entry("first"));
    ::umask(before);
    EXPECT_EQ(file(), "{\"message\":\"first\"}\n");
    struct stat status {};
    ASSERT_EQ(0, ::stat(NRV::Testing::mapIntoRoot(AlertHistory::FILE_PATH).c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 07777);
}

TEST_F(AlertHistoryTest, MissingFolderLosesTheEntryWithoutCounting) {
    // With the folder gone after SetUp the write fails, and a failed write is not counted.
    NRV::Testing::removeBoardPath("/var/config/tocsind");
    AlertHistory::instance().append(entry("lost"));
    EXPECT_EQ(AlertHistory::instance().linesWritten(), 0);
}

}  // namespace
