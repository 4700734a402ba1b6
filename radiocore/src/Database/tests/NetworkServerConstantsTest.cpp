/*
 * Checks two things: which stat field list a HAL version string selects, with
 * firstMissingStatField reporting the first required field that is absent, and how ReceiveDelays
 * turns lora delays given in seconds into millisecond and microsecond fields.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <set>

#include "Lora/NetworkServerConstants.h"

namespace {

// Builds a stat object from the names it carries.
std::string missingIn(const std::set<std::string>& members, const std::string& hal) {
    // The predicate tells whether a name is present. The result is the first required field that
    // is missing, or "" when none is.
    return firstMissingStatField(hal, [&members](const std::string& name) { return members.count(name) > 0; });
}

TEST(StatFieldsTest, theHalVersionSelectsTheLongerList) {
    std::set<std::string> plain(StatFields.begin(), StatFields.end());
    std::set<std::string> extended(ExtendedStatFields.begin(), ExtendedStatFields.end());
    std::set<std::string> extendedWithoutLmok = extended;
    extendedWithoutLmok.erase("lmok");
    std::set<std::string> withoutTimeAndRxnb = plain;
    withoutTimeAndRxnb.erase("time");
    withoutTimeAndRxnb.erase("rxnb");

    struct Case {
        std::set<std::string> members;
        std::string hal;
        std::string expectedMissing;
    };
    // An empty HAL or "5.0.9" needs only StatFields, while "5.1.0" needs ExtendedStatFields, so
    // the plain set first lacks "boot". An empty set reports "time", which shows "time" is checked
    // first.
    const Case cases[] = {
        {plain, "", ""},
        {plain, "5.0.9", ""},
        {plain, "5.1.0", "boot"},
        {extended, "5.1.0", ""},
        {extendedWithoutLmok, "5.1.0", "lmok"},
        {withoutTimeAndRxnb, "", "time"},
        {{}, "", "time"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expectedMissing, missingIn(c.members, c.hal)) << c.hal;
}

TEST(ReceiveDelaysTest, startUpValuesReplaceTheDefaultsInBothUnits) {
    ReceiveDelays delays;
    Json::Value lora;
    lora["joinDelay"] = 5;
    lora["rx1Delay"] = 1;
    // joinDelay 5 becomes 5000 ms and 5000000 µs, and rx1Delay is converted the same way.
    delays.load(lora);
    EXPECT_EQ(5000u, delays.joinAcceptDelayMs);
    EXPECT_EQ(5000000u, delays.joinAcceptDelayMicros);
    EXPECT_EQ(1000u, delays.rx1DelayMs);
    EXPECT_EQ(1000000u, delays.rx1DelayMicros);

    lora["joinDelay"] = 6;
    // The text "2" is not taken as a delay, so rx1DelayMs keeps its earlier 1000 while the numeric
    // joinDelay updates.
    lora["rx1Delay"] = "2";
    delays.load(lora);
    EXPECT_EQ(6000u, delays.joinAcceptDelayMs);
    EXPECT_EQ(6000000u, delays.joinAcceptDelayMicros);
    EXPECT_EQ(1000u, delays.rx1DelayMs);
}

}  // namespace
