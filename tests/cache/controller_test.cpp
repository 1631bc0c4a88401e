// The controller driving real level threads: start, stop, pause, resume, the
// idle poll, and a token that can never load.

#include "tests/cache/test_levels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using cachetest::TestStack;
using cachetest::TestToken;
using cachetest::waitUntil;

// Sums the step counters of all levels; an unchanged sum across a sleep means no level stepped in
// that time.
quint64 totalSteps(TestStack &stack)
{
    quint64 steps = 0;
    for (auto &level : stack.levels)
        steps += level->steps;
    return steps;
}

// Waits until no level has stepped for a while and every input door is
// closed. A level that never comes to rest keeps this waiting.
void waitUntilAtRest(TestStack &stack)
{
    auto doorsClosed = [&] {
        for (auto &level : stack.levels) {
            if (level->input->door.isOpen())
                return false;
        }
        return true;
    };
    for (;;) {
        // Sample, sleep 50 ms, sample again: both an unchanged step total and closed doors are
        // needed to return, so a single step anywhere in the interval costs another round.
        const quint64 before = totalSteps(stack);
        std::this_thread::sleep_for(50ms);
        if (totalSteps(stack) == before && doorsClosed())
            return;
    }
}

TEST(CacheControllerTest, LevelsLoadEveryTokenThatFits)
{
    // Two levels of 1000 bytes each; 50 tokens of 3 bytes need 150 bytes, so every token fits on
    // both levels.
    TestStack stack({1000, 1000});
    for (int i = 0; i < 50; ++i)
        stack.addToken(3, float(i));
    stack.controller.start();
    stack.controller.updatePriorities();
    // A count of 0 marks a token loaded at the final level, so this waits until all 50 reached
    // level 1.
    for (auto &t : stack.tokens)
        waitUntil([&] { return t->count == 0; });
    // 50 tokens times 3 bytes gives 150 used on each level, since a token is held at level 1 only
    // if it is also held at level 0.
    EXPECT_EQ(stack.level(0).used, 150u);
    EXPECT_EQ(stack.level(1).used, 150u);
    // Only the last level added to the controller is final.
    EXPECT_TRUE(stack.level(1).final);
    EXPECT_FALSE(stack.level(0).final);
    stack.controller.stop();
    // Flushing after stop hands every token back, so both levels account zero bytes again.
    stack.controller.flush();
    EXPECT_EQ(stack.level(0).used, 0u);
    EXPECT_EQ(stack.level(1).used, 0u);
    EXPECT_EQ(stack.level(0).errors + stack.level(1).errors, 0);
}

TEST(CacheControllerTest, StartStopPauseAndResumeMayRepeatAtWill)
{
    TestStack stack({1000, 1000});
    // Each cycle adds a 1-byte token, so after 150 cycles level 1 must hold 150 bytes.
    for (int cycle = 0; cycle < 150; ++cycle) {
        stack.controller.start();
        stack.controller.start();  // already running: nothing happens
        TestToken *t = stack.addToken(1, float(cycle));
        // Every third cycle pushes priorities while paused, so resume must pick up changes made
        // during the pause.
        if (cycle % 3 == 0) {
            stack.controller.pause();
            stack.controller.updatePriorities();
            stack.controller.resume();
        } else {
            stack.controller.updatePriorities();
        }
        // Cycles 4, 9, 14 and so on stop without waiting, so stop can cut into a load that is
        // still under way.
        if (cycle % 5 != 4)
            waitUntil([&] { return t->count == 0; });
        stack.controller.stop();
        stack.controller.stop();
    }
    // Tokens whose cycle was stopped early load after the last restart.
    stack.controller.start();
    stack.controller.updatePriorities();
    for (auto &t : stack.tokens)
        waitUntil([&] { return t->count == 0; });
    stack.controller.stop();
    EXPECT_EQ(stack.level(1).used, 150u);
    stack.controller.flush();
    // After flush each token is back to count -1, the value a token waiting in the provider
    // carries.
    for (auto &t : stack.tokens)
        EXPECT_EQ(t->count, -1);
    EXPECT_EQ(stack.level(0).errors + stack.level(1).errors, 0);
}

TEST(CacheControllerTest, PauseWaitsForTheStepInProgressAndHoldsTheLevels)
{
    TestStack stack({1000, 1000});
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    std::atomic<bool> inGet{false};
    std::atomic<bool> released{false};
    // The hook parks level 0's thread inside get until the gate opens, so the test knows a step is
    // in progress.
    stack.level(0).beforeGet = [&] {
        inGet = true;
        std::unique_lock<std::mutex> lock(gateMutex);
        gateChanged.wait(lock, [&] { return gateOpen; });
        inGet = false;
    };
    TestToken *first = stack.addToken(1, 1.f);
    stack.controller.updatePriorities();
    stack.controller.start();
    // Only once level 0 is inside get does the test call pause, so pause really overlaps a step.
    waitUntil([&] { return inGet.load(); });
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        // released is set before the gate opens: if pause returned before the get finished,
        // released would still be false.
        released = true;
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    });
    stack.controller.pause();
    EXPECT_TRUE(released) << "pause returned while a step was in progress";
    EXPECT_FALSE(inGet);
    opener.join();

    // The second token is queued while paused; 50 ms later level 0 must still not have loaded it.
    TestToken *second = stack.addToken(1, 2.f);
    stack.controller.updatePriorities();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(second->resident[0], 0) << "a paused level loaded";
    stack.controller.resume();
    // After resume both tokens reach the final level, the first one only now, because level 1 was
    // held by the pause.
    waitUntil([&] { return first->count == 0 && second->count == 0; });
}

// The view's thread holds the shared lock while it pushes priorities; a level
// that steps under that lock must neither load meanwhile nor deadlock.
TEST(CacheControllerTest, SharedStepLockHoldsTheLevelWithoutDeadlock)
{
    TestStack stack({1000, 1000});
    std::recursive_mutex shared;
    // Only level 1 locks this mutex before each step, so while the test thread holds it level 1
    // cannot load but level 0 still can.
    stack.level(1).shared = &shared;
    TestToken *token = stack.addToken(1, 1.f);
    stack.controller.start();
    {
        // The lock is held across 20 priority pushes of about 5 ms each. A recursive mutex lets
        // this same thread lock it again.
        std::lock_guard<std::recursive_mutex> frame(shared);
        for (int i = 0; i < 20; ++i) {
            stack.controller.updatePriorities();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(token->resident[1], 0) << "loaded while another thread held the shared lock";
    }
    // Leaving the scope releases the lock, and level 1 must then load the token.
    waitUntil([&] { return token->count == 0; });
    stack.controller.stop();
    stack.controller.flush();
    EXPECT_EQ(stack.level(1).used, 0u);
}

TEST(CacheControllerTest, IsWaitingReportsWhetherADoorWasOpenSinceTheLastPoll)
{
    TestStack stack({1000, 1000});
    stack.addToken(1, 1.f);
    // No thread is started in this test, so only this call and the polls below change the doors.
    stack.controller.updatePriorities();  // opens the doors
    // The first poll sees the doors opened above and returns false. The second returns true, so
    // the first poll's answer does not carry over.
    EXPECT_FALSE(stack.controller.isWaiting());
    EXPECT_TRUE(stack.controller.isWaiting());
}

TEST(CacheControllerTest, IdleLevelsCloseTheirDoors)
{
    TestStack stack({1000, 1000});
    for (int i = 0; i < 10; ++i)
        stack.addToken(1, float(i));
    stack.controller.updatePriorities();
    stack.controller.start();
    for (auto &t : stack.tokens)
        waitUntil([&] { return t->count == 0; });
    // Nothing polls: the levels close their input doors themselves.
    waitUntilAtRest(stack);
    EXPECT_TRUE(stack.controller.isWaiting());
}

TEST(CacheControllerTest, TokenThatCannotLoadNeitherBlocksNorKeepsALevelBusy)
{
    TestStack stack({1000, 1000});
    // Priority 100 ranks it above the 20 others, priorities 0 to 19, so level 0 tries it first and
    // gets -1.
    TestToken *broken = stack.addToken(1, 100.f);
    broken->broken = true;
    for (int i = 0; i < 20; ++i)
        stack.addToken(1, float(i));
    stack.controller.updatePriorities();
    stack.controller.start();
    // Starts at 1 to skip the broken token, which never reaches count 0.
    for (std::size_t i = 1; i < stack.tokens.size(); ++i)
        waitUntil([&] { return stack.tokens[i]->count == 0; });
    waitUntilAtRest(stack);
    EXPECT_EQ(broken->failedGets, 1);

    // At rest with the broken token queued: no retries, no busy loop.
    const int getsBefore = stack.level(0).gets;
    const quint64 stepsBefore = totalSteps(stack);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(stack.level(0).gets, getsBefore);
    EXPECT_EQ(broken->failedGets, 1);
    EXPECT_EQ(totalSteps(stack), stepsBefore) << "an idle level keeps stepping";

    // A new priority is another chance, and only one.
    broken->new_priority = 50.f;
    stack.controller.updatePriorities();
    waitUntil([&] { return broken->failedGets == 2; });
    waitUntilAtRest(stack);
    EXPECT_EQ(broken->failedGets, 2);
    EXPECT_EQ(broken->count, -1);
}

TEST(CacheControllerTest, LevelsSettleNearTheirCapacity)
{
    // Capacities 100 and 40 against 200 tokens of 1 to 5 bytes: far more than either level can
    // hold.
    TestStack stack({100, 40});
    // (i*37)%101 spreads the priorities over 0 to 100 in a mixed order.
    for (int i = 0; i < 200; ++i)
        stack.addToken(1 + i % 5, float((i * 37) % 101));
    stack.controller.updatePriorities();
    stack.controller.start();
    // Two true polls in a row are needed, because one poll's answer reflects doors opened before
    // the previous poll.
    waitUntil([&] { return stack.controller.isWaiting() && stack.controller.isWaiting(); });
    stack.controller.stop();
    // A step may still have been due when the poll saw the doors closed;
    // finish whatever is left on this thread.
    for (bool busy = true; busy;) {
        busy = false;
        for (auto &level : stack.levels)
            busy = level->unloadStep() || level->loadStep() || busy;
    }
    // The final level ends above its capacity by less than its lowest token.
    EXPECT_GT(stack.level(1).used, 40u);
    // No token exceeds 5 bytes, so an overshoot below the lowest token's size keeps used at 45 or
    // less.
    EXPECT_LE(stack.level(1).used, 45u);
    // It holds the best tokens: nothing left below outranks its lowest.
    std::lock_guard<std::mutex> lock(stack.level(1).heap_lock);
    // rebuild runs under heap_lock first, so lowest() reflects deferred priority changes.
    stack.level(1).rebuild();
    const float lowestHeld = stack.level(1).lowest()->priority;
    for (TestToken *t : stack.controller.provider.heap)
        EXPECT_LE(t->priority, lowestHeld);
    for (TestToken *t : stack.level(0).heap)
        EXPECT_LE(t->priority, lowestHeld);
}

using CacheControllerDeathTest = ::testing::Test;

TEST_F(CacheControllerDeathTest, MisuseEndsWithTheConditionText)
{
    // Each block runs in a child process, and the regex must match the failed assertion's text. In
    // patterns like .paused. the dots stand for the quote marks around the condition.
    EXPECT_DEATH(
        {
            TestStack single({10});
            single.controller.start();
        },
        "caches.size\\(\\) > 1");
    EXPECT_DEATH(
        {
            TestStack stack({10, 10});
            stack.controller.pause();
        },
        "!stopped");
    EXPECT_DEATH(
        {
            TestStack stack({10, 10});
            stack.controller.start();
            stack.controller.resume();
        },
        "Assertion .paused. failed");
    EXPECT_DEATH(
        {
            TestStack stack({10, 10});
            stack.controller.start();
            stack.controller.pause();
            stack.controller.stop();
        },
        "!paused");
    // A level never added to a controller has no input, and wait asserts on it.
    EXPECT_DEATH(
        {
            cachetest::TestLevel orphan(0, 10);
            orphan.start();
            orphan.wait();
        },
        "Assertion .input. failed");
}

}  // namespace
