// Three levels, thousands of tokens, priorities pushed from the main thread
// while the level threads load and exchange: every token must stay in exactly
// one heap, with counts and accounts that match where it is.

#include "tests/cache/test_levels.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using cachetest::TestStack;
using cachetest::TestToken;

class CacheStressTest : public ::testing::Test {
protected:
    // The default budgets shrink toward the final level; CacheStressEqualBudgetsTest passes equal
    // ones.
    explicit CacheStressTest(std::vector<quint64> capacities = {600, 300, 120}) : stack(capacities) {}

    TestToken *randomToken()
    {
        // Draws from every token ever added, including evicted and broken ones.
        return stack.tokens[std::uniform_int_distribution<std::size_t>(0, stack.tokens.size() - 1)(random)].get();
    }

    void addTokens(int count)
    {
        std::uniform_int_distribution<int> bytes(1, 9);
        for (int i = 0; i < count; ++i) {
            TestToken *t = stack.addToken(bytes(random), float(random() % 1000));
            // About one token in 97 is broken, and expectConsistent requires broken tokens to stay
            // in the provider.
            t->broken = random() % 97 == 0;
        }
    }

    void pushRandomPriorities(int count)
    {
        for (int i = 0; i < count; ++i)
            randomToken()->new_priority = float(random() % 1000);
        // The new priorities take effect only through this call.
        stack.controller.updatePriorities();
    }

    // One drawn "frame": the previous frame's locks are released, a few
    // ready tokens are locked.
    void lockSomeTokens()
    {
        unlockAll();
        for (int i = 0; i < 15; ++i) {
            TestToken *t = randomToken();
            // tryLock can fail; only tokens actually locked are recorded, so unlockAll releases
            // exactly those.
            if (t->tryLock())
                locked.push_back(t);
        }
    }

    void unlockAll()
    {
        for (TestToken *t : locked)
            t->unlock();
        locked.clear();
    }

    // Tokens evicted by the provider's limit come back when they are wanted.
    void readdEvictedTokens()
    {
        for (auto &t : stack.tokens) {
            // startManaging must succeed before a token is handed back to the controller; a
            // quarter of evicted tokens come back each round.
            if (t->count == Token<float>::OUTSIDE && random() % 4 == 0 && t->startManaging())
                stack.controller.addToken(t.get());
        }
    }

    // With the threads stopped and no token locked.
    void expectConsistent()
    {
        const int levels = int(stack.levels.size());
        // Maps each token to the heap holding it, with -1 for the provider; a failed emplace means
        // a token sits in two heaps.
        std::map<const TestToken *, int> where;
        auto record = [&](const Provider<TestToken> &p, int level) {
            for (const TestToken *t : p.heap)
                ASSERT_TRUE(where.emplace(t, level).second) << "token " << t->id << " twice";
        };
        ASSERT_NO_FATAL_FAILURE(record(stack.controller.provider, -1));
        for (int level = 0; level < levels; ++level)
            ASSERT_NO_FATAL_FAILURE(record(stack.level(level), level));
        std::vector<quint64> used(levels, 0);
        for (auto &t : stack.tokens) {
            const auto found = where.find(t.get());
            if (found == where.end()) {
                // A token in no heap must be outside, which only a provider limit other than -1
                // allows.
                ASSERT_EQ(t->count, Token<float>::OUTSIDE) << "token " << t->id << " lost";
                ASSERT_NE(stack.controller.provider.max_tokens, -1);
                continue;
            }
            const int level = found->second;
            ASSERT_EQ(t->count, level == levels - 1 ? 0 : -1) << "token " << t->id;
            for (int j = 0; j < levels; ++j) {
                // A token is resident at every level up to its own and none above. For example, a
                // token at level 1 of 3 has residency 1, 1, 0 and adds its bytes to used[0] and
                // used[1].
                ASSERT_EQ(t->resident[j], j <= level ? 1 : 0) << "token " << t->id << " level " << j;
                used[j] += j <= level ? quint64(t->bytes) : 0;
            }
            if (t->broken) {
                ASSERT_EQ(level, -1);
            }
        }
        for (int j = 0; j < levels; ++j) {
            EXPECT_EQ(stack.level(j).used, used[j]) << "level " << j;
            EXPECT_EQ(stack.level(j).errors, 0) << "level " << j;
        }
    }

    void run(int rounds)
    {
        addTokens(200);
        stack.controller.updatePriorities();
        stack.controller.start();
        for (int round = 0; round < rounds; ++round) {
            // Tokens keep arriving, 20 per round, until there are 3000.
            if (stack.tokens.size() < 3000)
                addTokens(20);
            readdEvictedTokens();
            pushRandomPriorities(60);
            lockSomeTokens();
            // Rounds 20, 60, 100 and so on push priorities while paused.
            if (round % 40 == 20) {
                stack.controller.pause();
                pushRandomPriorities(30);
                stack.controller.resume();
            }
            // The result is ignored; the poll runs only to overlap the level threads.
            if (round % 5 == 0)
                stack.controller.isWaiting();
            if (round % 100 == 99) {
                // Locks are released before stop because expectConsistent assumes no token is
                // locked.
                unlockAll();
                stack.controller.stop();
                ASSERT_NO_FATAL_FAILURE(expectConsistent()) << "round " << round;
                stack.controller.start();
            }
            std::this_thread::sleep_for(300us);
        }
        unlockAll();
        stack.controller.updatePriorities();
        stack.controller.stop();
        ASSERT_NO_FATAL_FAILURE(expectConsistent());
        // The final level must have loaded something, or the checks above proved little.
        ASSERT_GT(stack.level(2).used, 0u);

        // Flush level by level to see every token arrive in the provider.
        testing::internal::CaptureStderr();
        // Flushing from the top down is needed because TestLevel::drop counts an error if the
        // token is still resident at the level above.
        for (int level = int(stack.levels.size()) - 1; level >= 0; --level)
            stack.level(level).flush();
        // Any output on stderr during the flushes fails the test.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NO_FATAL_FAILURE(expectConsistent());
        for (auto &level : stack.levels) {
            EXPECT_EQ(level->used, 0u);
            EXPECT_TRUE(level->heap.empty());
        }
        // After the levels are flushed, the controller's flush must also empty the provider.
        stack.controller.flush();
        EXPECT_TRUE(stack.controller.provider.heap.empty());
    }

    TestStack stack;
    std::vector<TestToken *> locked;
    std::mt19937 random{20261208};
};

TEST_F(CacheStressTest, ThreeLevelsUnderRandomPriorities)
{
    run(500);
}

TEST_F(CacheStressTest, ThreeLevelsWithAProviderTokenLimit)
{
    stack.controller.provider.max_tokens = 300;
    run(500);
}

}  // namespace

namespace {

// The options allow levels with equal budgets: each lower level then lends
// all it may keep to the level above.
class CacheStressEqualBudgetsTest : public CacheStressTest {
protected:
    // Three equal budgets of 150 bytes replace the default shrinking ones.
    CacheStressEqualBudgetsTest() : CacheStressTest({150, 150, 150}) {}
};

TEST_F(CacheStressEqualBudgetsTest, ThreeLevelsLendingEverythingUpward)
{
    run(400);
}

}  // namespace
