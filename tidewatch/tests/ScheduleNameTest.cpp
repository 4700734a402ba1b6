// Schedule file names and their start times, and the pending list that
// holds them until then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PendingSchedules.h"
#include "ScheduleName.h"

namespace {

using Tidewatch::PendingSchedules;
using Tidewatch::ScheduleName;

// Passed as now to the parser and the pending list; a cancel name has no time fields and takes
// this value as its start time.
const std::time_t SCHEDULE_NOW = 1700000000;

TEST(ScheduleNameTest, NamesTokensAndStartTimes) {
    struct Case {
        const char* name;
        bool valid;
        const char* kind;
        int32_t token;
        int32_t start;
    };
    // Names are kind_token_base_offset with startTime = base + offset, so mcm_12345678_1000_60
    // starts at 1000 + 60 = 1060. Numbers take a C-style base prefix: 0x10 + 010 is 16 + 8 = 24,
    // and mcm_08_1_2 reads token 0 and starts at 1 + 2 = 3.
    const Case cases[] = {
        {"mcm_12345678_1000_60", true, "mcm", 12345678, 1060},
        {"fota_87654321_1700000000_30", true, "fota", 87654321, 1700000030},
        {"cancel_12345678", true, "cancel", 12345678, static_cast<int32_t>(SCHEDULE_NOW)},
        {"mcm_010_0_0", true, "mcm", 8, 0},            // a leading zero reads octal
        {"fota_0x1F_0x10_010", true, "fota", 31, 24},  // hex and octal alike
        {"mcm_5_100_20.json", true, "mcm", 5, 120},    // what follows the digits is ignored
        {"mcm_4294967295_0_0", true, "mcm", -1, 0},    // kept as a signed 32-bit value
        {"fota_1_2", false, "", 0, 0},                 // three fields
        {"fota_1_2_3_4", false, "", 0, 0},
        {"notes.txt", false, "", 0, 0},
        {"results_mcm_1_2_3.json", false, "", 0, 0},
        {"mcm_abc_1_2", false, "", 0, 0},
        {"mcm_08_1_2", true, "mcm", 0, 3},  // octal "0", the 8 follows the digits
        {"mcm_0xg_1_2", false, "", 0, 0},  // a hex prefix without a hex digit
        {"mcm_4294967296_1_2", false, "", 0, 0},  // needs 33 bits
        {"mcm_1__2", false, "", 0, 0},            // an empty field does not read
        {"mcm_-1_1_2", false, "", 0, 0},
        {"mcm_1_2_3.tmp", false, "", 0, 0},  // still being written
        {"fota", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleName parsed;
        // ASSERT stops the test at the first case whose validity differs, before its fields are
        // compared.
        ASSERT_EQ(c.valid, Tidewatch::parseScheduleName(c.name, SCHEDULE_NOW, parsed));
        if (!c.valid) continue;
        EXPECT_EQ(c.kind, parsed.kind);
        EXPECT_EQ(c.token, parsed.token);
        EXPECT_EQ(c.start, parsed.startTime);
    }
}

// Runs the due files and records their names.
std::vector<std::string> processDue(PendingSchedules& pending, std::time_t now) {
    std::vector<std::string> acted;
    pending.processDue(now, [&acted](const std::string& name, const ScheduleName&) {
        acted.push_back(name);
        return Tidewatch::STARTED;
    });
    return acted;
}

TEST(PendingSchedulesTest, AFileAnHourAwayIsLookedAtThenAndNotBefore) {
    PendingSchedules pending(SCHEDULE_NOW);
    const std::string later = "mcm_1_" + std::to_string(SCHEDULE_NOW) + "_3600";
    ASSERT_TRUE(pending.addNoticed(later, SCHEDULE_NOW));
    EXPECT_EQ(SCHEDULE_NOW + 3600, pending.nextCheck());
    // Five seconds in, nothing is due, the file stays pending and the next check does not move.
    EXPECT_TRUE(processDue(pending, SCHEDULE_NOW + 5).empty());
    EXPECT_EQ(SCHEDULE_NOW + 3600, pending.nextCheck());
    EXPECT_EQ(1u, pending.size());
    EXPECT_EQ(std::vector<std::string>{later}, processDue(pending, SCHEDULE_NOW + 3600));
    EXPECT_TRUE(pending.empty());
    // With nothing pending, idle puts the next check IDLE_SECONDS after the time given.
    pending.idle(SCHEDULE_NOW + 3600);
    EXPECT_EQ(SCHEDULE_NOW + 3600 + PendingSchedules::IDLE_SECONDS, pending.nextCheck());
}

TEST(PendingSchedulesTest, DueFilesRunInOrderAndTheEarliestLaterOneSetsTheNextCheck) {
    PendingSchedules pending(SCHEDULE_NOW);
    // Due already: looked at shortly after its notice.
    ASSERT_TRUE(pending.addNoticed("mcm_12345678_1000_60", SCHEDULE_NOW));
    // A file already past its start is not checked at once but NOTICE_DELAY_SECONDS after its
    // notice.
    EXPECT_EQ(SCHEDULE_NOW + PendingSchedules::NOTICE_DELAY_SECONDS, pending.nextCheck());
    const std::string inTen = "fota_2_" + std::to_string(SCHEDULE_NOW) + "_10";
    const std::string inFive = "mcm_3_" + std::to_string(SCHEDULE_NOW) + "_5";
    ASSERT_TRUE(pending.addNoticed(inTen, SCHEDULE_NOW));
    ASSERT_TRUE(pending.addNoticed(inFive, SCHEDULE_NOW));
    ASSERT_TRUE(pending.addNoticed("cancel_2", SCHEDULE_NOW));
    EXPECT_FALSE(pending.addNoticed("cancel_2", SCHEDULE_NOW)) << "a name is pending once";
    EXPECT_FALSE(pending.addNoticed("fota_1_2", SCHEDULE_NOW));

    // Both past-due names run in the order they were noticed, and the two later files wait.
    EXPECT_EQ((std::vector<std::string>{"mcm_12345678_1000_60", "cancel_2"}), processDue(pending, SCHEDULE_NOW + 2));
    // inFive was added after inTen but starts earlier, so it sets the next check.
    EXPECT_EQ(SCHEDULE_NOW + 5, pending.nextCheck());
    EXPECT_EQ(std::vector<std::string>{inFive}, processDue(pending, SCHEDULE_NOW + 5));
    EXPECT_EQ(SCHEDULE_NOW + 10, pending.nextCheck());
    EXPECT_EQ(std::vector<std::string>{inTen}, processDue(pending, SCHEDULE_NOW + 10));
    EXPECT_TRUE(pending.empty());
}

TEST(PendingSchedulesTest, TheScanMovesTheFirstCheckUpToTheEarliestFile) {
    PendingSchedules pending(SCHEDULE_NOW);
    EXPECT_EQ(SCHEDULE_NOW + PendingSchedules::IDLE_SECONDS, pending.nextCheck());
    EXPECT_FALSE(pending.addFound("notes.txt", SCHEDULE_NOW));
    // A file an hour away leaves the first check at the idle time, which comes earlier.
    EXPECT_TRUE(pending.addFound("fota_1_" + std::to_string(SCHEDULE_NOW) + "_3600", SCHEDULE_NOW));
    EXPECT_EQ(SCHEDULE_NOW + PendingSchedules::IDLE_SECONDS, pending.nextCheck());
    // A file found already due pulls the first check back to its own start, 1000, with no notice
    // delay, unlike addNoticed.
    EXPECT_TRUE(pending.addFound("mcm_1_1000_0", SCHEDULE_NOW));
    EXPECT_EQ(1000, pending.nextCheck());
}

}  // namespace
