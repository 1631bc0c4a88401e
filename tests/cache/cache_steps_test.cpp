// The load and unload steps of a level, run directly on the test thread (the
// level threads are not started), and the flush.

#include "tests/cache/test_levels.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using cachetest::TestStack;
using cachetest::TestToken;

// Two levels, as the controller would set them up, with threads not running.
class CacheStepTest : public ::testing::Test {
protected:
    CacheStepTest() : stack({1000, 1000}) { stack.top().final = true; }

    TestToken *queue(int bytes, float priority)
    {
        TestToken *t = stack.addToken(bytes, priority);
        stack.controller.updatePriorities();
        return t;
    }

    // Runs a level's steps as its thread would, until neither does anything.
    int settle(cachetest::TestLevel &level)
    {
        int steps = 0;
        while (level.unloadStep() || level.loadStep())
            ++steps;
        return steps;
    }

    // Runs both levels until neither has anything to do; gives up after a
    // bound that only a level exchanging in circles reaches.
    int settleAll()
    {
        int steps = 0;
        for (bool busy = true; busy && steps < 500;) {
            busy = false;
            for (auto *level : {&ram, &gpu}) {
                if (level->unloadStep() || level->loadStep()) {
                    busy = true;
                    ++steps;
                }
            }
        }
        return steps;
    }

    bool inHeap(const Provider<TestToken> &p, const TestToken *t)
    {
        return std::find(p.heap.begin(), p.heap.end(), t) != p.heap.end();
    }

    TestStack stack;
    cachetest::TestLevel &ram = stack.level(0);
    cachetest::TestLevel &gpu = stack.level(1);
};

TEST_F(CacheStepTest, LevelWithRoomLoadsTheBestTokenWithoutComparing)
{
    ram.capacity = 10;
    TestToken *held = queue(10, 5.f);
    ASSERT_TRUE(ram.loadStep());
    EXPECT_EQ(ram.used, 10u);  // exactly at capacity: not full
    TestToken *worse = queue(4, 1.f);
    EXPECT_TRUE(ram.loadStep());
    EXPECT_TRUE(inHeap(ram, worse));
    EXPECT_TRUE(inHeap(ram, held));
    EXPECT_EQ(ram.used, 14u);
    EXPECT_EQ(worse->count, -1) << "a non-final level leaves tokens queued";
}

TEST_F(CacheStepTest, FullLevelLoadsOnlyStrictlyBetterTokens)
{
    ram.capacity = 5;
    queue(10, 3.f);
    ASSERT_TRUE(ram.loadStep());
    TestToken *equal = queue(1, 3.f);
    EXPECT_FALSE(ram.loadStep());
    EXPECT_TRUE(inHeap(stack.controller.provider, equal));
    equal->new_priority = 3.5f;
    stack.controller.updatePriorities();
    EXPECT_TRUE(ram.loadStep());
    EXPECT_TRUE(inHeap(ram, equal));
}

TEST_F(CacheStepTest, ExchangeDropsTheWorstOnceTheLevelStaysOverBudget)
{
    ram.capacity = 10;
    TestToken *a = queue(6, 1.f);
    TestToken *b = queue(6, 2.f);
    settle(ram);
    // Both loaded (the second while not yet over), 12 > 10 by less than a
    // token: nothing dropped.
    EXPECT_EQ(ram.used, 12u);
    EXPECT_FALSE(ram.unloadStep());
    TestToken *c = queue(6, 3.f);
    settle(ram);
    // c replaced a, the worst; the level settles above capacity by less
    // than its lowest token.
    EXPECT_TRUE(inHeap(ram, b));
    EXPECT_TRUE(inHeap(ram, c));
    EXPECT_TRUE(inHeap(stack.controller.provider, a));
    EXPECT_EQ(a->resident[0], 0);
    EXPECT_EQ(ram.used, 12u);
}

TEST_F(CacheStepTest, OverBudgetByLessThanTheLowestTokenDropsNothing)
{
    ram.capacity = 100;
    queue(60, 1.f);
    queue(50, 2.f);
    settle(ram);
    ram.capacity = 55;  // 110 - 50 > 55 but 110 - 60 (the lowest) = 50 is not
    EXPECT_FALSE(ram.unloadStep());
    ram.capacity = 49;
    EXPECT_TRUE(ram.unloadStep());
    EXPECT_EQ(ram.used, 50u);
}

TEST_F(CacheStepTest, FinalLevelMakesTokensReadyAndQueuesThemAgainOnDrop)
{
    TestToken *t = queue(10, 1.f);
    ASSERT_TRUE(ram.loadStep());
    ASSERT_TRUE(gpu.loadStep());
    EXPECT_EQ(t->count, 0);
    EXPECT_EQ(t->resident[1], 1);
    EXPECT_TRUE(t->tryLock());
    EXPECT_EQ(t->count, 1);
    t->unlock();
    queue(10, 0.5f);  // a second token so that the level is over by more
    ASSERT_TRUE(ram.loadStep());
    ASSERT_TRUE(gpu.loadStep());
    gpu.capacity = 5;
    EXPECT_TRUE(gpu.unloadStep());
    EXPECT_EQ(gpu.used, 10u);
    EXPECT_FALSE(gpu.unloadStep());
    EXPECT_EQ(t->count, 0);
    EXPECT_EQ(stack.tokens[1]->count, -1);
    EXPECT_TRUE(inHeap(ram, stack.tokens[1].get()));
    EXPECT_FALSE(stack.tokens[1]->tryLock());
}

TEST_F(CacheStepTest, LockedTokensAreReorderedNeverDropped)
{
    ram.capacity = gpu.capacity = 1000;
    for (int i = 0; i < 4; ++i)
        queue(10, float(i));
    settle(ram);
    settle(gpu);
    ASSERT_EQ(gpu.heap.size(), 4u);
    for (auto &t : stack.tokens)
        ASSERT_TRUE(t->tryLock());
    queue(10, 100.f);
    settle(ram);
    gpu.capacity = 5;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(gpu.unloadStep()) << i;
    EXPECT_EQ(gpu.used, 40u);
    EXPECT_EQ(gpu.drops, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stack.tokens[i]->count, 1);
    // Unlocking one token lets the level drop it once the re-ordering has
    // brought it to the bottom of the (now stale) heap.
    stack.tokens[2]->unlock();
    for (int i = 0; i < 10 && stack.tokens[2]->count != -1; ++i)
        EXPECT_TRUE(gpu.unloadStep());
    EXPECT_EQ(stack.tokens[2]->count, -1);
    EXPECT_EQ(gpu.used, 30u);
    for (int i : {0, 1, 3})
        stack.tokens[i]->unlock();
}

TEST_F(CacheStepTest, TokensNotManagedAtTheTopStopLoadingUntilPrioritiesChange)
{
    for (int outside : {-2, -3}) {
        TestStack s({1000, 1000});
        TestToken *low = s.addToken(1, 1.f);
        TestToken *high = s.addToken(1, 2.f);
        s.controller.updatePriorities();
        {
            std::lock_guard<std::mutex> lock(s.controller.provider.heap_lock);
            s.controller.provider.rebuild();
        }
        // The count changes behind the heap's back: the order is stale.
        high->count = outside;
        EXPECT_FALSE(s.level(0).loadStep()) << outside;
        EXPECT_EQ(low->resident[0], 0);
        s.controller.updatePriorities();
        EXPECT_TRUE(s.level(0).loadStep());
        EXPECT_EQ(low->resident[0], 1);
        EXPECT_FALSE(s.level(0).loadStep()) << "the unmanaged token is never taken";
        EXPECT_EQ(high->resident[0], 0);
        high->count = -1;  // let the stack's controller forget it cleanly
    }
}

TEST_F(CacheStepTest, FailedLoadSinksTheTokenAndIsRetriedOnlyAfterItsBackOff)
{
    ram.retry_policy = RetryPolicy{60000, 60000};
    TestToken *broken = queue(10, 9.f);
    broken->broken = true;
    TestToken *lost = queue(10, 8.f);
    lost->brokenForGood = true;
    TestToken *good = queue(10, 1.f);
    EXPECT_TRUE(ram.loadStep());
    EXPECT_TRUE(ram.loadStep());
    EXPECT_EQ(broken->failedGets, 1);
    EXPECT_TRUE(broken->load_failed);
    EXPECT_EQ(broken->count, -1);
    EXPECT_EQ(ram.used, 0u);
    EXPECT_TRUE(ram.loadStep());
    EXPECT_EQ(good->resident[0], 1);
    // Priorities that change every frame do not retry it before its time.
    for (float p : {8.5f, 9.5f}) {
        broken->new_priority = p;
        stack.controller.updatePriorities();
        EXPECT_FALSE(ram.loadStep());
    }
    EXPECT_EQ(broken->failedGets, 1);
    // Once its time has come it is tried again; the lost one never.
    broken->retry = RetryBackoff();
    broken->broken = false;
    EXPECT_TRUE(ram.loadStep());
    EXPECT_EQ(broken->resident[0], 1);
    EXPECT_FALSE(broken->load_failed);
    lost->retry.failed(0, false, RetryPolicy{0, 0});
    EXPECT_FALSE(ram.loadStep());
    EXPECT_EQ(lost->failedGets, 1);
}

TEST(RetryBackoff, DelayDoublesUpToItsBound)
{
    RetryBackoff backoff;
    const RetryPolicy policy{100, 350};
    const qint64 expected[] = {100, 200, 350, 350};
    for (qint64 delay : expected) {
        backoff.failed(1000, false, policy);
        EXPECT_EQ(backoff.retryAtMs(), 1000 + delay);
        EXPECT_FALSE(backoff.due(1000 + delay - 1));
        EXPECT_TRUE(backoff.due(1000 + delay));
    }
    backoff.failed(1000, true, policy);
    EXPECT_FALSE(backoff.due(1 << 30));
}

TEST_F(CacheStepTest, TokenTheLevelAboveCannotLoadIsTheFirstToGo)
{
    ram.capacity = 15;
    TestToken *best = queue(10, 9.f);
    TestToken *second = queue(10, 5.f);
    settle(ram);
    // The final level fails on the best token: it sinks in the RAM heap.
    best->broken = true;
    EXPECT_TRUE(gpu.loadStep());
    EXPECT_TRUE(best->load_failed);
    EXPECT_TRUE(gpu.loadStep());
    EXPECT_EQ(second->count, 0);
    EXPECT_FALSE(gpu.loadStep());
    best->broken = false;
    // A new token that does not fit replaces the failed one, whatever their
    // priorities.
    TestToken *third = queue(10, 1.f);
    settle(ram);
    EXPECT_EQ(third->resident[0], 1);
    EXPECT_EQ(best->resident[0], 0);
    EXPECT_TRUE(inHeap(stack.controller.provider, best));
    EXPECT_FALSE(ram.loadStep()) << "the failed token is not reloaded before its back-off";
}

TEST_F(CacheStepTest, LowerLevelWithEverythingLentUpwardStillPassesBetterTokensUp)
{
    // Equal budgets: the final level takes all the lower level may keep, and
    // the lower level stays over its budget with the tokens it lent.
    ram.capacity = gpu.capacity = 20;
    for (float priority : {5.f, 4.f, 3.f, 2.f, 1.f})
        queue(10, priority);
    ASSERT_LT(settleAll(), 500);
    EXPECT_EQ(gpu.heap.size(), 3u);
    // One token waits in the lower level for the level above; nothing is
    // loaded only to be dropped again.
    ASSERT_EQ(ram.heap.size(), 1u);
    const int getsAtRest = ram.gets;
    EXPECT_EQ(settleAll(), 0);
    EXPECT_EQ(ram.gets, getsAtRest);

    // A better token still reaches the final level and the worst leaves it.
    TestToken *best = queue(10, 100.f);
    ASSERT_LT(settleAll(), 500);
    EXPECT_EQ(best->count, 0);
    EXPECT_EQ(stack.tokens[2]->count, -1);
    EXPECT_LE(gpu.used, 30u);
    EXPECT_LE(ram.used, 40u);
    EXPECT_EQ(ram.errors + gpu.errors, 0);
}

TEST_F(CacheStepTest, AddingATokenTwiceQueuesItOnce)
{
    TestToken *t = stack.addToken(1, 1.f);
    if (t->startManaging())
        stack.controller.addToken(t);
    stack.controller.updatePriorities();
    EXPECT_EQ(stack.controller.provider.heap.size(), 1u);
    EXPECT_TRUE(stack.controller.tokens.empty());
}

TEST_F(CacheStepTest, FlushGivesEveryTokenBackAndZeroesTheAccounts)
{
    for (int i = 0; i < 30; ++i)
        queue(1 + i % 7, float(i % 11));
    ram.capacity = 60;
    gpu.capacity = 30;
    settle(ram);
    settle(gpu);
    settle(ram);
    ASSERT_GT(gpu.used, 0u);
    gpu.flush();
    ram.flush();
    EXPECT_EQ(gpu.used, 0u);
    EXPECT_EQ(ram.used, 0u);
    EXPECT_TRUE(gpu.heap.empty());
    EXPECT_TRUE(ram.heap.empty());
    auto queued = stack.controller.provider.heap;
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(std::adjacent_find(queued.begin(), queued.end()), queued.end());
    EXPECT_EQ(queued.size(), 30u);
    for (auto &t : stack.tokens) {
        EXPECT_EQ(t->count, -1);
        EXPECT_EQ(t->resident[0] + t->resident[1], 0);
    }
    stack.controller.flush();
    EXPECT_TRUE(stack.controller.provider.heap.empty());
    EXPECT_EQ(ram.errors + gpu.errors, 0);
}

TEST_F(CacheStepTest, FlushReportsAndResetsAccountsThatDoNotAddUp)
{
    queue(10, 1.f);
    ASSERT_TRUE(ram.loadStep());
    ram.dropShortfall = 3;
    testing::internal::CaptureStderr();
    ram.flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cache size after flush is not ZERO!\n");
    EXPECT_EQ(ram.used, 0u);
}

TEST_F(CacheStepTest, ReleasingMoreThanWasChargedDoesNotWrapTheAccount)
{
    queue(10, 1.f);
    queue(10, 2.f);
    settle(ram);
    ram.capacity = 0;
    ram.dropShortfall = -100;  // drop reports more than get charged
    EXPECT_TRUE(ram.unloadStep());
    EXPECT_EQ(ram.used, 0u);
}

using CacheStepDeathTest = CacheStepTest;

TEST_F(CacheStepDeathTest, NegativeDropIsAnInternalError)
{
    queue(10, 1.f);
    queue(10, 2.f);
    settle(ram);
    ram.capacity = 0;
    ram.negativeDrop = true;
    EXPECT_DEATH(ram.unloadStep(), "size >= 0");
}

TEST_F(CacheStepDeathTest, FlushingALockedTokenIsAnInternalError)
{
    TestToken *t = queue(10, 1.f);
    ram.loadStep();
    gpu.loadStep();
    ASSERT_TRUE(t->tryLock());
    EXPECT_DEATH(gpu.flush(), "!\\(token->count >= Token::LOCKED\\)");
    t->unlock();
}

}  // namespace
