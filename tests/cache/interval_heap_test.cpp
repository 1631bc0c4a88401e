// The provider's interval heap against a sorted reference, under random
// pushes, pops from both ends and priority changes.

#include "cache/provider.h"
#include "tests/cache/test_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

using cachetest::TestToken;

// std::tuple compares element by element, so count decides first, then load_failed, then priority.
std::tuple<int, bool, float> key(const TestToken *t)
{
    return {t->count.load(), t->load_failed, t->priority};
}

// Checks the interval-heap shape: each node ordered, each node's interval
// inside its parent's.
void expectIntervalHeap(const std::vector<TestToken *> &heap)
{
    // Positions 2k and 2k+1 form node k, lower end first; the upper end must not rank below the
    // lower.
    for (std::size_t i = 0; i + 1 < heap.size(); i += 2)
        ASSERT_FALSE(tokenLess(heap[i + 1], heap[i])) << "node " << i / 2;
    // From position 2 on, each element must lie inside its parent node's interval. The parent is
    // always a full node, so parent + 1 exists.
    for (std::size_t i = 2; i < heap.size(); ++i) {
        const std::size_t parent = interval_heap::parentLower(i);
        ASSERT_FALSE(tokenLess(heap[i], heap[parent])) << "position " << i;
        ASSERT_FALSE(tokenLess(heap[parent + 1], heap[i])) << "position " << i;
    }
}

class IntervalHeapTest : public ::testing::Test {
protected:
    TestToken *make(float priority, int count = -1)
    {
        // Each token's id is its index in the pool, and its size is 1 byte; the pool owns the
        // tokens while the heap holds raw pointers.
        pool.push_back(std::make_unique<TestToken>(int(pool.size()), 1));
        TestToken *t = pool.back().get();
        t->priority = priority;
        t->count = count;
        return t;
    }

    std::vector<TestToken *> sortedReference() const
    {
        // A sorted copy of the heap: front is the expected lowest and back the expected highest.
        std::vector<TestToken *> sorted = provider.heap;
        std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return key(a) < key(b); });
        return sorted;
    }

    Provider<TestToken> provider;
    std::vector<std::unique_ptr<TestToken>> pool;
    // A fixed seed makes a failing round reproducible.
    std::mt19937 random{12345};
};

TEST_F(IntervalHeapTest, ParentAndChildPositionsFollowTheNodeLayout)
{
    for (std::size_t i = 2; i < 200; ++i) {
        const std::size_t node = i / 2;
        // Position i belongs to node i/2; its parent node is (node-1)/2, and that node's lower
        // slot is twice its number. For example, i = 6 gives node 3, parent node 1, lower slot 2.
        EXPECT_EQ(interval_heap::parentLower(i), 2 * ((node - 1) / 2)) << i;
    }
    for (std::size_t i = 0; i < 200; ++i)
        EXPECT_EQ(interval_heap::firstChildLower(i), 2 * (2 * (i / 2) + 1)) << i;
}

TEST_F(IntervalHeapTest, EndsOfSmallHeaps)
{
    TestToken *a = make(1);
    provider.push(a);
    // A single token is both ends of the heap.
    EXPECT_EQ(provider.lowest(), a);
    EXPECT_EQ(provider.highest(), a);
    TestToken *b = make(2);
    TestToken *c = make(0);
    provider.push(b);
    provider.push(c);
    EXPECT_EQ(provider.lowest(), c);
    EXPECT_EQ(provider.highest(), b);
    // popHighest drains in descending priority: 2, 1, 0.
    EXPECT_EQ(provider.popHighest(), b);
    EXPECT_EQ(provider.popHighest(), a);
    EXPECT_EQ(provider.popHighest(), c);
    EXPECT_TRUE(provider.heap.empty());
}

TEST_F(IntervalHeapTest, EqualTokensAreNotSwapped)
{
    TestToken *first = make(1);
    TestToken *second = make(1);
    provider.push(first);
    provider.push(second);
    // Equal tokens compare neither way, so neither push nor rebuild reorders them, and insertion
    // order survives.
    EXPECT_EQ(provider.heap[0], first);
    EXPECT_EQ(provider.heap[1], second);
    std::lock_guard<std::mutex> lock(provider.heap_lock);
    // heap_dirty is set by hand and rebuild runs under heap_lock, the state in which a level
    // reorders the heap.
    provider.heap_dirty = true;
    provider.rebuild();
    EXPECT_EQ(provider.heap[0], first);
    EXPECT_EQ(provider.heap[1], second);
}

TEST_F(IntervalHeapTest, CountRanksBeforeFailureAndPriority)
{
    TestToken *locked = make(-5, 2);
    TestToken *ready = make(100, 0);
    TestToken *queued = make(1000, -1);
    TestToken *failed = make(5000, -1);
    failed->load_failed = true;
    TestToken *outside = make(9999, -3);
    // The push order is scrambled so that the order of the pops comes only from the ranking.
    for (TestToken *t : {queued, outside, locked, failed, ready})
        provider.push(t);
    // Count 2 outranks all despite priority -5. The failed token's 5000 still ranks below the
    // queued token's 1000, and count -3 ranks last despite 9999.
    EXPECT_EQ(provider.popHighest(), locked);
    EXPECT_EQ(provider.popHighest(), ready);
    EXPECT_EQ(provider.popHighest(), queued);
    EXPECT_EQ(provider.popHighest(), failed);
    EXPECT_EQ(provider.popHighest(), outside);
}

TEST_F(IntervalHeapTest, RandomOperationsMatchSortedReference)
{
    std::uniform_int_distribution<int> operation(0, 9);
    // Priorities 0 to 50 over thousands of pushes produce many ties. The checks therefore compare
    // keys, not pointers, since any of several equal tokens may be returned.
    std::uniform_int_distribution<int> priority(0, 50);  // many ties
    for (int round = 0; round < 20000; ++round) {
        const int op = operation(random);
        // Pushes take 4 of 10 draws, or any draw on an empty heap. The rest split into 2 for
        // popLowest, 2 for popHighest and 2 for priority changes.
        if (op < 4 || provider.heap.empty()) {
            // Counts -1 and -2 are mixed, so count as well as priority decides the rank.
            provider.push(make(float(priority(random)), -1 - int(random() % 2)));
        } else if (op < 6) {
            const auto expected = key(sortedReference().front());
            ASSERT_EQ(key(provider.popLowest()), expected) << "round " << round;
        } else if (op < 8) {
            const auto expected = key(sortedReference().back());
            ASSERT_EQ(key(provider.popHighest()), expected) << "round " << round;
        } else {
            // Priority changes of a random share of the queue, then the
            // deferred reordering a level triggers before it reads.
            for (TestToken *t : provider.heap)
                t->new_priority = (random() % 3 == 0) ? float(priority(random)) : t->priority;
            provider.pushPriorities();
            std::lock_guard<std::mutex> lock(provider.heap_lock);
            provider.rebuild();
            EXPECT_FALSE(provider.heap_dirty);
        }
        // The shape is checked after every operation, so a broken invariant is reported in the
        // round that caused it.
        ASSERT_NO_FATAL_FAILURE(expectIntervalHeap(provider.heap)) << "round " << round;
        if (!provider.heap.empty()) {
            const auto sorted = sortedReference();
            ASSERT_EQ(key(provider.lowest()), key(sorted.front()));
            ASSERT_EQ(key(provider.highest()), key(sorted.back()));
        }
    }
}

TEST_F(IntervalHeapTest, DrainingFromBothEndsGivesEveryTokenOnceInOrder)
{
    std::vector<TestToken *> all;
    // 1001 tokens, an odd number, so the last pop comes from the low end and low gets one more
    // token than high.
    for (int i = 0; i < 1001; ++i) {
        all.push_back(make(float(random() % 300)));
        provider.push(all.back());
    }
    std::vector<TestToken *> low, high;
    while (!provider.heap.empty()) {
        low.push_back(provider.popLowest());
        if (!provider.heap.empty())
            high.push_back(provider.popHighest());
    }
    for (std::size_t i = 1; i < low.size(); ++i)
        EXPECT_LE(low[i - 1]->priority, low[i]->priority);
    for (std::size_t i = 1; i < high.size(); ++i)
        EXPECT_GE(high[i - 1]->priority, high[i]->priority);
    std::vector<TestToken *> seen = low;
    seen.insert(seen.end(), high.begin(), high.end());
    std::sort(seen.begin(), seen.end());
    std::sort(all.begin(), all.end());
    // Sorting both lists by pointer shows every token came out exactly once.
    EXPECT_EQ(seen, all);
}

TEST_F(IntervalHeapTest, TokenLimitEvictsTheLowestToOutside)
{
    // A limit of 3 against 6 tokens with priorities 0 to 5: rebuild must send three tokens out of
    // the heap.
    provider.max_tokens = 3;
    std::vector<TestToken *> tokens;
    for (int i = 0; i < 6; ++i) {
        tokens.push_back(make(float(i)));
        provider.push(tokens.back());
    }
    tokens[1]->load_failed = true;
    std::lock_guard<std::mutex> lock(provider.heap_lock);
    provider.heap_dirty = true;
    provider.rebuild();
    ASSERT_EQ(provider.heap.size(), 3u);
    // The failed token ranks lowest whatever its priority.
    for (int i : {0, 1, 2}) {
        // Evicted tokens get count -3 and have load_failed cleared.
        EXPECT_EQ(tokens[i]->count, -3) << i;
        EXPECT_FALSE(tokens[i]->load_failed) << i;
    }
    for (int i : {3, 4, 5})
        EXPECT_EQ(tokens[i]->count, -1) << i;
    // An evicted token can be managed again.
    EXPECT_TRUE(tokens[0]->startManaging());
}

TEST_F(IntervalHeapTest, NegativeTokenLimitMeansUnlimited)
{
    // Any negative limit, not just -1, leaves all five tokens in the heap.
    provider.max_tokens = -7;
    for (int i = 0; i < 5; ++i)
        provider.push(make(float(i)));
    std::lock_guard<std::mutex> lock(provider.heap_lock);
    provider.rebuild();
    EXPECT_EQ(provider.heap.size(), 5u);
}

}  // namespace
