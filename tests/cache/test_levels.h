#pragma once
// Cache levels and tokens for the cache tests: they load nothing, but record
// where every token is resident so that tests can check the bookkeeping.

#include "cache/cache.h"
#include "cache/controller.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace cachetest {

constexpr int kMaxLevels = 4;

struct TestToken : Token<float> {
    TestToken(int id, int bytes) : id(id), bytes(bytes) {}

    const int id;
    const int bytes;
    std::atomic<bool> broken{false};
    std::atomic<bool> brokenForGood{false};
    std::atomic<int> failedGets{0};
    // 1 while the token's data is loaded at level i.
    std::atomic<int> resident[kMaxLevels] = {};
};

// Every misuse it notices is counted in `errors`.
class TestLevel : public Cache<TestToken> {
public:
    TestLevel(int level, quint64 capacity) : Cache<TestToken>(capacity), level(level) {}

    const int level;
    std::atomic<int> errors{0};
    std::atomic<int> gets{0};
    std::atomic<int> drops{0};
    // Test hooks for accounting faults of a specialisation.
    std::atomic<int> dropShortfall{0};
    std::atomic<bool> negativeDrop{false};
    // Runs at the start of every get, on the level's thread; set before start.
    std::function<void()> beforeGet;
    // What the level's steps lock before their own locks; set before start.
    std::recursive_mutex *shared = nullptr;
    std::recursive_mutex *stepLock() override { return shared; }

    int size(TestToken *token) override { return token->bytes; }

    int get(TestToken *token) override
    {
        ++gets;
        if (beforeGet)
            beforeGet();
        if (token->broken || token->brokenForGood) {
            ++token->failedGets;
            return token->brokenForGood ? LOAD_FAILED_FOR_GOOD : -1;
        }
        if (level > 0 && token->resident[level - 1] != 1)
            ++errors;  // loaded here without being loaded below
        if (token->resident[level].exchange(1) != 0)
            ++errors;  // loaded twice
        return token->bytes;
    }

    int drop(TestToken *token) override
    {
        ++drops;
        if (token->resident[level].exchange(0) != 1)
            ++errors;  // dropped without being loaded
        if (level + 1 < kMaxLevels && token->resident[level + 1] != 0)
            ++errors;  // still loaded above
        if (negativeDrop)
            return -1;
        return token->bytes - dropShortfall;
    }
};

// A controller with its levels and tokens, owned together.
struct TestStack {
    explicit TestStack(std::vector<quint64> capacities)
    {
        for (std::size_t i = 0; i < capacities.size(); ++i) {
            levels.push_back(std::make_unique<TestLevel>(int(i), capacities[i]));
            controller.addCache(levels.back().get());
        }
    }

    ~TestStack()
    {
        if (controller.isPaused())
            controller.resume();
        controller.stop();
    }

    TestToken *addToken(int bytes, float priority)
    {
        tokens.push_back(std::make_unique<TestToken>(int(tokens.size()), bytes));
        TestToken *token = tokens.back().get();
        token->new_priority = priority;
        if (token->startManaging())
            controller.addToken(token);
        return token;
    }

    TestLevel &level(std::size_t i) { return *levels[i]; }
    TestLevel &top() { return *levels.back(); }

    Controller<TestToken> controller;
    std::vector<std::unique_ptr<TestLevel>> levels;
    std::vector<std::unique_ptr<TestToken>> tokens;
};

// Polls until the condition holds (the suite's own timeout ends a hang).
template <typename Condition>
void waitUntil(Condition condition)
{
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace cachetest
