/*
 * Tests the sorted list of shared elements: the positions add reports, the refusal of duplicate
 * and null elements, exact-key lookup, removal while a finder still holds an element, and unsigned
 * ordering of integer keys. It also tests the address range list loaded from a range source,
 * including a source that throws partway through.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Database/AddressRangeList.h"
#include "Database/BinarySearchVector.h"

namespace {

using TextElement = BinarySearchVector::ElementTemplate<std::string>;
using TextList = BinarySearchVector::List<std::string>;

std::shared_ptr<TextElement> element(const std::string& key) { return std::make_shared<TextElement>(key); }

// Collects the keys in iteration order, which lets the tests check the sorting.
std::vector<std::string> keysOf(const TextList& list) {
    std::vector<std::string> keys;
    for (const auto& item : list) keys.push_back(item->key());
    return keys;
}

TEST(BinarySearchVectorTest, addKeepsTheListSortedByBytesAndReportsPositions) {
    TextList list;
    EXPECT_EQ(0u, list.add(element("m")));
    EXPECT_EQ(1u, list.add(element("z")));
    EXPECT_EQ(0u, list.add(element("a")));
    // "Z" goes to position 0 because keys compare by byte value and it is lower than "a".
    EXPECT_EQ(0u, list.add(element("Z")));
    EXPECT_EQ(4u, list.add(element("\xc3\xa9")));  // bytes above 0x7f sort last
    // "ab" lands after "a" and before "m": a key sorts after its own prefix.
    EXPECT_EQ(2u, list.add(element("ab")));
    EXPECT_EQ((std::vector<std::string>{"Z", "a", "ab", "m", "z", "\xc3\xa9"}), keysOf(list));
}

TEST(BinarySearchVectorTest, aPresentKeyIsNotAddedAndTheOfferedElementStaysTheCallers) {
    TextList list;
    auto first = element("k");
    list.add(first);
    list.add(element("a"));
    auto duplicate = element("k");
    // The duplicate reports the position of the kept "k", which is after "a". The list holds no
    // reference to the duplicate, so its use count stays 1.
    EXPECT_EQ(1u, list.add(duplicate));
    EXPECT_EQ(2u, list.size());
    EXPECT_EQ(first, list.find("k"));
    EXPECT_EQ(1, duplicate.use_count());

    // A null element is not stored, and add reports 0.
    EXPECT_EQ(0u, list.add(nullptr));
    EXPECT_EQ(2u, list.size());
}

TEST(BinarySearchVectorTest, findAndContainsNeedTheWholeKey) {
    TextList list;
    for (const char* key : {"ab", "abd", "b"}) list.add(element(key));
    struct Case {
        const char* key;
        bool found;
    };
    // Prefixes and extensions of stored keys, and the empty key, must all miss.
    const Case cases[] = {{"ab", true}, {"abc", false}, {"a", false}, {"abd", true}, {"", false}, {"c", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.found, list.contains(c.key)) << c.key;
        auto found = list.find(c.key);
        EXPECT_EQ(c.found, found != nullptr) << c.key;
        if (found) {
            EXPECT_EQ(c.key, found->key());
        }
    }
}

TEST(BinarySearchVectorTest, removedElementsLiveOnWhileAFinderHoldsThem) {
    TextList list;
    for (const char* key : {"a", "b", "c"}) list.add(element(key));
    auto held = list.find("b");
    EXPECT_TRUE(list.remove("b"));
    EXPECT_FALSE(list.remove("b"));
    EXPECT_FALSE(list.remove("bb"));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), keysOf(list));
    ASSERT_NE(nullptr, held);
    EXPECT_EQ("b", held->key());
    // After the removal only held owns the element, so its use count is 1.
    EXPECT_EQ(1, held.use_count());
}

TEST(BinarySearchVectorTest, integerKeysCompareAsUnsignedNumbers) {
    BinarySearchVector::List<unsigned long long> list;
    for (unsigned long long key : {0xffffffffffffffffULL, 2ULL, 0x8000000000000000ULL, 10ULL})
        list.add(std::make_shared<BinarySearchVector::ElementTemplate<unsigned long long>>(key));
    std::vector<unsigned long long> keys;
    for (const auto& item : list) keys.push_back(item->key());
    EXPECT_EQ((std::vector<unsigned long long>{2, 10, 0x8000000000000000ULL, 0xffffffffffffffffULL}), keys);
    // The first key not less than 11 is 0x8000000000000000 at index 2; a signed comparison would
    // have put that key first.
    EXPECT_EQ(2u, list.lowerBound(11));
}

// Each call of the returned source starts a fresh reader with its own shared position over a copy
// of the rows. Past the end the reader returns a default RangeRow, or throws when failAtEnd is
// set.
AddressRangeList::RangeSource rangesFrom(std::vector<AddressRangeList::RangeRow> rows, bool failAtEnd = false) {
    return [rows, failAtEnd]() -> std::function<AddressRangeList::RangeRow()> {
        auto next = std::make_shared<std::size_t>(0);
        return [rows, failAtEnd, next]() {
            if (*next < rows.size()) return rows[(*next)++];
            if (failAtEnd) throw std::runtime_error("unreadable range");
            return AddressRangeList::RangeRow();
        };
    };
}

TEST(AddressRangeListTest, loadsRangesInOrderAndSkipsKnownFirstAddresses) {
    // The second row with first address 0x100 is dropped. Ranges come out ordered by first
    // address, and 0x100 with 0x10 addresses ends at 0x10f.
    AddressRangeList::MemoryList ranges(true, rangesFrom({{0x100, 0x10}, {0x10, 1}, {0x100, 0x20}}));
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(0x10u, ranges.at(0)->first());
    EXPECT_EQ(0x10u, ranges.at(0)->last());
    EXPECT_EQ(0x100u, ranges.at(1)->first());
    EXPECT_EQ(0x10fu, ranges.at(1)->last());
}

TEST(AddressRangeListTest, anUnreadableRowKeepsTheRangesBeforeItAndReleasesTheLock) {
    // Unlike the test above, this one calls load explicitly, and the source throws after its only
    // row.
    AddressRangeList::MemoryList ranges(false, rangesFrom({{0x200, 4}}, true));
    EXPECT_THROW(ranges.load(), std::runtime_error);
    EXPECT_EQ(1u, ranges.size());
    // try_lock succeeding shows that load released the mutex although it threw.
    EXPECT_TRUE(ranges.mutex().try_lock());
    ranges.mutex().unlock();
}

}  // namespace
