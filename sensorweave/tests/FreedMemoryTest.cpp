#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "FreedMemory.h"
#include "ServiceRig.h"

namespace {

std::size_t residentBytes() { return NRV::Testing::processStatusKb(getpid(), "VmRSS") * 1024; }

// 16 MB in the small blocks of a document's pool, written.
std::vector<void*> takeSmallBlocks() {
    std::vector<void*> blocks(16 * 1024);
    for (void*& block : blocks) {
        block = std::malloc(1024);
        std::memset(block, 1, 1024);
    }
    return blocks;
}

void freeBlocks(const std::vector<void*>& blocks) {
    for (void* block : blocks) std::free(block);
}

// In a child of its own, as the allocator's set-up holds for the whole
// process. Memory handed back once is taken, written and freed again
// between two hand-backs, as a long message read and dropped on the network
// thread: the blocks fill the gaps handed back and leave the heap's free
// count as it was; their pages go back all the same. Exits 0 when they did.
void takeAndFreeBetweenHandBacks() {
    FreedMemory::setUp();
    const std::vector<void*> blocks = takeSmallBlocks();
    // Keeps the blocks inside the heap rather than at its end, where
    // freeing would merge them into the heap's unused top.
    void* guard = std::malloc(64 * 1024);
    FreedMemory::handBackFreed();
    freeBlocks(blocks);
    FreedMemory::handBackFreed();
    const std::size_t before = residentBytes();

    freeBlocks(takeSmallBlocks());
    FreedMemory::handBackFreed();
    const std::size_t after = residentBytes();
    std::free(guard);
    if (after >= before + 4 * 1024 * 1024) {
        std::fprintf(stderr, "resident %zu bytes before, %zu after\n", before, after);
        std::exit(1);
    }
    std::exit(0);
}

TEST(FreedMemoryTest, MemoryTakenAndFreedBetweenHandBacksGoesBack) {
    // Forked, not started again: the allocator's state is this process's.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_EXIT(takeAndFreeBetweenHandBacks(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
