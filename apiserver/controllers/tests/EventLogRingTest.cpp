// The event log ring file: the trailer checks and the newest-first walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>

#include "../../../tests/support/EventLogRingFile.h"
#include "TestRoot.h"
#include "nrv/EventLogRing.h"

using NRV::EventLogRing;
using NRV::Testing::EventLogRingFile;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// The board path as the helpers take it: writeBoardFile and readBoardFile get RING itself, while
// EventLogRing::open gets it through ringPath.
const char* const RING = "/var/config/events.log";

// Maps RING with NRV::Paths::map so that open reads the same file the board helpers wrote.
std::string ringPath() { return NRV::Paths::map(RING); }

// The identifiers the walk visits, reading every slot.
std::vector<uint32_t> walkIds(EventLogRing& ring) {
    std::vector<uint32_t> ids;
    // startWalk comes before the first nextSlot; passing true makes each nextSlot read the whole
    // record, so id() is current for every slot it returns, and the loop ends when nextSlot
    // returns false.
    ring.startWalk();
    while (ring.nextSlot(true)) ids.push_back(ring.id());
    return ids;
}

// A ring of `count` slots, each named after its index.
EventLogRingFile namedSlots(uint32_t count, uint32_t filled) {
    // Slots are 32 bytes; slots from index `filled` onward stay empty, and odd indexes are written
    // acknowledged. Identifiers run one above the index, so slot 0 walks as id 1.
    EventLogRingFile file(count, 32);
    for (uint32_t i = 0; i < filled; ++i) file.set(i, "slot " + std::to_string(i), i % 2 == 1);
    return file;
}

TEST(EventLogRing, WalksNewestFirstWrappingAtNextAndStopsAtTheFirstEmptySlot) {
    const struct {
        const char* what;
        uint32_t filled;
        uint32_t next;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"full ring, next in the middle", 6, 3, {3, 2, 1, 6, 5, 4}},
        {"full ring, next 0 starts at the last slot", 6, 0, {6, 5, 4, 3, 2, 1}},
        {"full ring, next at the end", 6, 6, {6, 5, 4, 3, 2, 1}},
        {"partly filled", 4, 4, {4, 3, 2, 1}},
        {"empty", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With next 3 the walk starts at the slot before next, index 2 (id 3), runs down to id 1,
        // wraps to the last slot (id 6) and ends at id 4; next 0 and next 6 both start at id 6.
        writeBoardFile(RING, namedSlots(6, c.filled).setNext(c.next).bytes());
        EventLogRing ring;
        ASSERT_TRUE(ring.open(ringPath(), false));
        EXPECT_EQ(c.ids, walkIds(ring));
        // failed() stays false after a walk that ends normally, an empty ring included.
        EXPECT_FALSE(ring.failed());
    }
    // An empty slot behind `next` ends the walk although older slots are filled.
    writeBoardFile(RING, namedSlots(6, 6).set(1, "").setNext(4).bytes());
    // Slot index 1 (id 2) is emptied and next is 4: the walk gives ids 4 and 3, meets the empty
    // slot and stops, so ids 1, 6 and 5 are never visited.
    EventLogRing ring;
    ASSERT_TRUE(ring.open(ringPath(), false));
    EXPECT_EQ((std::vector<uint32_t>{4, 3}), walkIds(ring));
}

TEST(EventLogRing, ARingLargerThanOneReadBlockIsWalkedWhole) {
    // 3,000 slots of 200 bytes: several blocks, and the wrap inside one.
    EventLogRingFile file(3000, 200);
    // The text names the id, one above the index, and every seventh slot from index 0 is
    // acknowledged, so ids 1, 8, 15 and so on carry the flag.
    for (uint32_t i = 0; i < 3000; ++i) file.set(i, "record " + std::to_string(i + 1), i % 7 == 0);
    writeBoardFile(RING, file.setNext(1234).bytes());
    EventLogRing ring;
    ASSERT_TRUE(ring.open(ringPath(), false));
    ring.startWalk();
    uint32_t expected = 1234;
    uint32_t visited = 0;
    // Even visits read the record inside nextSlot, odd ones only step and then call readSlot; both
    // paths must give the same id, text and flag.
    while (ring.nextSlot(visited % 2 == 0)) {
        if (visited % 2 == 1) ring.readSlot();
        ASSERT_EQ(expected, ring.id());
        ASSERT_EQ("record " + std::to_string(expected), ring.text());
        ASSERT_EQ((expected - 1) % 7 == 0, ring.isAcknowledged());
        // The expected id counts down from 1234 and wraps from 1 to 3000, so a whole walk ends at
        // 1235 after 3000 visits.
        expected = expected == 1 ? 3000 : expected - 1;
        ++visited;
    }
    EXPECT_EQ(3000u, visited);
    EXPECT_FALSE(ring.failed());
}

TEST(EventLogRing, ReadsTextUpToItsTerminatorOrTheFlagByteAndTheFlag) {
    EventLogRingFile file(3, 8);
    // Slots are 8 bytes, the last of them the flag byte, so at most 7 bytes of text fit; next 3
    // starts the walk at id 3.
    file.set(0, "abc", true).set(1, "1234567890", false).set(2, "x").setNext(3);
    writeBoardFile(RING, file.bytes());
    EventLogRing ring;
    ASSERT_TRUE(ring.open(ringPath(), false));
    ring.startWalk();
    ASSERT_TRUE(ring.nextSlot(true));
    EXPECT_EQ("x", ring.text());
    // Without reading the record only the first byte is looked at.
    ASSERT_TRUE(ring.nextSlot(false));
    // nextSlot(false) already gives the id without reading the record.
    EXPECT_EQ(2u, ring.id());
    ring.readSlot();
    // The ten-character text comes back cut to the seven bytes before the flag byte.
    EXPECT_EQ("1234567", ring.text());
    EXPECT_FALSE(ring.isAcknowledged());
    ASSERT_TRUE(ring.nextSlot(true));
    EXPECT_EQ("abc", ring.text());
    EXPECT_TRUE(ring.isAcknowledged());
    // After id 1 the walk has gone once round the ring and ends.
    EXPECT_FALSE(ring.nextSlot(true));
}

// As the case names show, bytes(next, slot size, slot count, magic) writes the four 32-byte slots
// with a trailer built from these values. Accepted: the magic equal to MAGIC, next up to and
// including the count, a count above 0, a slot size from 1 to 1024, and count times size no more
// than the bytes before the trailer (64 of 128 passes, 4 times 33 fails).
TEST(EventLogRing, RefusesFilesWhoseTrailerIsNotValid) {
    const EventLogRingFile file = namedSlots(4, 4);
    const uint32_t magic = EventLogRingFile::MAGIC;
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"valid", file.bytes(4, 32, 4, magic), true},
        {"bad magic", file.bytes(0, 32, 4, 0x4649464E), false},
        {"next beyond the count", file.bytes(5, 32, 4, magic), false},
        {"no slots", file.bytes(0, 32, 0, magic), false},
        {"slot size 0", file.bytes(0, 0, 4, magic), false},
        {"slot size above 1024", file.bytes(0, 1025, 4, magic), false},
        // The slots would reach past the file: reads and flag writes outside the ring.
        {"more slots than the file holds", file.bytes(0, 32, 5, magic), false},
        {"larger slots than the file holds", file.bytes(0, 33, 4, magic), false},
        {"fewer slots than the file holds", file.bytes(0, 16, 4, magic), true},
        {"one slot of one byte", file.bytes(0, 1, 1, magic).substr(4 * 32 - 1), true},
        {"16 bytes", file.bytes().substr(4 * 32), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        writeBoardFile(RING, c.bytes);
        EventLogRing ring;
        EXPECT_EQ(c.valid, ring.open(ringPath(), false)) << c.what;
    }
    // With the file removed, open must fail as well.
    NRV::Testing::removeBoardPath(RING);
    EventLogRing ring;
    EXPECT_FALSE(ring.open(ringPath(), false));
}

TEST(EventLogRing, AcknowledgementWritesOnlyTheFlagByteOfSlotsInsideTheRing) {
    const std::string before = namedSlots(4, 4).setNext(4).bytes();
    writeBoardFile(RING, before);
    {
        EventLogRing ring;
        // The second argument is true here, in the only test that writes to the ring.
        ASSERT_TRUE(ring.open(ringPath(), true));
        // Id n writes the last byte of slot index n-1, at n*32-1: id 1 sets byte 31 to 1 and id 2
        // sets byte 63 to 0, the reverse of what namedSlots wrote.
        EXPECT_TRUE(ring.setAcknowledged(1, true));
        EXPECT_TRUE(ring.setAcknowledged(2, false));
        // Ids 0 and 5 lie outside 1 to 4, so setAcknowledged returns false and writes nothing.
        EXPECT_FALSE(ring.setAcknowledged(0, true));
        EXPECT_FALSE(ring.setAcknowledged(5, true));
    }
    // The ring closes at the end of the block before the file is read back, and every byte except
    // the two flags must match what was written.
    std::string expected = before;
    expected[31] = 1;
    expected[63] = 0;
    EXPECT_EQ(expected, readBoardFile(RING));
}

}  // namespace
